#include "engine/crc32.h"

#include <array>

#include "engine/crc32_paths.h"

// The folding path needs x86's carry-less multiply, compiled for that one
// function so that the rest of the build keeps its flags and runs on any
// processor of its target.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define DOVREL_CRC32_FOLDING 1
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320u;

// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes, so
// eight bytes are folded in with eight lookups that do not wait on each
// other.
using crc_tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr crc_tables make_tables() {
  crc_tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (POLYNOMIAL & (0u - (crc & 1u)));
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

// The CRC register after eight more bytes.
inline uint32_t fold_eight(uint32_t crc, const unsigned char* data) {
  uint32_t low = load_le32(data) ^ crc;
  uint32_t high = load_le32(data + 4);
  return TABLES[7][low & 0xFF] ^ TABLES[6][(low >> 8) & 0xFF] ^
         TABLES[5][(low >> 16) & 0xFF] ^ TABLES[4][low >> 24] ^
         TABLES[3][high & 0xFF] ^ TABLES[2][(high >> 8) & 0xFF] ^
         TABLES[1][(high >> 16) & 0xFF] ^ TABLES[0][high >> 24];
}

uint32_t fold_bytes(uint32_t crc, const unsigned char* data, size_t size) {
  for (; size >= 8; size -= 8, data += 8) crc = fold_eight(crc, data);
  for (; size > 0; --size, ++data)
    crc = (crc >> 8) ^ TABLES[0][(crc ^ *data) & 0xFF];
  return crc;
}

// Polynomials modulo the CRC's, bit 31 standing for x^0 as the reflected
// CRC has it.
uint32_t multiply_mod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = b & 1 ? (b >> 1) ^ POLYNOMIAL : b >> 1;
  }
  return product;
}

// x^(8 * size) modulo the polynomial: what shifting a CRC past size zero
// bytes multiplies it by.
uint32_t shift_of(uint64_t size) {
  uint32_t result = 1u << 31, power = 1u << 23;  // x^0 and x^8
  for (; size != 0; size >>= 1) {
    if (size & 1) result = multiply_mod(result, power);
    power = multiply_mod(power, power);
  }
  return result;
}

// Long buffers go as four stretches at once, each its own chain of lookups,
// which keeps the processor busy while one chain waits on memory; the four
// CRCs are then combined. Shorter ones are not worth the combining.
constexpr size_t STRETCHES = 4;
constexpr size_t SPLIT_FROM = 4096;

// Below this the tables are as quick as setting up the folding.
constexpr size_t FOLD_FROM = 64;

#ifdef DOVREL_CRC32_FOLDING
// The register of a reflected CRC reads the message's bits in the order
// the bytes hold them, so 16 bytes loaded little-endian are 128 bits of
// message with its first bit at bit 0: the lower 64-bit lane is the first
// half. Folding a block forward by a distance multiplies each half by its
// power of x modulo the polynomial, with no reduction after: the sum of
// the two products fits in 128 bits, has the remainder the block would
// have that far on, and is added to the block found there.
constexpr crc32_fold_pair BY_FOUR = crc32_fold_constants(4 * 128);
constexpr crc32_fold_pair BY_ONE = crc32_fold_constants(128);

__attribute__((target("pclmul,sse2"))) inline __m128i constants_of(
    crc32_fold_pair pair) {
  return _mm_set_epi32(0, static_cast<int>(pair.second_half), 0,
                       static_cast<int>(pair.first_half));
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i block,
                                                           __m128i by) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, by, 0x00),
                       _mm_clmulepi64_si128(block, by, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(
    const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The register after size (at least 64) more bytes. Four blocks are folded
// side by side, each 64 bytes forward, so the multiplier's latency is
// hidden; then they are folded into one, which takes the last whole blocks.
// The 128 bits left are a message with the same remainder as everything
// read: the tables reduce them to the register and take the last bytes.
__attribute__((target("pclmul,sse2"))) uint32_t fold_by_multiplying(
    uint32_t crc, const unsigned char* data, size_t size) {
  const __m128i by_four = constants_of(BY_FOUR);
  const __m128i by_one = constants_of(BY_ONE);
  __m128i blocks[4];
  for (int i = 0; i < 4; ++i) blocks[i] = load(data + 16 * i);
  blocks[0] =
      _mm_xor_si128(blocks[0], _mm_cvtsi32_si128(static_cast<int>(crc)));
  data += 64;
  size -= 64;
  for (; size >= 64; data += 64, size -= 64)
    for (int i = 0; i < 4; ++i)
      blocks[i] = _mm_xor_si128(fold(blocks[i], by_four), load(data + 16 * i));
  __m128i left = blocks[0];
  for (int i = 1; i < 4; ++i)
    left = _mm_xor_si128(fold(left, by_one), blocks[i]);
  for (; size >= 16; data += 16, size -= 16)
    left = _mm_xor_si128(fold(left, by_one), load(data));
  unsigned char last_block[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last_block), left);
  return fold_bytes(fold_bytes(0, last_block, sizeof last_block), data, size);
}
#endif

}  // namespace

uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t size_b) {
  return multiply_mod(crc_a, shift_of(size_b)) ^ crc_b;
}

// The combined CRC32 is a's moved past b, added to b's: taking a's moved
// part off again leaves b's.
uint32_t crc32_of_tail(uint32_t crc_whole, uint32_t crc_a, uint64_t size_b) {
  return crc32_combine(crc_a, 0, size_b) ^ crc_whole;
}

uint32_t crc32(const unsigned char* data, size_t size, uint32_t previous) {
  if (size >= FOLD_FROM && crc32_folding_supported())
    return crc32_by_folding(data, size, previous);
  return crc32_by_tables(data, size, previous);
}

bool crc32_folding_supported() {
#ifdef DOVREL_CRC32_FOLDING
  static const bool supported =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return supported;
#else
  return false;
#endif
}

uint32_t crc32_by_folding(const unsigned char* data, size_t size,
                          uint32_t previous) {
#ifdef DOVREL_CRC32_FOLDING
  if (size >= FOLD_FROM && crc32_folding_supported())
    return ~fold_by_multiplying(~previous, data, size);
#endif
  return crc32_by_tables(data, size, previous);
}

uint32_t crc32_by_tables(const unsigned char* data, size_t size,
                         uint32_t previous) {
  if (size < SPLIT_FROM) return ~fold_bytes(~previous, data, size);
  const size_t stretch = size / STRETCHES & ~size_t{7};
  uint32_t crcs[STRETCHES] = {~previous, ~0u, ~0u, ~0u};
  for (size_t at = 0; at < stretch; at += 8)
    for (size_t i = 0; i < STRETCHES; ++i)
      crcs[i] = fold_eight(crcs[i], data + i * stretch + at);
  const uint32_t shift = shift_of(stretch);
  uint32_t crc = ~crcs[0];
  for (size_t i = 1; i < STRETCHES; ++i)
    crc = multiply_mod(crc, shift) ^ ~crcs[i];
  const size_t done = STRETCHES * stretch;
  return ~fold_bytes(~crc, data + done, size - done);
}
