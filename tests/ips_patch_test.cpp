#include "engine/ips_patch.h"

#include <sys/stat.h>

#include <algorithm>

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

struct walk_case {
  const char* name;
  bytes patch;
  int32_t result;
  // The ROM after the write pass, as edits of the original: (offset, bytes).
  std::vector<std::pair<size_t, bytes>> edits;
  size_t length = 0x400;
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
      {"run of length zero counts but writes nothing",
       ips_builder().record(0x10, {9}).run(0x300, 0, 0xAA).end().data,
       0x300,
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
       {{0x40, {1, 7, 7, 1}}}},
      {"no end marker ends at the end of the file",
       ips_builder().record(0x30, {5, 6}).data,
       0x30,
       {{0x30, {5, 6}}}},
      {"writing past the end extends the file",
       ips_builder().record(0x402, {0xEE, 0xEF}).end().data,
       0x402,
       {{0x400, {0, 0, 0xEE, 0xEF}}},
       0x404},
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
       {{0x400, bytes(0x454F46 - 0x400, 0)}, {0x454F46, {0x77}}},
       0x454F47},
  };
}

TEST_F(ips_patch_test, walks_records_into_the_rom_in_both_passes) {
  for (const walk_case& c : walk_cases()) {
    SCOPED_TRACE(c.name);
    write_file(rom_, original_);
    EXPECT_EQ(apply(c.patch, false), c.result);
    EXPECT_EQ(read_file(rom_), original_) << "the dry pass changed the ROM";

    EXPECT_EQ(apply(c.patch, true), c.result);
    bytes expected = original_;
    expected.resize(c.length, 0);
    for (const auto& [offset, content] : c.edits)
      std::copy(content.begin(), content.end(), expected.begin() + offset);
    EXPECT_EQ(read_file(rom_), expected);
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

// Adds data records at offset until the patch is length bytes long. The gap
// must be 0 or room for a record of at least one byte.
void fill_to(ips_builder& patch, size_t length, uint32_t offset) {
  constexpr size_t RECORD_HEAD = 5, LARGEST_DATA = 0xFFFF;
  while (patch.data.size() < length) {
    size_t gap = length - patch.data.size();
    size_t data = std::min(gap - RECORD_HEAD, LARGEST_DATA);
    // Leave no gap too small for a record of its own.
    size_t left = gap - RECORD_HEAD - data;
    if (left > 0 && left <= RECORD_HEAD) data -= RECORD_HEAD + 1;
    patch.record(offset, bytes(data, 0x11));
  }
}

TEST_F(ips_patch_test, an_eof_offset_that_ends_a_block_is_still_read_whole) {
  // The offset bytes "EOF" end exactly where the reader's block ends; looking
  // past them for the end of the file must not change the offset read.
  constexpr size_t BLOCK = size_t{1} << 20;
  ips_builder patch;
  fill_to(patch, BLOCK - 3, 0x20);
  patch.raw({'E', 'O', 'F', 0x00, 0x01, 0x77});
  // More than a block of records after it, all at smaller offsets.
  fill_to(patch, patch.data.size() + BLOCK + 0x1000, 0x30);
  patch.end();
  ASSERT_EQ(
      std::string(patch.data.begin() + BLOCK - 3, patch.data.begin() + BLOCK),
      "EOF");
  EXPECT_EQ(apply(patch.data, false), 0x454F46);
  EXPECT_EQ(apply(patch.data, true), 0x454F46);
  bytes rom = read_file(rom_);
  ASSERT_EQ(rom.size(), 0x454F47u);
  EXPECT_EQ(rom[0x454F46], 0x77);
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

TEST_F(ips_patch_test,
       a_folder_for_a_patch_is_a_read_error_not_an_endless_walk) {
  // Opening a folder for reading works on Linux, but reading it fails with
  // an error that is not the end of the file.
  EXPECT_EQ(apply_ips_patch(rom_, folder_, false), PATCH_OPEN_FAILED);
  EXPECT_EQ(read_file(rom_), original_);
}

TEST_F(ips_patch_test, a_full_device_makes_the_write_pass_fail) {
  // Writes to /dev/full always fail with "no space left", as on a full disk.
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  write_file(patch_, ips_builder().record(0x10, {1, 2, 3}).end().data);
  EXPECT_EQ(apply_ips_patch("/dev/full", patch_, false), 0x10);
  EXPECT_EQ(apply_ips_patch("/dev/full", patch_, true), ROM_WRITE_FAILED);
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
