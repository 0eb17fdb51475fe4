// The CRC-32 that zip, PNG and the BPS and UPS formats use (reflected
// polynomial 0xEDB88320, starting at and finished with 0xFFFFFFFF).
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC32 of size bytes at data. To go on over a file given in pieces, pass
// the CRC32 of the bytes before them as previous: crc32(b, crc32(a)) is the
// CRC32 of a followed by b. No bytes give 0.
uint32_t crc32(const unsigned char* data, size_t size, uint32_t previous = 0);
