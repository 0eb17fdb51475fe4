#include "engine/ips_patch.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "tests/test_files.h"

namespace {

class ips_patch_test : public temp_folder_test {
 protected:
  void SetUp() override {
    temp_folder_test::SetUp();
    rom_ = path("game.smc");
    patch_ = path("hack.ips");
    original_ = patterned(0x400);
    write_file(rom_, original_);
  }

  int32_t apply(const bytes& patch, bool write) {
    write_file(patch_, patch);
    return apply_ips_patch(rom_, patch_, write);
  }

  std::string rom_, patch_;
  bytes original_;
};

// A record as the test writes it: content at offset (a run's content is its
// copies of the value).
struct placed {
  uint32_t offset;
  bytes content;
};

// The ROM after the records, applied one after another in file order:
// later ones win, and writing past the end extends with zeros between.
bytes applied(bytes rom, const std::vector<placed>& records) {
  for (const placed& r : records) {
    if (r.content.empty()) continue;
    if (rom.size() < r.offset + r.content.size())
      rom.resize(r.offset + r.content.size(), 0);
    std::copy(r.content.begin(), r.content.end(), rom.begin() + r.offset);
  }
  return rom;
}

// Distinct bytes, so a piece that lands in the wrong place shows.
bytes counting(size_t count, unsigned start = 1) {
  bytes content(count);
  for (size_t i = 0; i < count; ++i)
    content[i] = static_cast<unsigned char>(start + i * 13 + i / 256);
  return content;
}

struct walk_case {
  const char* name;
  bytes patch;
  int32_t result;
  std::vector<placed> records;  // what the write pass must have applied
};

std::vector<walk_case> walk_cases() {
  return {
      {"data record",
       ips_builder().record(0x10, {1, 2, 3}).end().data,
       0x10,
       {{0x10, {1, 2, 3}}}},
      {"run record",
       ips_builder().run(0x200, 3, 0xAA).end().data,
       0x200,
       {{0x200, {0xAA, 0xAA, 0xAA}}}},
      {"run of 256 bytes and more is written whole",
       ips_builder().run(0x20, 0x123, 0x5C).end().data,
       0x20,
       {{0x20, bytes(0x123, 0x5C)}}},
      {"run of length zero counts but writes nothing, even past the end",
       ips_builder()
           .record(0x10, {9})
           .run(0x300, 0, 0xAA)
           .run(0x900, 0, 1)
           .end()
           .data,
       0x900,
       {{0x10, {9}}}},
      {"largest offset, not end of data, and in any order",
       ips_builder()
           .record(0x10, {1})
           .record(0x3F0, {2, 2, 2, 2})
           .record(0x20, {3})
           .end()
           .data,
       0x3F0,
       {{0x10, {1}}, {0x3F0, {2, 2, 2, 2}}, {0x20, {3}}}},
      {"later record wins where records overlap",
       ips_builder().record(0x40, {1, 1, 1, 1}).record(0x41, {7, 7}).end().data,
       0x41,
       {{0x40, {1, 1, 1, 1}}, {0x41, {7, 7}}}},
      {"second record at the same offset replaces the first",
       ips_builder().record(0x50, {1, 2, 3}).record(0x50, {4, 5}).end().data,
       0x50,
       {{0x50, {1, 2, 3}}, {0x50, {4, 5}}}},
      {"records end to end follow one another",
       ips_builder()
           .record(0x60, {1, 2})
           .record(0x62, {3})
           .run(0x63, 2, 4)
           .record(0x65, {5})
           .end()
           .data,
       0x65,
       {{0x60, {1, 2, 3, 4, 4, 5}}}},
      {"a run over a data record, then data over the run",
       ips_builder()
           .record(0x70, counting(8))
           .run(0x72, 4, 0xEE)
           .record(0x75, {0x99})
           .end()
           .data,
       0x75,
       {{0x70, counting(8)}, {0x72, bytes(4, 0xEE)}, {0x75, {0x99}}}},
      {"the largest data record lands whole",
       ips_builder().record(0x8123, counting(0xFFFF)).end().data,
       0x8123,
       {{0x8123, counting(0xFFFF)}}},
      {"records across a 64 KiB mark, at seven alignments, later ones winning",
       [] {
         ips_builder patch;
         for (unsigned i = 0; i < 7; ++i)
           patch.record(0xFFF0 + i * 3, counting(0x18, i));
         return patch.end().data;
       }(),
       0xFFF0 + 6 * 3,
       [] {
         std::vector<placed> records;
         for (unsigned i = 0; i < 7; ++i)
           records.push_back({0xFFF0 + i * 3, counting(0x18, i)});
         return records;
       }()},
      {"no end marker ends at the end of the file",
       ips_builder().record(0x30, {5, 6}).data,
       0x30,
       {{0x30, {5, 6}}}},
      {"writing past the end extends the file with zeros between",
       ips_builder().record(0x402, {0xEE, 0xEF}).end().data,
       0x402,
       {{0x402, {0xEE, 0xEF}}}},
      {"records past the end, the later one nearer, keep the longer length",
       ips_builder().record(0x20000, {1}).record(0x500, {2, 3}).end().data,
       0x20000,
       {{0x20000, {1}}, {0x500, {2, 3}}}},
      {"records all at offset 0 succeed with 0",
       ips_builder().record(0, {0x55}).end().data,
       0,
       {{0, {0x55}}}},
      {"PATCH alone has no records", ips_builder().data, 0, {}},
      {"PATCH and the end marker", ips_builder().end().data, 0, {}},
      {"one stray byte after the records is not a record",
       ips_builder().record(0x10, {4}).raw({0x01}).data,
       0x10,
       {{0x10, {4}}}},
      {"two stray bytes after the records are not a record",
       ips_builder().raw({0x00, 0x01}).data,
       0,
       {}},
      {"EOF followed by more is the offset 0x454F46",
       ips_builder().raw({'E', 'O', 'F', 0x00, 0x01, 0x77}).end().data,
       0x454F46,
       {{0x454F46, {0x77}}}},
  };
}

TEST_F(ips_patch_test, walks_records_into_the_rom_in_both_passes) {
  for (const walk_case& c : walk_cases()) {
    SCOPED_TRACE(c.name);
    write_file(rom_, original_);
    EXPECT_EQ(apply(c.patch, false), c.result);
    EXPECT_EQ(read_file(rom_), original_) << "the dry pass changed the ROM";

    EXPECT_EQ(apply(c.patch, true), c.result);
    EXPECT_EQ(read_file(rom_), applied(original_, c.records));
  }
}

// A small deterministic generator, so a failing case can be replayed.
struct lcg {
  uint32_t state;
  uint32_t next(uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

// count records, data of 1 to 48 bytes and every tenth a run of up to 300,
// over [0, span) and a little past it.
std::vector<placed> random_records(size_t count, uint32_t span, uint32_t seed) {
  lcg random{seed};
  std::vector<placed> records;
  for (size_t i = 0; i < count; ++i) {
    uint32_t offset = random.next(span + span / 8);
    if (i % 10 == 9) {
      records.push_back(
          {offset, bytes(random.next(301), static_cast<unsigned char>(i))});
    } else {
      records.push_back({offset, counting(1 + random.next(48), seed + i)});
    }
  }
  return records;
}

// The records as a patch; content of one repeated byte, or none, as a run.
bytes patch_of(const std::vector<placed>& records) {
  ips_builder patch;
  for (const placed& r : records) {
    bool even = std::all_of(r.content.begin(), r.content.end(),
                            [&](unsigned char b) { return b == r.content[0]; });
    if (even)
      patch.run(r.offset, static_cast<uint16_t>(r.content.size()),
                r.content.empty() ? 0 : r.content[0]);
    else
      patch.record(r.offset, r.content);
  }
  return patch.end().data;
}

int32_t largest_offset(const std::vector<placed>& records) {
  int32_t largest = 0;
  for (const placed& r : records)
    largest = std::max(largest, static_cast<int32_t>(r.offset));
  return largest;
}

TEST_F(ips_patch_test, many_records_come_out_as_applied_one_after_another) {
  const std::vector<placed> records = random_records(20000, 0x600, 7);
  const bytes patch = patch_of(records);
  EXPECT_EQ(apply(patch, false), largest_offset(records));
  EXPECT_EQ(read_file(rom_), original_);
  EXPECT_EQ(apply(patch, true), largest_offset(records));
  EXPECT_EQ(read_file(rom_), applied(original_, records));
}

// The walk over a patch and a ROM held in memory, through its two seams.
struct memory_walk {
  explicit memory_walk(bytes content) : rom(std::move(content)) {}

  bytes rom;
  std::vector<std::pair<uint64_t, size_t>> writes;            // offset, count
  size_t read_error_at = std::numeric_limits<size_t>::max();  // in the patch
  bool rom_reads_fail = false;
  bool rom_writes_fail = false;

  int32_t run(const bytes& patch, bool write) {
    size_t handed = 0;
    const patch_refill refill = [&](unsigned char* into,
                                    size_t count) -> int64_t {
      if (handed == read_error_at) return -1;
      size_t now =
          std::min({count, patch.size() - handed, read_error_at - handed});
      std::memcpy(into, patch.data() + handed, now);
      handed += now;
      return static_cast<int64_t>(now);
    };
    const rom_access access{
        [&](uint64_t offset, unsigned char* into, size_t count) -> int64_t {
          if (rom_reads_fail) return -1;
          if (offset >= rom.size()) return 0;
          size_t now = std::min<size_t>(count, rom.size() - offset);
          std::memcpy(into, rom.data() + offset, now);
          return static_cast<int64_t>(now);
        },
        [&](uint64_t offset, const unsigned char* from, size_t count) {
          writes.push_back({offset, count});
          if (rom_writes_fail) return false;
          if (rom.size() < offset + count) rom.resize(offset + count, 0);
          std::memcpy(rom.data() + offset, from, count);
          return true;
        }};
    return walk_ips_patch(refill, write ? &access : nullptr);
  }
};

TEST(ips_walk_in_memory, writes_back_in_a_few_writes_however_many_records) {
  // The same stretch changed by 1,000 records and by 20,000: the write pass
  // makes the same few writes, each inside the stretch.
  size_t write_counts[2];
  int i = 0;
  for (size_t count : {1000, 20000}) {
    SCOPED_TRACE(count);
    std::vector<placed> records = random_records(count, 0x40000, 11);
    // Both reach the same first and last byte.
    records.push_back({0, {1}});
    records.push_back({0x50000, {2}});
    memory_walk walk{patterned(0x30000)};
    ASSERT_EQ(walk.run(patch_of(records), true), largest_offset(records));
    EXPECT_EQ(walk.rom, applied(patterned(0x30000), records));
    for (const auto& [offset, size] : walk.writes)
      EXPECT_LE(offset + size, 0x50001u);
    write_counts[i++] = walk.writes.size();
  }
  EXPECT_EQ(write_counts[0], write_counts[1]);
  EXPECT_LT(write_counts[1], 20u) << "a few writes, not one per record";
}

TEST(ips_walk_in_memory, the_dry_pass_and_a_cut_patch_write_nothing) {
  const bytes whole = ips_builder().record(0x10, {1, 2}).run(0x20, 4, 3).data;
  bytes cut = whole;
  cut.insert(cut.end(), {0x00, 0x00, 0x30, 0x00, 0x05, 1, 2});
  memory_walk walk{patterned(0x100)};
  EXPECT_EQ(walk.run(whole, false), 0x20);
  EXPECT_EQ(walk.run(cut, true), TRUNCATED_PATCH);
  EXPECT_TRUE(walk.writes.empty());
  EXPECT_EQ(walk.rom, patterned(0x100));
}

TEST(ips_walk_in_memory, a_read_error_anywhere_in_the_patch_is_reported) {
  const bytes patch = ips_builder()
                          .record(0x10, {1, 2, 3})
                          .run(0x20, 2, 9)
                          .record(0x30, {4})
                          .end()
                          .data;
  // At every byte, the header's included: the error, never a shorter walk.
  for (size_t at = 0; at < patch.size(); ++at) {
    SCOPED_TRACE(at);
    for (bool write : {false, true}) {
      memory_walk walk{patterned(0x100)};
      walk.read_error_at = at;
      EXPECT_EQ(walk.run(patch, write), PATCH_OPEN_FAILED);
      EXPECT_TRUE(walk.writes.empty());
    }
  }
}

TEST(ips_walk_in_memory, a_failed_read_or_write_of_the_rom_is_a_write_failure) {
  const bytes patch = ips_builder().record(0x10, {1}).run(0x90000, 3, 2).data;
  memory_walk reads_fail{patterned(0x100)};
  reads_fail.rom_reads_fail = true;
  EXPECT_EQ(reads_fail.run(patch, true), ROM_WRITE_FAILED);
  EXPECT_TRUE(reads_fail.writes.empty());
  EXPECT_EQ(reads_fail.run(patch, false), 0x90000) << "the dry pass reads none";

  memory_walk writes_fail{patterned(0x100)};
  writes_fail.rom_writes_fail = true;
  EXPECT_EQ(writes_fail.run(patch, true), ROM_WRITE_FAILED);
  EXPECT_EQ(writes_fail.writes.size(), 1u) << "no writes after a failed one";
}

// Adds data records at offset until the patch is length bytes long, and
// returns them. The gap must be 0 or room for a record of at least one byte.
std::vector<placed> fill_to(ips_builder& patch, size_t length,
                            uint32_t offset) {
  constexpr size_t RECORD_HEAD = 5, LARGEST_DATA = 0xFFFF;
  std::vector<placed> added;
  while (patch.data.size() < length) {
    size_t gap = length - patch.data.size();
    size_t data = std::min(gap - RECORD_HEAD, LARGEST_DATA);
    // Leave no gap too small for a record of its own.
    size_t left = gap - RECORD_HEAD - data;
    if (left > 0 && left <= RECORD_HEAD) data -= RECORD_HEAD + 1;
    added.push_back({offset, bytes(data, 0x11)});
    patch.record(offset, added.back().content);
  }
  return added;
}

// The first edge of the reader's block at or after the patch's end plus
// ahead that records can fill up to.
size_t next_edge(const ips_builder& patch, size_t ahead) {
  size_t edge = PATCH_BLOCK_SIZE;
  for (;; edge += PATCH_BLOCK_SIZE) {
    if (edge < patch.data.size() + ahead) continue;
    size_t gap = edge - ahead - patch.data.size();
    if (gap == 0 || gap > 5) return edge;
  }
}

TEST_F(ips_patch_test, an_eof_offset_that_ends_a_block_is_still_read_whole) {
  // The offset bytes "EOF" end exactly where the reader's block ends; looking
  // past them for the end of the file must not change the offset read.
  ips_builder patch;
  const size_t edge = next_edge(patch, 3);
  fill_to(patch, edge - 3, 0x20);
  patch.raw({'E', 'O', 'F', 0x00, 0x01, 0x77});
  // More than a block of records after it, all at smaller offsets.
  fill_to(patch, patch.data.size() + PATCH_BLOCK_SIZE + 0x1000, 0x30);
  patch.end();
  ASSERT_EQ(
      std::string(patch.data.begin() + edge - 3, patch.data.begin() + edge),
      "EOF");
  EXPECT_EQ(apply(patch.data, false), 0x454F46);
  EXPECT_EQ(apply(patch.data, true), 0x454F46);
  bytes rom = read_file(rom_);
  ASSERT_EQ(rom.size(), 0x454F47u);
  EXPECT_EQ(rom[0x454F46], 0x77);
}

TEST_F(ips_patch_test, every_field_is_read_right_across_the_block_edge) {
  struct field_case {
    const char* field;
    bytes record;     // the record that holds the field
    size_t position;  // where the field starts in it
    size_t width;     // the field's bytes
    int32_t result;   // with the filler at 0x20 before it and 0x30 after
    placed expected;  // what the record puts into the ROM
  };
  const field_case cases[] = {
      {"offset",
       ips_builder().record(0x0102F3, {7, 8}).data,
       5,
       3,
       0x0102F3,
       {0x0102F3, {7, 8}}},
      {"offset EOF",
       ips_builder().raw({'E', 'O', 'F', 0, 1, 0x66}).data,
       5,
       3,
       0x454F46,
       {0x454F46, {0x66}}},
      {"size",
       ips_builder().record(0x100, counting(0x0103)).data,
       8,
       2,
       0x100,
       {0x100, counting(0x0103)}},
      {"data",
       ips_builder().record(0x100, counting(10)).data,
       10,
       10,
       0x100,
       {0x100, counting(10)}},
      {"run length",
       ips_builder().run(0x100, 0x0102, 0xA5).data,
       10,
       2,
       0x100,
       {0x100, bytes(0x0102, 0xA5)}},
      {"run value",
       ips_builder().run(0x100, 0x0102, 0xA5).data,
       12,
       1,
       0x100,
       {0x100, bytes(0x0102, 0xA5)}},
  };
  for (const field_case& c : cases) {
    // The edge before the field, inside it at every byte, and after it.
    for (size_t into = 0; into <= c.width; ++into) {
      SCOPED_TRACE(std::string(c.field) + ", edge after its byte " +
                   std::to_string(into));
      const size_t ahead = c.position - 5 + into;  // the record's "PATCH"
      ips_builder patch;
      const size_t edge = next_edge(patch, ahead);
      std::vector<placed> records = fill_to(patch, edge - ahead, 0x20);
      patch.raw(bytes(c.record.begin() + 5, c.record.end()));
      ASSERT_EQ(patch.data.size() - c.record.size() + c.position + into, edge);
      patch.record(0x30, {0x44}).end();
      records.push_back(c.expected);
      records.push_back({0x30, {0x44}});

      write_file(rom_, original_);
      EXPECT_EQ(apply(patch.data, false), c.result);
      EXPECT_EQ(apply(patch.data, true), c.result);
      EXPECT_TRUE(read_file(rom_) == applied(original_, records));
    }
  }
}

TEST_F(ips_patch_test, cut_records_are_refused_and_never_written) {
  const bytes good = ips_builder().record(0x10, {1, 2}).data;
  struct cut_case {
    const char* name;
    bytes tail;
  };
  const cut_case cases[] = {
      {"size field missing", {0x00, 0x01, 0x00}},
      {"half a size field", {0x00, 0x01, 0x00, 0x00}},
      {"data shorter than its size", {0x00, 0x01, 0x00, 0x00, 0x04, 9, 9, 9}},
      {"run length missing", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {"run value missing", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03}},
      {"end marker and one stray byte", {'E', 'O', 'F', 0x00}},
      {"end marker and two stray bytes", {'E', 'O', 'F', 0x00, 0x00}},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.name);
    bytes patch = good;
    patch.insert(patch.end(), c.tail.begin(), c.tail.end());
    write_file(rom_, original_);
    EXPECT_EQ(apply(patch, false), TRUNCATED_PATCH);
    EXPECT_EQ(read_file(rom_), original_);
    // Should the patch be cut after the dry pass, the write pass still finds
    // out before its first write: not even the whole records are written.
    EXPECT_EQ(apply(patch, true), TRUNCATED_PATCH);
    EXPECT_EQ(read_file(rom_), original_);
  }
}

TEST_F(ips_patch_test, failures_come_in_order_and_touch_nothing) {
  const bytes valid = ips_builder().record(0x10, {1}).end().data;
  write_file(patch_, valid);
  const std::string missing = path("missing");
  EXPECT_EQ(apply_ips_patch(rom_, missing, true), PATCH_OPEN_FAILED);
  EXPECT_EQ(apply_ips_patch(missing, missing, true), PATCH_OPEN_FAILED)
      << "the patch is reported before the ROM";
  EXPECT_EQ(apply_ips_patch(missing, patch_, false), ROM_OPEN_FAILED);
  EXPECT_FALSE(file_exists(missing)) << "the ROM must not be created";

  const bytes bad_headers[] = {
      {'P', 'A', 'T', 'C', 'X', 0, 0, 0x10, 0, 1, 1},
      {'P', 'A', 'T', 'C'},
      {},
      {'p', 'a', 't', 'c', 'h'},
  };
  for (const bytes& header : bad_headers) {
    EXPECT_EQ(apply(header, true), BAD_PATCH_HEADER);
    EXPECT_EQ(read_file(rom_), original_);
  }
}

TEST_F(ips_patch_test, only_regular_files_are_opened) {
  // A folder or a device is refused before anything is read: reading a
  // folder fails, and /dev/full would take any write without a file to show.
  write_file(patch_, ips_builder().record(0x10, {1, 2, 3}).end().data);
  EXPECT_EQ(apply_ips_patch(rom_, folder_, false), PATCH_OPEN_FAILED);
  EXPECT_EQ(apply_ips_patch(folder_, patch_, true), ROM_OPEN_FAILED);
  EXPECT_EQ(apply_ips_patch("/dev/full", patch_, true), ROM_OPEN_FAILED);
  EXPECT_EQ(read_file(rom_), original_);
}

TEST_F(ips_patch_test, a_write_the_disk_refuses_fails_the_write_pass) {
  // The child may write no file past 0x800 bytes, as on a full disk.
  write_file(patch_,
             ips_builder().record(0x10, {1}).record(0x900, {2, 3}).end().data);
  child_setup full_disk;
  full_disk.file_size_limit = 0x800;
  child_result child = run_in_child(full_disk, [&](std::vector<std::string>&) {
    return apply_ips_patch(rom_, patch_, true) == ROM_WRITE_FAILED ? 0 : 1;
  });
  ASSERT_EQ(child.setup_error, "");
  EXPECT_EQ(child.status, 0) << "the write pass did not report the failure";
}

TEST(bytes_to_int, reads_big_endian_through_hex_text) {
  const unsigned char one_zero[] = {0x01, 0x00};
  const unsigned char eof[] = {0x45, 0x4F, 0x46};
  const unsigned char all_ones[] = {0xFF, 0xFF, 0xFF};
  const unsigned char mixed[] = {0x00, 0x1A, 0xFF};
  const unsigned char too_big[] = {0x80, 0x00, 0x00, 0x00};
  EXPECT_EQ(bytes_to_int(one_zero, 2), 256);
  EXPECT_EQ(bytes_to_int(eof, 3), 0x454F46);
  EXPECT_EQ(bytes_to_int(all_ones, 3), (1 << 24) - 1);
  EXPECT_EQ(bytes_to_int(mixed, 3), 0x1AFF);
  EXPECT_EQ(bytes_to_int(mixed, 0), 0);
  EXPECT_EQ(bytes_to_int(too_big, 4), 0);
}

TEST(from_string, keeps_the_value_on_failure) {
  int32_t value = 42;
  EXPECT_TRUE(from_string(value, "1AFF", 16));
  EXPECT_EQ(value, 0x1AFF);
  value = 42;
  EXPECT_FALSE(from_string(value, "", 16));
  EXPECT_FALSE(from_string(value, "zz", 16));
  EXPECT_FALSE(from_string(value, "FFFFFFFF", 16));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(from_string(value, "17", 8));
  EXPECT_EQ(value, 15);
}

}  // namespace

// The patch in memory: the study of the whole patch, then the records
// applied to the ROM's image.
namespace {

struct study_case {
  const char* name;
  bytes patch;
  uint32_t records;
  uint64_t bytes_written;
  uint64_t last_written;  // ~0: writes nothing
  std::vector<model_record> applied_records;
};

constexpr uint64_t WRITES_NOTHING = ~uint64_t{0};

std::vector<study_case> study_cases() {
  return {
      {"data record",
       ips_builder().record(0x10, {1, 2, 3}).end().data,
       1,
       3,
       0x12,
       {{0x10, {1, 2, 3}}}},
      {"run record",
       ips_builder().run(0x200, 0x123, 0xAA).end().data,
       1,
       0x123,
       0x322,
       {{0x200, bytes(0x123, 0xAA)}}},
      {"a run of length zero writes nothing, even past the end",
       ips_builder().record(0x10, {9}).run(0x900000, 0, 1).end().data,
       2,
       1,
       0x10,
       {{0x10, {9}}}},
      {"the last written byte, not the largest offset",
       ips_builder()
           .record(0x3F0, fixture_bytes(0x40))
           .record(0x400, {2})
           .record(0x20, {3})
           .end()
           .data,
       3,
       0x42,
       0x42F,
       {{0x3F0, fixture_bytes(0x40)}, {0x400, {2}}, {0x20, {3}}}},
      {"later records win where they overlap",
       ips_builder()
           .record(0x70, fixture_bytes(8))
           .run(0x72, 4, 0xEE)
           .record(0x75, {0x99})
           .end()
           .data,
       3,
       13,
       0x77,
       {{0x70, fixture_bytes(8)}, {0x72, bytes(4, 0xEE)}, {0x75, {0x99}}}},
      {"the largest record at the largest offset",
       ips_builder().record(0xFFFFFF, fixture_bytes(0xFFFF)).end().data,
       1,
       0xFFFF,
       0xFFFFFF + 0xFFFE,
       {{0xFFFFFF, fixture_bytes(0xFFFF)}}},
      {"past the ROM's end, with zeros between",
       ips_builder().record(0x20000, {1}).record(0x500, {2, 3}).end().data,
       2,
       3,
       0x20000,
       {{0x20000, {1}}, {0x500, {2, 3}}}},
      {"PATCHEOF writes nothing",
       ips_builder().end().data,
       0,
       0,
       WRITES_NOTHING,
       {}},
      {"EOF followed by more is a record at 0x454F46",
       ips_builder().raw({'E', 'O', 'F', 0x00, 0x01, 0x77}).end().data,
       1,
       1,
       0x454F46,
       {{0x454F46, {0x77}}}},
  };
}

TEST(ips_study, reads_every_record_and_applies_them_in_order) {
  const bytes original = fixture_bytes(0x400, 1);
  for (const study_case& c : study_cases()) {
    SCOPED_TRACE(c.name);
    ips_study study;
    ASSERT_EQ(study_ips_patch(c.patch.data(), c.patch.size(), study), IPS_OK);
    EXPECT_EQ(study.records, c.records);
    EXPECT_EQ(study.bytes_written, c.bytes_written);
    EXPECT_EQ(study.writes_anything, c.last_written != WRITES_NOTHING);
    if (study.writes_anything) {
      EXPECT_EQ(study.last_written, c.last_written);
    }

    bytes image = original;
    ASSERT_TRUE(apply_ips_patch(c.patch.data(), c.patch.size(), image));
    bytes expected = original;
    model_apply_records(expected, c.applied_records);
    EXPECT_TRUE(image == expected);
  }
}

TEST(ips_study, tells_which_internal_header_a_patch_writes) {
  const struct {
    const char* name;
    bytes patch;
    bool headered, unheadered;
  } cases[] = {
      {"neither",
       ips_builder().record(0xFFBF, {1}).record(0xFFE0, {1}).end().data, false,
       false},
      {"first byte without a header",
       ips_builder().record(0xFFC0, {1}).end().data, false, true},
      {"last byte without a header", ips_builder().run(0xFFDF, 1, 0).end().data,
       false, true},
      {"ending on the first byte",
       ips_builder().record(0xFFB0, fixture_bytes(0x11)).end().data, false,
       true},
      {"first byte behind a header",
       ips_builder().record(0x101C0, {1}).end().data, true, false},
      {"last byte behind a header",
       ips_builder().record(0x101DF, {1, 2}).end().data, true, false},
      {"just past it behind a header",
       ips_builder().record(0x101E0, {1}).end().data, false, false},
      {"both",
       ips_builder().record(0xFFD5, {1}).record(0x101D5, {1}).end().data, true,
       true},
      {"one record over both", ips_builder().run(0xFF00, 0x400, 7).end().data,
       true, true},
      {"a run of zero length touches nothing",
       ips_builder().run(0xFFC0, 0, 7).end().data, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ips_study study;
    ASSERT_EQ(study_ips_patch(c.patch.data(), c.patch.size(), study), IPS_OK);
    EXPECT_EQ(study.writes_internal_header_headered, c.headered);
    EXPECT_EQ(study.writes_internal_header_unheadered, c.unheadered);
  }
}

TEST(ips_study, refuses_a_patch_that_is_not_whole) {
  const struct {
    const char* name;
    bytes patch;
    int32_t result;
  } cases[] = {
      {"empty", {}, BAD_PATCH_HEADER},
      {"PATC", {'P', 'A', 'T', 'C'}, BAD_PATCH_HEADER},
      {"patch in lower case",
       {'p', 'a', 't', 'c', 'h', 'E', 'O', 'F'},
       BAD_PATCH_HEADER},
      {"PATCH alone", ips_builder().data, MISSING_END_MARKER},
      {"records without the marker", ips_builder().record(0x30, {5, 6}).data,
       MISSING_END_MARKER},
      {"one stray byte", ips_builder().record(0x10, {4}).raw({'E'}).data,
       MISSING_END_MARKER},
      {"two stray bytes", ips_builder().record(0x10, {4}).raw({'E', 'O'}).data,
       MISSING_END_MARKER},
      {"EOF then one byte", ips_builder().raw({'E', 'O', 'F', 0}).data,
       TRUNCATED_PATCH},
      {"EOF then two bytes", ips_builder().raw({'E', 'O', 'F', 0, 1}).data,
       TRUNCATED_PATCH},
      {"EOF twice", ips_builder().end().end().data, TRUNCATED_PATCH},
      {"a size cut short", ips_builder().raw({0, 0, 0x10, 0}).data,
       TRUNCATED_PATCH},
      {"data cut short", ips_builder().raw({0, 0, 0x10, 0, 3, 1, 2}).data,
       TRUNCATED_PATCH},
      {"a run's length cut short",
       ips_builder().raw({0, 0, 0x10, 0, 0, 1}).data, TRUNCATED_PATCH},
      {"a run's value missing",
       ips_builder().raw({0, 0, 0x10, 0, 0, 0, 1}).data, TRUNCATED_PATCH},
      {"a record whose data holds the marker's bytes at the end",
       ips_builder().raw({0, 0, 0x10, 0, 4, 'E', 'O', 'F'}).data,
       TRUNCATED_PATCH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ips_study study;
    study.records = 77;  // a refused patch leaves the study as it was
    EXPECT_EQ(study_ips_patch(c.patch.data(), c.patch.size(), study), c.result);
    EXPECT_EQ(study.records, 77u);
  }
}

// An unfinished download looks like the patch cut at any length: only the
// whole patch is accepted.
TEST(ips_study, a_patch_cut_at_any_length_is_refused) {
  ips_builder builder;
  for (uint32_t i = 0; i < 50; ++i) {
    if (i % 5 == 4)
      builder.run(0x1000 + i * 0x40, static_cast<uint16_t>(i + 1),
                  static_cast<unsigned char>(i));
    else
      builder.record(0x1000 + i * 0x40, fixture_bytes(1 + i % 7, i));
  }
  const bytes whole = builder.end().data;
  for (size_t length = 0; length < whole.size(); ++length) {
    ips_study study;
    int32_t result = study_ips_patch(whole.data(), length, study);
    EXPECT_LT(result, 0) << "cut at " << length << " of " << whole.size();
  }
  ips_study study;
  ASSERT_EQ(study_ips_patch(whole.data(), whole.size(), study), IPS_OK);
  EXPECT_EQ(study.records, 50u);
}

}  // namespace
