// Makes a UPS patch from two files in memory: the bytes where they differ,
// XORed, in hunks, with both lengths and CRC32s. A 512-byte copier header on
// either file is left out, as UPS patches are made for ROM data; Dovrel
// applies the patch to a ROM with or without one alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_block.h"

enum class ups_make_result {
  ok,
  too_large,  // a file larger than any ROM Dovrel patches (ROM_SIZE_LIMIT)
  no_memory,
};

struct ups_make_report {
  uint64_t hunks = 0;
  bool original_header_left_out = false;
  bool modified_header_left_out = false;
  uint64_t input_size = 0;  // the sizes and CRC32s in the patch: of the data
  uint64_t output_size = 0;
  uint32_t input_crc32 = 0;
  uint32_t output_crc32 = 0;
  uint64_t patch_size = 0;
};

// Fills patch and report on ok; else patch is left empty.
ups_make_result make_ups_patch(const unsigned char* original,
                               size_t original_size,
                               const unsigned char* modified,
                               size_t modified_size, byte_vector& patch,
                               ups_make_report& report);
