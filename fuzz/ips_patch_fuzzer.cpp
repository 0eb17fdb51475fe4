// Feeds arbitrary bytes to both passes of the IPS walk, all in memory, and
// checks every outcome against a small decoder that knows nothing of the
// engine's code:
//   - both passes return what the decoder expects;
//   - the dry pass and a failed write pass write nothing;
//   - after the write pass the ROM holds exactly the original bytes with the
//     records applied one after another, and no byte is written twice.
// The input's first bytes choose the ROM's length, the pieces the patch is
// handed over in, and a read error of the patch or of the ROM; the rest is
// the patch. Any difference aborts, which libFuzzer reports as a finding.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "engine/ips_patch.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr size_t CHOICE_BYTES = 6;
constexpr size_t LONGEST_ROM = 0x2000;

// What the input chose besides the patch.
struct choices {
  size_t rom_length;
  unsigned piece_limit;  // 0: refills are answered whole
  bool rom_reads_fail;
  bool rom_writes_fail;
  size_t patch_error_at;  // the patch byte whose read fails; none: max
};

choices choose(const uint8_t* data, size_t patch_length) {
  choices c;
  c.rom_length = (data[0] << 8 | data[1]) % (LONGEST_ROM + 1);
  c.piece_limit = data[2];
  c.rom_reads_fail = (data[3] & 3) == 1;
  c.rom_writes_fail = (data[3] & 3) == 2;
  c.patch_error_at = data[3] & 4 ? (data[4] << 8 | data[5]) % (patch_length + 1)
                                 : std::numeric_limits<size_t>::max();
  return c;
}

// One record as the decoder sees it: size bytes at offset, taken from the
// patch (data) or all equal to value (a run).
struct record_write {
  size_t offset;
  size_t size;
  const unsigned char* data;
  unsigned char value;
};

struct decoded_patch {
  int32_t result = 0;
  std::vector<record_write> writes;
  // The last byte the walk must ask for, an asked-for end included.
  size_t last_wanted = 0;
};

uint32_t big_endian(const unsigned char* at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | at[i];
  return value;
}

// The IPS format read straight from memory: "PATCH", then records until
// "EOF" as the last three bytes or until fewer than three bytes are left. A
// patch with a record cut short by its end is refused whole.
decoded_patch decode(const unsigned char* patch, size_t length) {
  decoded_patch out;
  // Bytes [from, to) are wanted; past the end, the end itself is.
  auto want = [&](size_t from, size_t to) {
    size_t last = std::min(to - 1, length);
    out.last_wanted = std::max({out.last_wanted, last, from});
  };
  want(0, 5);
  if (length < 5 || std::memcmp(patch, "PATCH", 5) != 0) {
    out.result = BAD_PATCH_HEADER;
    return out;
  }
  size_t at = 5;
  for (;;) {
    size_t left = length - at;
    want(at, at + 3);
    if (left >= 3 && std::memcmp(patch + at, "EOF", 3) == 0) {
      want(at + 3, at + 4);  // is there a byte after it?
      if (left == 3) break;
    }
    if (left < 3) break;
    uint32_t offset = big_endian(patch + at, 3);
    out.result = std::max(out.result, static_cast<int32_t>(offset));
    at += 3;
    want(at, at + 2);
    bool cut = length - at < 2;
    uint32_t size = cut ? 0 : big_endian(patch + at, 2);
    at += 2;
    if (!cut && size != 0) {
      want(at, at + size);
      cut = length - at < size;
      if (!cut) out.writes.push_back({offset, size, patch + at, 0});
      at += size;
    } else if (!cut) {
      want(at, at + 3);
      cut = length - at < 3;
      if (!cut)
        out.writes.push_back(
            {offset, big_endian(patch + at, 2), nullptr, patch[at + 2]});
      at += 3;
    }
    if (cut) {
      out.result = TRUNCATED_PATCH;
      out.writes.clear();
      return out;
    }
  }
  return out;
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

  // The page's bytes as they stand.
  std::array<unsigned char, PAGE> page(size_t index) const {
    auto found = pages.find(index);
    if (found != pages.end()) return found->second;
    std::array<unsigned char, PAGE> content;
    for (size_t j = 0; j < PAGE; ++j) content[j] = base(index * PAGE + j);
    return content;
  }

  void put(size_t offset, const unsigned char* from, unsigned char value,
           size_t count) {
    if (count == 0) return;
    length = std::max(length, offset + count);
    while (count > 0) {
      size_t index = offset / PAGE, within = offset % PAGE;
      size_t now = std::min(count, PAGE - within);
      auto found = pages.find(index);
      if (found == pages.end()) found = pages.emplace(index, page(index)).first;
      if (from) {
        std::memcpy(found->second.data() + within, from, now);
        from += now;
      } else {
        std::memset(found->second.data() + within, value, now);
      }
      offset += now;
      count -= now;
    }
  }
};

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "dovrel fuzz check failed: %s\n", what);
  std::abort();
}

bool same(const sparse_rom& a, const sparse_rom& b) {
  if (a.length != b.length) return false;
  std::vector<size_t> indexes;
  for (size_t i = 0; i * sparse_rom::PAGE < a.original.size(); ++i)
    indexes.push_back(i);
  for (const auto* rom : {&a, &b})
    for (const auto& page : rom->pages) indexes.push_back(page.first);
  return std::all_of(indexes.begin(), indexes.end(),
                     [&](size_t i) { return a.page(i) == b.page(i); });
}

// Hands the patch over from its start in pieces of the chosen sizes, failing
// at the chosen byte. The sizes come from seed, so each pass sees the same.
patch_refill refill_for(const unsigned char* patch, size_t length,
                        const choices& c, uint32_t seed) {
  size_t handed = 0;
  uint32_t random = seed;
  return [=](unsigned char* into, size_t count) mutable -> int64_t {
    if (handed == c.patch_error_at) return -1;
    size_t now = std::min({count, length - handed, c.patch_error_at - handed});
    if (c.piece_limit != 0) {
      random = random * 1103515245u + 12345u;
      now = std::min<size_t>(now, 1 + (random >> 16) % c.piece_limit);
    }
    std::memcpy(into, patch + handed, now);
    handed += now;
    return static_cast<int64_t>(now);
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < CHOICE_BYTES) return -1;
  const unsigned char* patch = data + CHOICE_BYTES;
  const size_t patch_length = size - CHOICE_BYTES;
  const choices c = choose(data, patch_length);

  bytes original(c.rom_length);
  for (size_t i = 0; i < original.size(); ++i)
    original[i] = static_cast<unsigned char>(i * 7 + 3);

  decoded_patch expected = decode(patch, patch_length);
  if (c.patch_error_at <= expected.last_wanted) {
    expected.result = PATCH_OPEN_FAILED;
    expected.writes.clear();
  }
  const bool writes_something =
      std::any_of(expected.writes.begin(), expected.writes.end(),
                  [](const record_write& w) { return w.size != 0; });

  check(walk_ips_patch(refill_for(patch, patch_length, c, data[2]), nullptr) ==
            expected.result,
        "dry pass result");

  sparse_rom written(original);
  std::vector<std::pair<size_t, size_t>> spans;
  bool write_failed = false;
  const rom_access rom{
      [&](uint64_t offset, unsigned char* into, size_t count) -> int64_t {
        check(spans.empty(), "the ROM is read before any write");
        if (c.rom_reads_fail) return -1;
        if (offset >= original.size()) return 0;
        size_t now = std::min<size_t>(count, original.size() - offset);
        std::memcpy(into, original.data() + offset, now);
        return static_cast<int64_t>(now);
      },
      [&](uint64_t offset, const unsigned char* from, size_t count) {
        check(!write_failed, "no write after a failed one");
        spans.push_back({offset, count});
        if (c.rom_writes_fail) {
          write_failed = true;
          return false;
        }
        written.put(offset, from, 0, count);
        return true;
      }};
  int32_t result =
      walk_ips_patch(refill_for(patch, patch_length, c, data[2]), &rom);

  if (expected.result >= 0 && writes_something &&
      (c.rom_reads_fail || c.rom_writes_fail)) {
    check(result == ROM_WRITE_FAILED, "a failed ROM read or write reported");
    return 0;
  }
  check(result == expected.result, "write pass result");
  if (result < 0) check(spans.empty(), "a failed pass writes nothing");

  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    check(spans[i - 1].first + spans[i - 1].second <= spans[i].first,
          "no byte is written twice");
  sparse_rom applied(original);
  for (const record_write& w : expected.writes)
    applied.put(w.offset, w.data, w.value, w.size);
  check(same(written, applied),
        "the ROM holds the original bytes with the records applied in order");
  return 0;
}
