// The UPS patch format, decoded whole in memory.
//
//   "UPS1", number input_size, number output_size, hunks until 12 bytes
//   before the end, then input_crc32, output_crc32 and patch_crc32 (4 bytes
//   each, little-endian). Numbers are spelled as in BPS.
//
// The output starts as the input cut or padded with zeros to output_size.
// Each hunk is a number (the position moves on by it) and XOR bytes ending
// with a 0x00, each changing the byte at the position and moving it on; the
// ending 0x00 moves it on too. Bytes past the result's end are not written.
// The same hunks turn the output back into the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class ups_result {
  ok,                // the patch is whole; out holds its result
  damaged,           // bad marker, cut, a hunk runs into the
                     // footer, or the patch's own CRC32 is wrong
  no_memory,         // no memory for the result
  result_too_large,  // a size beyond ROM_SIZE_LIMIT: refused
                     // before allocating
  wrong_file_size,   // the file given is not the size it starts from
};

struct ups_header {
  uint64_t input_size = 0;
  uint64_t output_size = 0;
  uint32_t input_crc32 = 0;
  uint32_t output_crc32 = 0;
  uint32_t patch_crc32 = 0;  // of every byte before its own four
  size_t hunks_begin = 0;
  size_t hunks_end = 0;  // where the 12-byte footer starts
};

// Reads the marker, the two sizes and the footer: ups_result::ok,
// ups_result::damaged, or ups_result::result_too_large (out is filled all the
// same). The patch's CRC32 is not checked here: see ups_patch_crc_matches.
ups_result read_ups_header(const unsigned char* patch, size_t size,
                           ups_header& out);

// Whether the CRC32 of all bytes before the patch's last four is
// header.patch_crc32.
bool ups_patch_crc_matches(const unsigned char* patch, size_t size,
                           const ups_header& header);

// Checks that every hunk of a patch read_ups_header accepted ends before the
// footer: ups_result::ok or ups_result::damaged. hunks gets how many there are
// (those before the bad one on failure).
ups_result check_ups_hunks(const unsigned char* patch, const ups_header& header,
                           uint64_t& hunks);

// XORs every hunk of a patch read_ups_header accepted into the result_size
// bytes at result, which already hold the file it starts from, cut or padded
// with zeros: ups_result::ok, or ups_result::damaged when a hunk runs into the
// footer.
ups_result decode_ups_hunks(const unsigned char* patch,
                            const ups_header& header, unsigned char* result,
                            uint64_t result_size);
