// Feeds arbitrary bytes to both passes of the IPS walk as a patch over a small
// ROM file, and checks every outcome against a small in-memory decoder that
// knows nothing of the engine's code:
//   - the dry pass leaves the ROM's bytes and length as they were;
//   - both passes return what the decoder expects;
//   - after the write pass the ROM holds exactly the decoder's image;
//   - nothing lies past the largest record offset plus 65,535.
// Any difference aborts, which libFuzzer reports as a finding.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ips_patch.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr size_t ROM_SIZE = 0x400;
constexpr size_t MAX_RECORD_SIZE = 0xFFFF;
constexpr size_t COMPARE_BLOCK = 1 << 20;

// One record as the decoder sees it: size bytes at offset, taken from the
// patch (data) or all equal to value (a run).
struct record_write {
  size_t offset;
  size_t size;
  const unsigned char* data;
  unsigned char value;
};

// What a pass over a patch should come to. Records can reach 16 MiB past the
// start, so the ROM after the write pass is kept as the original bytes plus
// the records, in order, and never built whole.
struct decoded_patch {
  int32_t result = 0;
  std::vector<record_write> writes;

  size_t length_after(size_t rom_size) const {
    size_t length = rom_size;
    for (const record_write& w : writes)
      if (w.size != 0 && w.offset + w.size > length) length = w.offset + w.size;
    return length;
  }
};

uint32_t big_endian(const unsigned char* at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | at[i];
  return value;
}

// The IPS format read straight from memory: "PATCH", then records until
// "EOF" as the last three bytes or until fewer than three bytes are left. A
// patch with a record cut short by its end is refused whole: nothing of it
// is written.
decoded_patch decode(const unsigned char* patch, size_t length) {
  decoded_patch out;
  if (length < 5 || std::memcmp(patch, "PATCH", 5) != 0) {
    out.result = BAD_PATCH_HEADER;
    return out;
  }
  size_t at = 5;
  for (;;) {
    size_t left = length - at;
    if (left == 3 && std::memcmp(patch + at, "EOF", 3) == 0) break;
    if (left < 3) break;
    uint32_t offset = big_endian(patch + at, 3);
    if (static_cast<int32_t>(offset) > out.result)
      out.result = static_cast<int32_t>(offset);
    at += 3;
    bool cut = length - at < 2;
    uint32_t size = cut ? 0 : big_endian(patch + at, 2);
    at += 2;
    if (!cut && size != 0) {
      cut = length - at < size;
      if (!cut) out.writes.push_back({offset, size, patch + at, 0});
      at += size;
    } else if (!cut) {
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

// Fills into with what the ROM should hold at [first, first + count) once
// the records are written over the original bytes.
void expected_bytes(const bytes& rom, const decoded_patch& patch, size_t first,
                    size_t count, unsigned char* into) {
  std::memset(into, 0, count);
  if (first < rom.size())
    std::memcpy(into, rom.data() + first,
                rom.size() - first < count ? rom.size() - first : count);
  for (const record_write& w : patch.writes) {
    size_t from = w.offset > first ? w.offset : first;
    size_t to =
        w.offset + w.size < first + count ? w.offset + w.size : first + count;
    if (from >= to) continue;
    if (w.data)
      std::memcpy(into + (from - first), w.data + (from - w.offset), to - from);
    else
      std::memset(into + (from - first), w.value, to - from);
  }
}

// The folder the files live in: made once per process, reused by every
// input, removed when the fuzzer exits normally.
std::string work_folder;

void remove_work_folder() {
  std::remove((work_folder + "/rom.smc").c_str());
  std::remove((work_folder + "/patch.ips").c_str());
  rmdir(work_folder.c_str());
}

const std::string& folder() {
  if (work_folder.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/dovrel-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    work_folder = pattern;
    std::atexit(remove_work_folder);
  }
  return work_folder;
}

void write_whole(const std::string& path, const unsigned char* data,
                 size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(data, 1, size, file) != size ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "dovrel fuzz check failed: %s\n", what);
  std::abort();
}

// Checks [first, last) of the file against the expected bytes.
void check_range(int fd, const bytes& rom, const decoded_patch& patch,
                 size_t first, size_t last) {
  static std::vector<unsigned char> on_disk(COMPARE_BLOCK);
  static std::vector<unsigned char> expected(COMPARE_BLOCK);
  while (first < last) {
    size_t count = last - first < COMPARE_BLOCK ? last - first : COMPARE_BLOCK;
    ssize_t got = pread(fd, on_disk.data(), count, static_cast<off_t>(first));
    check(got == static_cast<ssize_t>(count), "the ROM reads back");
    expected_bytes(rom, patch, first, count, expected.data());
    check(std::memcmp(on_disk.data(), expected.data(), count) == 0,
          "the ROM holds the original bytes with the records written over");
    first += count;
  }
}

// True when every byte the records and the original put in [first, last) is
// 0, as the file's hole there says.
bool expected_zero(const bytes& rom, const decoded_patch& patch, size_t first,
                   size_t last) {
  for (size_t p = first; p < last && p < rom.size(); ++p)
    if (rom[p] != 0) return false;
  for (const record_write& w : patch.writes) {
    size_t from = w.offset > first ? w.offset : first;
    size_t to = w.offset + w.size < last ? w.offset + w.size : last;
    for (size_t p = from; p < to; ++p)
      if ((w.data ? w.data[p - w.offset] : w.value) != 0) return false;
  }
  return true;
}

// Compares the whole ROM file with the expected image. Holes of a sparse
// file read as zeros, so only the stretches that hold data are read; this
// keeps a record 16 MiB out as cheap to check as one at the start.
// Returns the file's length.
size_t check_rom(const std::string& rom_path, const bytes& rom,
                 const decoded_patch& patch) {
  int fd = open(rom_path.c_str(), O_RDONLY);
  check(fd >= 0, "the ROM opens");
  struct stat status;
  check(fstat(fd, &status) == 0, "the ROM has a length");
  size_t length = static_cast<size_t>(status.st_size);
  check(length == patch.length_after(rom.size()),
        "the ROM's length is the original's or the end of the last record");

  size_t at = 0;
  while (at < length) {
    off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    size_t data_start = data < 0 ? length : static_cast<size_t>(data);
    check(data >= 0 || errno == ENXIO, "the ROM's data can be found");
    check(expected_zero(rom, patch, at, data_start),
          "nothing but zeros where the file has a hole");
    if (data_start >= length) break;
    off_t hole = lseek(fd, data, SEEK_HOLE);
    size_t data_end = hole < 0 ? length : static_cast<size_t>(hole);
    check_range(fd, rom, patch, data_start, data_end);
    at = data_end;
  }
  close(fd);
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string rom_path = folder() + "/rom.smc";
  const std::string patch_path = folder() + "/patch.ips";

  static const bytes rom = [] {
    bytes content(ROM_SIZE);
    for (size_t i = 0; i < content.size(); ++i)
      content[i] = static_cast<unsigned char>(i * 7 + 3);
    return content;
  }();
  write_whole(rom_path, rom.data(), rom.size());
  write_whole(patch_path, data, size);

  const decoded_patch expected = decode(data, size);
  const decoded_patch untouched;

  int32_t dry = apply_ips_patch(rom_path, patch_path, false);
  check(dry == expected.result, "dry pass result");
  check_rom(rom_path, rom, untouched);

  int32_t written = apply_ips_patch(rom_path, patch_path, true);
  check(written == expected.result, "write pass result");
  size_t length = check_rom(rom_path, rom, expected);
  if (expected.result >= 0)
    check(length <=
              std::max(rom.size(), size_t(expected.result) + MAX_RECORD_SIZE),
          "nothing past the largest offset plus 65,535");
  return 0;
}
