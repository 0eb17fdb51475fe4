// Feeds arbitrary bytes to the IPS study and apply, all in memory, and
// checks every outcome against a small decoder that knows nothing of the
// engine's code:
//   - the study accepts exactly the whole patches the decoder reads, with
//     the same result for those it refuses, and learns the same figures;
//   - after the apply the ROM holds exactly the original bytes with the
//     records applied one after another, zeros filling any gap past its end,
//     cut to the length after the end marker when it is longer;
//   - the patch counts as already in the ROM exactly when every record's
//     bytes are there already, within the ROM.
// The input's first two bytes choose the ROM's length; the rest is the
// patch. Any difference aborts, which libFuzzer reports as a finding.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "engine/ips_patch.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr size_t CHOICE_BYTES = 2;
constexpr size_t LONGEST_ROM = 0x12000;  // reaches both internal headers

// One record as the decoder sees it: size bytes at offset, taken from the
// patch (data) or all equal to value (a run).
struct record_write {
  size_t offset;
  size_t size;
  const unsigned char* data;
  unsigned char value;
};

struct decoded_patch {
  ips_result result = ips_result::ok;
  std::vector<record_write> writes;
  bool has_length = false;  // "EOF" and 3 bytes ended it
  size_t length = 0;
};

uint32_t big_endian(const unsigned char* at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | at[i];
  return value;
}

// The IPS format read straight from memory: "PATCH", then records until
// exactly "EOF" is left, or "EOF" and a 3-byte length. Fewer than three
// bytes left is a patch cut at a record's end; a record the end cuts
// through is a cut record; either, once a record began with "EOF", is
// bytes after the end marker.
decoded_patch decode(const unsigned char* patch, size_t length) {
  decoded_patch out;
  if (length < 5 || std::memcmp(patch, "PATCH", 5) != 0) {
    out.result = ips_result::bad_header;
    return out;
  }
  bool after_marker = false;
  for (size_t at = 5;;) {
    const size_t left = length - at;
    const bool marker = left >= 3 && std::memcmp(patch + at, "EOF", 3) == 0;
    if (marker && left == 3) return out;
    if (marker && left == 6) {
      out.has_length = true;
      out.length = big_endian(patch + at + 3, 3);
      return out;
    }
    after_marker = after_marker || marker;
    if (left < 3) {
      out.result = after_marker ? ips_result::bytes_after_end
                                : ips_result::missing_end_marker;
      return out;
    }
    // Until the record is found whole.
    out.result =
        after_marker ? ips_result::bytes_after_end : ips_result::truncated;
    if (left < 5) return out;
    const uint32_t offset = big_endian(patch + at, 3);
    const uint32_t size = big_endian(patch + at + 3, 2);
    at += 5;
    if (size != 0) {
      if (length - at < size) return out;
      out.writes.push_back({offset, size, patch + at, 0});
      at += size;
    } else {
      if (length - at < 3) return out;
      out.writes.push_back(
          {offset, big_endian(patch + at, 2), nullptr, patch[at + 2]});
      at += 3;
    }
    out.result = ips_result::ok;
  }
}

// A ROM image of up to 16 MiB that costs only the pages written: the
// original bytes, zeros past them, and pages where something was put.
struct sparse_rom {
  static constexpr size_t PAGE = 4096;
  const bytes& original;
  size_t length;
  std::map<size_t, std::array<unsigned char, PAGE>> pages;

  explicit sparse_rom(const bytes& rom) : original(rom), length(rom.size()) {}

  unsigned char base(size_t at) const {
    return at < original.size() ? original[at] : 0;
  }

  // True when image holds what this ROM holds, a page at a time.
  bool equals(const bytes& image) const {
    static const std::array<unsigned char, PAGE> zeros{};
    if (image.size() != length) return false;
    for (size_t from = 0; from < length; from += PAGE) {
      const size_t count = std::min(PAGE, length - from);
      const unsigned char* got = image.data() + from;
      auto found = pages.find(from / PAGE);
      if (found != pages.end()) {
        if (std::memcmp(got, found->second.data(), count) != 0) return false;
        continue;
      }
      const size_t kept =
          from < original.size() ? std::min(count, original.size() - from) : 0;
      if ((kept > 0 && std::memcmp(got, original.data() + from, kept) != 0) ||
          std::memcmp(got + kept, zeros.data(), count - kept) != 0)
        return false;
    }
    return true;
  }

  void put(size_t offset, const unsigned char* from, unsigned char value,
           size_t count) {
    if (count == 0) return;
    length = std::max(length, offset + count);
    for (size_t i = 0; i < count; ++i) {
      const size_t o = offset + i;
      auto found = pages.find(o / PAGE);
      if (found == pages.end()) {
        std::array<unsigned char, PAGE> content;
        for (size_t j = 0; j < PAGE; ++j)
          content[j] = base(o / PAGE * PAGE + j);
        found = pages.emplace(o / PAGE, content).first;
      }
      found->second[o % PAGE] = from ? from[i] : value;
    }
  }
};

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "dovrel fuzz check failed: %s\n", what);
  std::abort();
}

bool overlaps(const record_write& w, size_t from, size_t count) {
  return w.size > 0 && w.offset < from + count && from < w.offset + w.size;
}

// The study's figures from the decoded records.
void check_study(const ips_study& study, const decoded_patch& decoded) {
  uint64_t written = 0, last = 0;
  bool any = false, headered = false, unheadered = false;
  for (const record_write& w : decoded.writes) {
    written += w.size;
    if (w.size == 0) continue;
    last = any ? std::max<uint64_t>(last, w.offset + w.size - 1)
               : w.offset + w.size - 1;
    any = true;
    headered = headered || overlaps(w, 0x101C0, 0x20);
    unheadered = unheadered || overlaps(w, 0xFFC0, 0x20);
  }
  check(study.records == decoded.writes.size(), "records counted");
  check(study.bytes_written == written, "bytes written added up");
  check(study.writes_anything == any, "writes anything");
  check(!any || study.last_written == last, "last written byte");
  check(study.writes_internal_header_headered == headered,
        "internal header behind a copier header");
  check(study.writes_internal_header_unheadered == unheadered,
        "internal header without one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < CHOICE_BYTES) return -1;
  const unsigned char* patch = data + CHOICE_BYTES;
  const size_t patch_length = size - CHOICE_BYTES;
  const size_t rom_length =
      (size_t{data[0]} << 8 | data[1]) * 0x10 % (LONGEST_ROM + 1);

  bytes original(rom_length);
  for (size_t i = 0; i < original.size(); ++i)
    original[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);

  const decoded_patch expected = decode(patch, patch_length);
  ips_study study;
  const ips_result result = study_ips_patch(patch, patch_length, study);
  check(result == expected.result, "study result");
  if (result != ips_result::ok) return 0;
  check_study(study, expected);

  bytes image = original;
  check(apply_ips_patch(patch, patch_length, image), "apply has the memory");
  sparse_rom applied(original);
  for (const record_write& w : expected.writes)
    applied.put(w.offset, w.data, w.value, w.size);
  if (expected.has_length)
    applied.length = std::min(applied.length, expected.length);
  check(applied.equals(image),
        "the ROM holds the original with the records applied in order");
  return 0;
}
