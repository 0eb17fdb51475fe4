#include "engine/crc32.h"

#include <array>

namespace {

// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes, so
// eight bytes are folded in with eight lookups and no dependence between
// them, several times faster than a byte at a time.
using crc_tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr crc_tables make_tables() {
  crc_tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    tables[0][i] = crc;
  }
  for (size_t k = 1; k < tables.size(); ++k)
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t before = tables[k - 1][i];
      tables[k][i] = (before >> 8) ^ tables[0][before & 0xFF];
    }
  return tables;
}

constexpr crc_tables TABLES = make_tables();

// Little-endian whatever the machine, as the CRC's bit order wants.
inline uint32_t load_le32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

uint32_t crc32(const unsigned char* data, size_t size, uint32_t previous) {
  uint32_t crc = ~previous;
  while (size >= 8) {
    uint32_t low = load_le32(data) ^ crc;
    uint32_t high = load_le32(data + 4);
    crc = TABLES[7][low & 0xFF] ^ TABLES[6][(low >> 8) & 0xFF] ^
          TABLES[5][(low >> 16) & 0xFF] ^ TABLES[4][low >> 24] ^
          TABLES[3][high & 0xFF] ^ TABLES[2][(high >> 8) & 0xFF] ^
          TABLES[1][(high >> 16) & 0xFF] ^ TABLES[0][high >> 24];
    data += 8;
    size -= 8;
  }
  for (; size > 0; --size, ++data)
    crc = (crc >> 8) ^ TABLES[0][(crc ^ *data) & 0xFF];
  return ~crc;
}
