// A BPS or UPS patch applied to a ROM with every check the formats carry:
// the patch's own CRC32, the ROM against the file the patch was made from
// (as it is, or its data after a copier header), and the result against the
// CRC32 the patch promises. Nothing but out changes, and out only on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum checked_patch_result : int32_t {
  CHECKED_PATCH_APPLIED = 1,    // out holds the checked result
  CHECKED_ALREADY_APPLIED = 2,  // the ROM is the target (BPS) or the output
                                // (UPS): nothing to do
  CHECKED_PATCH_DAMAGED = -1,   // bad marker, cut, an action or hunk out of
                                // bounds, the patch's CRC32, or a target
                                // larger than any ROM
  CHECKED_WRONG_ROM = -2,       // neither the ROM nor its data after a copier
                                // header is the file the patch was made from
  CHECKED_WRONG_RESULT = -3,    // the result fails the CRC32 the patch gives
  CHECKED_NO_MEMORY = -4,
};

struct checked_patch_report {
  uint32_t expected_source_crc32 = 0;  // of the file the patch was made from
  uint32_t rom_crc32 = 0;  // the ROM's data (its copier header left out)
  uint32_t expected_result_crc32 = 0;  // what the patch promises to make
  uint32_t result_crc32 = 0;  // of what it made (a kept header left out)
  bool header_kept = false;   // matched after the header, which stays in
                              // front of out
};

// format: PATCH_KIND_BPS or PATCH_KIND_UPS (engine/patch_format.h); any
// other is CHECKED_PATCH_DAMAGED. The report is filled as far as the checks
// went: the patch's and the ROM's CRC32s whenever the patch's header could be
// read.
int32_t apply_checked_patch(int32_t format, const unsigned char* patch,
                            size_t patch_size,
                            const std::vector<unsigned char>& rom,
                            std::vector<unsigned char>& out,
                            checked_patch_report& report);
