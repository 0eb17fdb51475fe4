// The suffix array of a block of bytes, built in linear time by induced
// sorting (SA-IS): the start of every suffix, in the order of the suffixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Texts up to this long: the array holds 32-bit positions.
constexpr size_t SUFFIX_ARRAY_LIMIT = 0x7FFFFFF0;

// sa gets size entries. False when out of memory or text is too long (sa is
// then empty).
bool build_suffix_array(const unsigned char* text, size_t size,
                        std::vector<int32_t>& sa);
