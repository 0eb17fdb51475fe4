/*
 * Decodes a BPS or UPS patch and returns an empty string on success, else a short text naming the
 * first check that failed. Both decoders check the four-byte marker, then the footer through
 * check_footer, and only then read the body. The body reader stops 12 bytes before the patch's end
 * and keeps its failed flag once set, so a caller may check it after several reads. The CRC32 of
 * the decoded file is compared last.
 */
#include "tests/patch_decoders.h"

#include <algorithm>

#include "engine/crc32.h"

namespace {

// The top byte is widened before its shift because 0x80 << 24 does not fit an int. The caller
// makes sure four bytes can be read.
uint32_t le32(const bytes& in, size_t at) {
  return static_cast<uint32_t>(in[at]) | in[at + 1] << 8 | in[at + 2] << 16 |
         static_cast<uint32_t>(in[at + 3]) << 24;
}

uint32_t crc_of(const bytes& data) { return crc32(data.data(), data.size()); }

// Reads the patch's body, [at, end), a number or a byte at a time.
struct body {
  const bytes& patch;
  size_t at;
  size_t end;
  bool failed = false;

  // Seven bits a byte, lowest first, with 0x80 set on the last one. Each further byte also adds
  // its weight, so 0x00 0x80 gives 0 + 128 = 128, while 0x80 alone is 0.
  uint64_t number() {
    uint64_t value = 0, weight = 1;
    for (int i = 0; i < 9; ++i) {
      if (at >= end) break;
      const unsigned char b = patch[at++];
      value += (b & 0x7F) * weight;
      if (b & 0x80) return value;
      weight <<= 7;
      value += weight;
    }
    failed = true;
    return 0;
  }
  unsigned char byte() {
    if (at >= end) {
      failed = true;
      return 0;
    }
    return patch[at++];
  }
};

// The footer's three CRC32s and the patch's own checked.
std::string check_footer(const bytes& patch, size_t marker, uint32_t& from_crc,
                         uint32_t& to_crc) {
  if (patch.size() < marker + 12) return "shorter than its marker and footer";
  const size_t footer = patch.size() - 12;
  from_crc = le32(patch, footer);
  to_crc = le32(patch, footer + 4);
  if (crc32(patch.data(), patch.size() - 4) != le32(patch, footer + 8))
    return "patch CRC32";
  return "";
}

}  // namespace

std::string decode_bps(const bytes& patch, const bytes& source,
                       decoded_bps& out) {
  out = {};
  if (patch.size() < 4 || !std::equal(patch.begin(), patch.begin() + 4,
                                      bytes{'B', 'P', 'S', '1'}.begin()))
    return "marker";
  uint32_t source_crc = 0, target_crc = 0;
  const std::string footer = check_footer(patch, 4, source_crc, target_crc);
  if (!footer.empty()) return footer;
  body in{patch, 4, patch.size() - 12};
  const uint64_t source_size = in.number();
  const uint64_t target_size = in.number();
  const uint64_t metadata_size = in.number();
  if (in.failed || metadata_size > in.end - in.at) return "sizes";
  out.metadata.assign(patch.begin() + in.at,
                      patch.begin() + in.at + metadata_size);
  in.at += metadata_size;
  if (source.size() != source_size) return "source size";
  if (crc_of(source) != source_crc) return "source CRC32";
  bytes& target = out.target;
  int64_t source_cursor = 0, target_cursor = 0;
  while (in.at < in.end) {
    const uint64_t n = in.number();
    // n = 14 is kind 2, a source copy, of (14 >> 2) + 1 = 4 bytes; a length of zero cannot be
    // spelled.
    const uint64_t length = (n >> 2) + 1;
    if (in.failed || target.size() + length > target_size)
      return "an action past the target";
    ++out.actions;
    // The low bit is the sign: d = 5 moves the cursor back by 2. Each cursor stays where its last
    // copy ended, and its next move counts from there.
    auto moved = [&](int64_t& cursor) {
      const uint64_t d = in.number();
      const int64_t distance = static_cast<int64_t>(d >> 1);
      cursor += d & 1 ? -distance : distance;
      return !in.failed && cursor >= 0;
    };
    switch (n & 3) {
      case 0:  // source read
        if (target.size() + length > source.size()) return "source read";
        for (uint64_t i = 0; i < length; ++i)
          target.push_back(source[target.size()]);
        break;
      case 1:  // target read
        for (uint64_t i = 0; i < length; ++i) target.push_back(in.byte());
        if (in.failed) return "target read";
        break;
      case 2:  // source copy
        if (!moved(source_cursor) ||
            static_cast<uint64_t>(source_cursor) + length > source.size())
          return "source copy";
        for (uint64_t i = 0; i < length; ++i)
          target.push_back(source[source_cursor++]);
        break;
      default:  // target copy, one byte at a time
        if (!moved(target_cursor)) return "target copy";
        for (uint64_t i = 0; i < length; ++i) {
          // Checked at each byte since target grows as it is read: from a cursor on the A of a
          // final AB, six bytes append ABABAB.
          if (static_cast<uint64_t>(target_cursor) >= target.size())
            return "target copy";
          target.push_back(target[target_cursor++]);
        }
    }
  }
  if (target.size() != target_size) return "target cut short";
  if (crc_of(target) != target_crc) return "target CRC32";
  return "";
}

std::string decode_ups(const bytes& patch, const bytes& from, bool backwards,
                       bytes& out) {
  out.clear();
  if (patch.size() < 4 || !std::equal(patch.begin(), patch.begin() + 4,
                                      bytes{'U', 'P', 'S', '1'}.begin()))
    return "marker";
  uint32_t input_crc = 0, output_crc = 0;
  const std::string footer = check_footer(patch, 4, input_crc, output_crc);
  if (!footer.empty()) return footer;
  body in{patch, 4, patch.size() - 12};
  uint64_t from_size = in.number();
  uint64_t to_size = in.number();
  if (in.failed) return "sizes";
  // XOR undoes itself, so the same hunks lead back once the sizes and CRC32s change places.
  if (backwards) {
    std::swap(from_size, to_size);
    std::swap(input_crc, output_crc);
  }
  if (from.size() != from_size) return "file size";
  if (crc_of(from) != input_crc) return "file CRC32";
  out = from;
  out.resize(to_size, 0);
  uint64_t position = 0;
  while (in.at < in.end) {
    position += in.number();
    for (;;) {
      const unsigned char x = in.byte();
      if (in.failed) return "a hunk runs into the footer";
      // Positions past a shorter output are read and counted, but not written.
      if (position < out.size()) out[position] ^= x;
      // The ending zero takes up a position too: after changes at 0x10 and 0x11 it stands at 0x12,
      // and the next skip counts from 0x13.
      ++position;
      if (x == 0) break;
    }
  }
  if (crc_of(out) != output_crc) return "result CRC32";
  return "";
}
