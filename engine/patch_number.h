// What the BPS and UPS formats share: their footer, and their
// variable-length number.
//
// The number: 7 bits a byte,
// lowest group first; a byte with its top bit set is the last; after every
// other byte one is added to the next group's weight, so each value has
// exactly one spelling (0x80 is 0, 0x00 0x80 is 128).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/crc32.h"

// The longest spelling that fits 64 bits: a tenth byte would carry weight
// 2^63 and overflow.
constexpr int PATCH_NUMBER_LONGEST = 9;

// Reads the number at patch[at], never at or past end, and moves at past it.
// False when it runs into end or is longer than PATCH_NUMBER_LONGEST bytes.
inline bool read_patch_number(const unsigned char* patch, size_t end,
                              size_t& at, uint64_t& value) {
  uint64_t sum = 0, weight = 1;
  for (int i = 0; i < PATCH_NUMBER_LONGEST && at < end; ++i) {
    unsigned char byte = patch[at++];
    sum += (byte & 0x7F) * weight;
    if (byte & 0x80) {
      value = sum;
      return true;
    }
    weight <<= 7;
    sum += weight;
  }
  return false;
}

// Both formats end in three little-endian CRC32s: of the file the patch is
// made from, of the file it makes, and of every patch byte before the last 4.
constexpr size_t PATCH_FOOTER_SIZE = 12;

struct patch_footer {
  uint32_t from_crc32, to_crc32, patch_crc32;
};

inline uint32_t load_le32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// The footer of a patch of size bytes, size at least PATCH_FOOTER_SIZE.
inline patch_footer read_patch_footer(const unsigned char* patch, size_t size) {
  const unsigned char* footer = patch + size - PATCH_FOOTER_SIZE;
  return {load_le32(footer), load_le32(footer + 4), load_le32(footer + 8)};
}

// Whether the patch's bytes before its last 4 have the CRC32 its footer says.
inline bool patch_crc32_matches(const unsigned char* patch, size_t size,
                                uint32_t patch_crc32) {
  return size >= 4 && crc32(patch, size - 4) == patch_crc32;
}
