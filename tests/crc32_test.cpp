// The CRC32 against values published for it, and against the plain
// bit-at-a-time definition over every length and alignment the table-driven
// and the folding loops treat differently, by each path; two pieces' CRC32s
// combined into the whole's; the folding constants against a long division.
#include "engine/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/crc32_paths.h"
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

// The CRC32 by each path the program has, and as crc32() chooses.
struct crc_path {
  const char* name;
  uint32_t (*crc)(const unsigned char*, size_t, uint32_t);
};
const crc_path PATHS[] = {
    {"crc32", crc32},
    {"tables", crc32_by_tables},
    {"folding", crc32_by_folding},
};

TEST(Crc32, GivesThePublishedValues) {
  struct known {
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

// Every x86-64 processor of the last fifteen years has carry-less
// multiplication: without it here the folding path would go untested.
#if defined(__x86_64__)
TEST(Crc32, TakesTheFoldingPathOnThisProcessor) {
  EXPECT_TRUE(crc32_folding_supported());
}
#endif

TEST(Crc32, EveryPathMatchesTheBitByBitDefinitionAtEveryLengthAndStart) {
  const bytes data = fixture_bytes(300 + 16);
  for (const crc_path& path : PATHS)
    for (size_t start = 0; start < 16; ++start)
      for (size_t size = 0; size <= 300; ++size)
        ASSERT_EQ(path.crc(data.data() + start, size, 0),
                  crc32_bit_by_bit(data.data() + start, size))
            << path.name << ", start " << start << ", size " << size;
}

TEST(Crc32, EveryPathMatchesTheDefinitionOverLongBuffers) {
  const bytes data = fixture_bytes(0x500000 + 96, 2);
  for (size_t size : {4095, 4096, 4097, 4103, 4104, 4127, 0x8000 + 0x200 + 13,
                      0x10000 + 63, 0x300000, 0x500000 + 77})
    for (size_t start : {0, 1, 5}) {
      const uint32_t expected = crc32_bit_by_bit(data.data() + start, size);
      for (const crc_path& path : PATHS)
        EXPECT_EQ(path.crc(data.data() + start, size, 0), expected)
            << path.name << ", start " << start << ", size " << size;
    }
}

TEST(Crc32, EveryPathGoesOnFromTheCrcOfTheBytesBefore) {
  const bytes data = fixture_bytes(200, 7);
  const uint32_t whole = crc32_bit_by_bit(data.data(), data.size());
  for (const crc_path& path : PATHS)
    for (size_t split = 0; split <= data.size(); ++split)
      EXPECT_EQ(path.crc(data.data() + split, data.size() - split,
                         crc32_bit_by_bit(data.data(), split)),
                whole)
          << path.name << ", split at " << split;
}

TEST(Crc32, CombinesTheCrcsOfTwoPiecesIntoTheWholes) {
  const bytes data = fixture_bytes(0x10200, 8);
  for (size_t split : {0, 1, 0x200, 0x1FFF, 0x10000, 0x10200}) {
    const uint32_t first = crc32(data.data(), split);
    const uint32_t second = crc32(data.data() + split, data.size() - split);
    EXPECT_EQ(crc32_combine(first, second, data.size() - split),
              crc32_bit_by_bit(data.data(), data.size()))
        << "split at " << split;
  }
}

TEST(Crc32, TheTailsCrcComesFromTheWholesAndTheHeads) {
  const bytes data = fixture_bytes(0x10200, 9);
  for (size_t split : {0, 1, 0x200, 0x10000, 0x10200})
    EXPECT_EQ(crc32_of_tail(crc32_bit_by_bit(data.data(), data.size()),
                            crc32_bit_by_bit(data.data(), split),
                            data.size() - split),
              crc32_bit_by_bit(data.data() + split, data.size() - split))
        << "split at " << split;
}

// x^n modulo the polynomial by long division in its ordinary form (x^32
// + ... + 1, bit k standing for x^k), then mirrored into the reflected
// form the CRC register has.
uint32_t x_power_by_division(unsigned n) {
  const uint64_t generator = 0x104C11DB7;
  std::vector<uint64_t> dividend(n / 64 + 1, 0);  // x^n, 64 bits a word
  dividend[n / 64] = uint64_t{1} << (n % 64);
  for (unsigned bit = n; bit >= 32; --bit)
    if (dividend[bit / 64] >> (bit % 64) & 1)
      for (unsigned k = 0; k <= 32; ++k)
        if (generator >> k & 1) {
          const unsigned at = bit - 32 + k;
          dividend[at / 64] ^= uint64_t{1} << (at % 64);
        }
  uint32_t mirrored = 0;
  for (unsigned k = 0; k < 32; ++k)
    if (dividend[0] >> k & 1) mirrored |= 1u << (31 - k);
  return mirrored;
}

TEST(Crc32, PowersOfXAreTheRemaindersOfLongDivision) {
  for (unsigned n = 0; n <= 1200; ++n)
    ASSERT_EQ(crc32_x_power(n), x_power_by_division(n)) << "x^" << n;
}

TEST(Crc32, FoldingConstantsMoveEachHalfOfABlockByTheirDistance) {
  // A block's first half stands 64 bits further from the end than its
  // second; the product's own x^33 is taken off each.
  for (unsigned distance : {128u, 512u}) {
    const crc32_fold_pair pair = crc32_fold_constants(distance);
    EXPECT_EQ(pair.first_half, x_power_by_division(distance + 64 - 33))
        << distance;
    EXPECT_EQ(pair.second_half, x_power_by_division(distance - 33)) << distance;
  }
}

}  // namespace
