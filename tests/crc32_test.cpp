// The CRC32 against values published for it, and against the plain
// bit-at-a-time definition over every length and alignment the table-driven
// loops treat differently; two pieces' CRC32s combined into the whole's.
#include "engine/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/rom_model.h"

namespace {

uint32_t crc32_of(const std::string& text) {
  return crc32(reinterpret_cast<const unsigned char*>(text.data()),
               text.size());
}

// The definition itself: one bit at a time.
uint32_t crc32_bit_by_bit(const unsigned char* data, size_t size) {
  // Starting from all ones and inverting at the end cancel out when there is no data: 0xFFFFFFFF ^
  // 0xFFFFFFFF is 0, the value expected for the empty text.
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    // The register shifts right, so the byte enters at the low end and its lowest bit is handled
    // first.
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return crc ^ 0xFFFFFFFF;
}

TEST(Crc32, GivesThePublishedValues) {
  struct known {
    // A std::string rather than a const char*, so that the case of one zero byte keeps its length
    // of 1.
    std::string text;
    uint32_t crc;
  };
  const known cases[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {std::string(1, '\0'), 0xD202EF8D},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const known& c : cases)
    EXPECT_EQ(crc32_of(c.text), c.crc) << '"' << c.text << '"';
}

TEST(Crc32, MatchesTheBitByBitDefinitionAtEveryLengthAndAlignment) {
  const bytes data = fixture_bytes(100);
  for (size_t start = 0; start < 8; ++start)
    for (size_t size = 0; start + size <= data.size(); ++size)
      ASSERT_EQ(crc32(data.data() + start, size),
                crc32_bit_by_bit(data.data() + start, size))
          << "start " << start << ", size " << size;
}

TEST(Crc32, MatchesTheDefinitionOverBuffersLongEnoughToSplit) {
  // The 80 spare bytes leave room for the largest case: start 5 plus size 0x10000 + 63 ends at
  // 0x10000 + 68.
  const bytes data = fixture_bytes(0x10000 + 80, 2);
  for (size_t size :
       {4095, 4096, 4097, 4103, 4104, 4127, 0x8000 + 0x200 + 13, 0x10000 + 63})
    for (size_t start : {0, 1, 5})
      EXPECT_EQ(crc32(data.data() + start, size),
                crc32_bit_by_bit(data.data() + start, size))
          << "start " << start << ", size " << size;
}

// The CRC so far is passed as the third argument. At split 0 that is 0, the CRC of no bytes; at
// split 40 no bytes remain, so the CRC passed in must come back unchanged.
TEST(Crc32, GoesOnFromTheCrcOfTheBytesBefore) {
  const bytes data = fixture_bytes(40, 7);
  const uint32_t whole = crc32(data.data(), data.size());
  for (size_t split = 0; split <= data.size(); ++split)
    EXPECT_EQ(crc32(data.data() + split, data.size() - split,
                    crc32(data.data(), split)),
              whole)
        << "split at " << split;
}

TEST(Crc32, CombinesTheCrcsOfTwoPiecesIntoTheWholes) {
  const bytes data = fixture_bytes(0x10200, 8);
  // The first and last splits leave one piece empty. The second CRC starts afresh, so combining
  // needs that piece's length: at split 0x1FFF it is 0xE201.
  for (size_t split : {0, 1, 0x200, 0x1FFF, 0x10200}) {
    const uint32_t first = crc32(data.data(), split);
    const uint32_t second = crc32(data.data() + split, data.size() - split);
    EXPECT_EQ(crc32_combine(first, second, data.size() - split),
              crc32_bit_by_bit(data.data(), data.size()))
        << "split at " << split;
  }
}

}  // namespace
