/*
 * Derives IPS patches and ROM images from seeds alone, so equal arguments give equal bytes in
 * separate processes. A shape becomes a list of records first. Planning only sums that list, while
 * writing also puts it in the file, and both use the same summing code, so their plans agree.
 * Failures to open or close a file are thrown as runtime_error.
 */
#include "bench_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>

namespace {

constexpr size_t BLOCK = 1 << 20;
// Also the size of the data buffer in write_patch, and small enough for a record's two length
// bytes.
constexpr uint32_t LONGEST_RECORD = 200;
constexpr uint32_t RUN_EVERY = 50;

struct record {
  uint32_t offset;
  uint32_t length;
  bool is_run;
};

// The records of a shape, in file order. The same shape always gives the
// same records, so the floor process can rebuild the plan from the shape.
std::vector<record> records_for(const patch_shape& shape) {
  // mt19937's sequence is fixed by the C++ standard and the draws are reduced with plain %, so the
  // layout does not depend on the standard library.
  std::mt19937 random(shape.seed);
  const uint64_t average_length = (1 + LONGEST_RECORD) / 2;
  const uint64_t count = shape.data_bytes / average_length + 1;
  const uint64_t room = shape.end - shape.first;
  const uint64_t spare = room > shape.data_bytes ? room - shape.data_bytes : 0;
  // For 1 MiB over [0x200, 0x600200): 5242880 spare bytes over 10486 records give 499, so gaps run
  // from 0 to 998. Without spare room each gap is 0 and the records touch.
  const uint64_t average_gap = spare / count;

  std::vector<record> records;
  uint64_t cursor = shape.first;
  uint64_t placed = 0;
  while (placed < shape.data_bytes) {
    uint32_t length = 1 + random() % LONGEST_RECORD;
    uint64_t gap = random() % (2 * average_gap + 1);
    uint64_t offset = cursor + gap;
    // Gaps vary, so the range can run out first; the patch then holds less than data_bytes.
    // Otherwise the last record may overshoot it by up to 199 bytes.
    if (offset + length > shape.end) break;
    bool is_run = records.size() % RUN_EVERY == RUN_EVERY - 1;
    records.push_back({static_cast<uint32_t>(offset), length, is_run});
    cursor = offset + length;
    placed += length;
  }
  return records;
}

patch_plan plan_for(const std::vector<record>& records) {
  patch_plan plan;
  plan.patch_bytes = 5 + 3;  // "PATCH" and "EOF"
  for (const record& r : records) {
    // A run takes 3 offset bytes, 2 zero bytes, 2 length bytes and its value; a plain record takes
    // 3 + 2 and its data.
    plan.patch_bytes += r.is_run ? 8 : 5 + r.length;
    plan.data_bytes += r.length;
    ++plan.records;
    if (static_cast<int32_t>(r.offset) > plan.largest_offset)
      plan.largest_offset = static_cast<int32_t>(r.offset);
    if (!plan.spans.empty() &&
        plan.spans.back().offset + plan.spans.back().length == r.offset)
      plan.spans.back().length += r.length;
    else
      plan.spans.push_back({r.offset, r.length});
  }
  return plan;
}

void put_big_endian(std::FILE* file, uint32_t value, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
    std::fputc(static_cast<int>(value >> shift & 0xFF), file);
}

std::FILE* open_or_throw(const std::string& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) throw std::runtime_error("cannot open " + path);
  return file;
}

void close_or_throw(std::FILE* file, const std::string& path) {
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

patch_plan plan_patch(const patch_shape& shape) {
  return plan_for(records_for(shape));
}

patch_plan write_patch(const std::string& path, const patch_shape& shape) {
  std::vector<record> records = records_for(shape);
  std::FILE* patch = open_or_throw(path, "wb");
  // Seeded apart from the layout's generator, so the data does not replay the draws behind lengths
  // and gaps.
  std::mt19937 random(shape.seed ^ 0x5A5A5A5Au);
  std::fputs("PATCH", patch);
  unsigned char data[LONGEST_RECORD];
  for (const record& r : records) {
    // Three bytes hold offsets up to 0xFFFFFF, so a shape's end must not pass 0x1000000.
    put_big_endian(patch, r.offset, 3);
    if (r.is_run) {
      // A zero length marks a run record.
      put_big_endian(patch, 0, 2);
      put_big_endian(patch, r.length, 2);
      std::fputc(static_cast<int>(random() & 0xFF), patch);
      continue;
    }
    put_big_endian(patch, r.length, 2);
    for (uint32_t i = 0; i < r.length; ++i)
      data[i] = static_cast<unsigned char>(random());
    std::fwrite(data, 1, r.length, patch);
  }
  std::fputs("EOF", patch);
  close_or_throw(patch, path);
  return plan_for(records);
}

void write_rom_image(const std::string& path, uint64_t length) {
  std::FILE* rom = open_or_throw(path, "wb");
  std::unique_ptr<unsigned char[]> block(new unsigned char[BLOCK]);
  std::mt19937 random(static_cast<uint32_t>(length));
  for (size_t i = 0; i < BLOCK; ++i)
    block[i] = static_cast<unsigned char>(random());
  for (uint64_t left = length; left > 0;) {
    // One random block is repeated: 0x600200 bytes are six whole blocks and the first 512 bytes of
    // a seventh.
    size_t now = left < BLOCK ? static_cast<size_t>(left) : BLOCK;
    std::fwrite(block.get(), 1, now, rom);
    left -= now;
  }
  close_or_throw(rom, path);
}

std::string make_scratch_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/dovrel-bench-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a scratch folder");
  return pattern;
}

void remove_scratch_folder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
  }
  closedir(dir);
  // Succeeds only on an empty folder, so one with a subfolder stays.
  rmdir(folder.c_str());
}
