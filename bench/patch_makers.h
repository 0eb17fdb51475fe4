// The patches the bench applies, made here from a seeded random generator:
// an IPS patch of many small records and runs, and BPS and UPS patches that
// turn a 3 MiB ROM into a 6 MiB one, as an expanded hack does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

using bytes = std::vector<unsigned char>;

// Bytes from a seeded generator: no pattern a copy could hide behind.
inline bytes random_bytes(size_t size, uint32_t seed) {
  bytes out(size);
  std::mt19937 random(seed);
  for (unsigned char& b : out) b = static_cast<unsigned char>(random());
  return out;
}

inline void put_big_endian(bytes& into, uint32_t value, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
    into.push_back(static_cast<unsigned char>(value >> shift));
}

// records data records of 1 to 48 random bytes at random offsets in
// [0x200, end), and runs of 1 to 1,000 bytes among them (one in forty). The
// first record writes the internal header where a ROM with a copier header
// has it, so that the patch points to the header the bench's ROM has and no
// question about it is asked.
inline bytes make_ips_patch(int records, size_t end, uint32_t seed) {
  std::mt19937 random(seed);
  bytes patch = {'P', 'A', 'T', 'C', 'H'};
  put_big_endian(patch, 0x101C0, 3);
  put_big_endian(patch, 0x20, 2);
  for (int b = 0; b < 0x20; ++b)
    patch.push_back(static_cast<unsigned char>(random()));
  for (int i = 0; i < records; ++i) {
    bool run = i % 40 == 0;
    uint32_t length = run ? 1 + random() % 1000 : 1 + random() % 48;
    uint32_t offset = 0x200 + random() % (end - 0x200 - length + 1);
    put_big_endian(patch, offset, 3);
    if (run) {
      put_big_endian(patch, 0, 2);
      put_big_endian(patch, length, 2);
      patch.push_back(static_cast<unsigned char>(random()));
    } else {
      put_big_endian(patch, length, 2);
      for (uint32_t b = 0; b < length; ++b)
        patch.push_back(static_cast<unsigned char>(random()));
    }
  }
  patch.insert(patch.end(), {'E', 'O', 'F'});
  return patch;
}

// The variable-length number both formats use.
inline void put_number(bytes& into, uint64_t value) {
  for (;;) {
    unsigned char low = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      into.push_back(0x80 | low);
      return;
    }
    into.push_back(low);
    --value;
  }
}

inline void put_little_endian(bytes& into, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    into.push_back(static_cast<unsigned char>(value >> shift));
}

// A cursor's move as the formats write it: magnitude, then the sign bit.
inline uint64_t relative(uint64_t from, uint64_t to) {
  return to >= from ? (to - from) << 1 : (from - to) << 1 | 1;
}

template <typename crc_function>
void finish_patch(bytes& patch, uint32_t source_crc, uint32_t target_crc,
                  crc_function&& crc) {
  put_little_endian(patch, source_crc);
  put_little_endian(patch, target_crc);
  put_little_endian(patch, crc(patch.data(), patch.size()));
}

// A BPS patch from source to a target of target_size that it builds as it
// goes, as an expansion hack looks: in the source's span, long stretches
// kept (source reads) between small new pieces (target reads); beyond it,
// new data, blocks moved from elsewhere in the source (source copies) and
// short patterns repeated (overlapping target copies). target gets what the
// patch makes.
template <typename crc_function>
bytes make_bps_patch(const bytes& source, size_t target_size, uint32_t seed,
                     bytes& target, crc_function&& crc) {
  std::mt19937 random(seed);
  bytes patch = {'B', 'P', 'S', '1'};
  put_number(patch, source.size());
  put_number(patch, target_size);
  const char metadata[] = "<patch>made for the bench</patch>";
  put_number(patch, sizeof metadata - 1);
  patch.insert(patch.end(), metadata, metadata + sizeof metadata - 1);
  target.clear();
  target.reserve(target_size);
  uint64_t source_cursor = 0, target_cursor = 0;
  auto action = [&](int kind, uint64_t length) {
    put_number(patch, (length - 1) << 2 | kind);
  };
  while (target.size() < target_size) {
    const uint64_t left = target_size - target.size();
    const bool in_source = target.size() < source.size();
    const uint32_t pick = random() % 8;
    if (in_source && pick < 4) {  // keep a stretch
      uint64_t length = std::min<uint64_t>(
          {1 + random() % 512, left, source.size() - target.size()});
      action(0, length);
      target.insert(target.end(), source.begin() + target.size(),
                    source.begin() + target.size() + length);
    } else if (pick < 6) {  // new bytes
      uint64_t length = std::min<uint64_t>(1 + random() % 48, left);
      action(1, length);
      for (uint64_t i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(random());
        patch.push_back(b);
        target.push_back(b);
      }
    } else if (pick < 7) {  // a block from elsewhere in the source
      uint64_t length = std::min<uint64_t>(1 + random() % 4096, left);
      uint64_t from = random() % (source.size() - length + 1);
      action(2, length);
      put_number(patch, relative(source_cursor, from));
      target.insert(target.end(), source.begin() + from,
                    source.begin() + from + length);
      source_cursor = from + length;
    } else if (!target.empty()) {  // a pattern of 1 to 16 bytes repeated
      uint64_t period = std::min<uint64_t>(1 + random() % 16, target.size());
      uint64_t from = target.size() - period;
      uint64_t length = std::min<uint64_t>(1 + random() % 2048, left);
      action(3, length);
      put_number(patch, relative(target_cursor, from));
      for (uint64_t i = 0; i < length; ++i) target.push_back(target[from + i]);
      target_cursor = from + length;
    }
  }
  finish_patch(patch, crc(source.data(), source.size()),
               crc(target.data(), target.size()), crc);
  return patch;
}

// The UPS patch from input to output: each stretch of differing bytes a
// hunk of their XOR, ended by the first equal byte.
template <typename crc_function>
bytes make_ups_patch(const bytes& input, const bytes& output,
                     crc_function&& crc) {
  bytes patch = {'U', 'P', 'S', '1'};
  put_number(patch, input.size());
  put_number(patch, output.size());
  auto input_at = [&](size_t i) -> unsigned char {
    return i < input.size() ? input[i] : 0;
  };
  size_t next = 0;  // the first position no hunk has covered
  for (size_t i = 0; i < output.size();) {
    if (output[i] == input_at(i)) {
      ++i;
      continue;
    }
    put_number(patch, i - next);
    for (; i < output.size() && output[i] != input_at(i); ++i)
      patch.push_back(output[i] ^ input_at(i));
    patch.push_back(0);
    next = ++i;
  }
  finish_patch(patch, crc(input.data(), input.size()),
               crc(output.data(), output.size()), crc);
  return patch;
}

}  // namespace bench
