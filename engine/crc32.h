// The CRC-32 that zip, PNG and the BPS and UPS formats use (reflected
// polynomial 0xEDB88320, starting at and finished with 0xFFFFFFFF).
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC32 of size bytes at data. To go on over a file given in pieces, pass
// the CRC32 of the bytes before them as previous: crc32(b, crc32(a)) is the
// CRC32 of a followed by b. No bytes give 0.
uint32_t crc32(const unsigned char* data, size_t size, uint32_t previous = 0);

// The CRC32 of a followed by b, from a's CRC32, b's and b's length, without
// reading either again: a ROM's CRC32 with its copier header from the
// header's and the data's.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t size_b);

// The CRC32 of b alone, from the CRC32 of a followed by b, a's CRC32 and b's
// length: a file's data after its header from the whole file's CRC32 and
// the header's, without reading the data again.
uint32_t crc32_of_tail(uint32_t crc_whole, uint32_t crc_a, uint64_t size_b);
