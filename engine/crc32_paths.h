// The two ways crc32() is computed, each callable on its own so that tests
// can hold one against the other, and the constants of the folding one.
// crc32() takes the folding path where the processor has carry-less
// multiplication and the table path everywhere else (the web build too).
#pragma once

#include <cstddef>
#include <cstdint>

// x^n modulo the CRC's polynomial, in the reflected form the CRC register
// has (bit 31 stands for x^0): multiplying by x shifts right, and x^32
// comes back as the polynomial's lower terms.
constexpr uint32_t crc32_x_power(unsigned n) {
  uint32_t value = 1u << 31;
  for (; n != 0; --n)
    value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
  return value;
}

// The two multipliers that move 128 bits of message forward by distance
// bits: one for its first 64 bits (x^(64 + distance)), one for its last 64
// (x^distance). A carry-less product of a 64-bit half with a 32-bit
// constant read as 128 reflected bits carries a factor x^33 of its own, so
// each exponent is 33 less.
struct crc32_fold_pair {
  uint32_t first_half, second_half;
};
constexpr crc32_fold_pair crc32_fold_constants(unsigned distance) {
  return {crc32_x_power(64 + distance - 33), crc32_x_power(distance - 33)};
}

// Eight bytes at a time through lookup tables: any processor.
uint32_t crc32_by_tables(const unsigned char* data, size_t size,
                         uint32_t previous = 0);

// Whether this processor can take the folding path.
bool crc32_folding_supported();
// Sixteen bytes at a time by carry-less multiplication, four blocks in
// flight. Only where crc32_folding_supported(); elsewhere it is the table
// path.
uint32_t crc32_by_folding(const unsigned char* data, size_t size,
                          uint32_t previous = 0);
