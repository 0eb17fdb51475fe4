// A BPS or UPS patch applied to a ROM with every check the formats carry:
// the patch's own CRC32, the ROM against the file the patch was made from
// (as it is, or its data after a copier header), and the result against the
// CRC32 the patch promises. Nothing but out changes, and out only on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/patch_format.h"

enum class checked_patch_result {
  applied,           // out holds the checked result
  already_applied,   // the ROM is the target (BPS) or the output (UPS)
  damaged,           // bad marker, cut, an action or hunk out of bounds, or
                     // the patch's own CRC32
  wrong_rom,         // neither the ROM nor its data after a copier header is
                     // the file the patch was made from
  wrong_result,      // the result fails the CRC32 the patch gives
  result_too_large,  // the patch makes a file larger than any ROM
  no_memory,
};

struct checked_patch_report {
  uint32_t expected_source_crc32 = 0;  // of the file the patch was made from
  uint64_t expected_source_size = 0;   // its length
  uint32_t rom_crc32 = 0;  // the ROM's data (its copier header left out)
  uint32_t expected_result_crc32 = 0;  // what the patch promises to make
  uint32_t result_crc32 = 0;  // of what it made (a kept header left out)
  bool header_kept = false;   // matched after the header, which stays in
                              // front of out
};

// format: file_kind::bps_patch or file_kind::ups_patch (engine/patch_format.h);
// any other is checked_patch_result::damaged. The report is filled as far as
// the checks went: the patch's and the ROM's CRC32s whenever the patch's header
// could be read. rom_data_crc32, when the caller has it already, is the CRC32
// of the ROM's data (after its copier header when its length says it has
// one): the ROM is then not read again for it.
checked_patch_result apply_checked_patch(
    file_kind format, const unsigned char* patch, size_t patch_size,
    const unsigned char* rom, size_t rom_size, std::vector<unsigned char>& out,
    checked_patch_report& report,
    std::optional<uint32_t> rom_data_crc32 = std::nullopt);
