// What the BPS and UPS makers share: the variable-length number and the
// footer, spelled as engine/patch_number.h reads them.
#pragma once

#include <cstdint>

#include "engine/byte_block.h"
#include "engine/crc32.h"

// Seven bits a byte, lowest first, the top bit on the last; one is taken
// off each further group, so every value has one spelling. Throws
// std::bad_alloc as byte_vector does.
inline void append_patch_number(byte_vector& into, uint64_t value) {
  for (;;) {
    const unsigned char low = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      into.push_back(low | 0x80);
      return;
    }
    into.push_back(low);
    --value;
  }
}

// How many bytes append_patch_number spends on value.
inline int patch_number_size(uint64_t value) {
  int size = 1;
  while (value >>= 7) {
    --value;
    ++size;
  }
  return size;
}

inline void append_le32(byte_vector& into, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    into.push_back(static_cast<unsigned char>(value >> shift));
}

// The three CRC32s that end both formats: of the file the patch is made
// from, of the file it makes, and of every patch byte before the last four.
inline uint32_t append_patch_footer(byte_vector& into, uint32_t from_crc32,
                                    uint32_t to_crc32) {
  append_le32(into, from_crc32);
  append_le32(into, to_crc32);
  const uint32_t patch_crc32 = crc32(into.data(), into.size());
  append_le32(into, patch_crc32);
  return patch_crc32;
}
