// The variable-length number of the BPS and UPS formats: 7 bits a byte,
// lowest group first; a byte with its top bit set is the last; after every
// other byte one is added to the next group's weight, so each value has
// exactly one spelling (0x80 is 0, 0x00 0x80 is 128).
#pragma once

#include <cstddef>
#include <cstdint>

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
