#include "engine/rom_expand.h"

#include <sys/stat.h>

#include "test_files.h"

namespace {

using rom_expand_test = temp_folder_test;

bytes expected_filler(size_t from, size_t to) {
  bytes filler;
  for (size_t f = from; f < to; ++f)
    filler.push_back(expansion_filler_byte(static_cast<uint32_t>(f)));
  return filler;
}

bytes slice(const bytes& content, size_t from, size_t count) {
  return bytes(content.begin() + from, content.begin() + from + count);
}

TEST(expansion_filler, marks_page_ends_up_to_4mib_of_rom_data) {
  const struct {
    uint32_t offset;
    unsigned char byte;
  } cases[] = {
      {0x0, 0x00},      {0xFF, 0x02},     {0x100, 0x00},      {0x2FF, 0x02},
      {0x300200, 0x00}, {0x3002FF, 0x02}, {0x4001FF, 0x02},   {0x4002EE, 0x00},
      {0x4002FF, 0x00}, {0x5FFFFF, 0x00}, {0xFFFFFFFF, 0x00},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expansion_filler_byte(c.offset), c.byte) << std::hex << c.offset;
}

TEST_F(rom_expand_test, grows_3mib_to_4mib_with_filler) {
  const std::string rom = path("game.smc");
  const bytes original = patterned(0x300200);
  write_file(rom, original);
  ASSERT_EQ(expand_rom(rom, 0x400200 - 0x300200, false), EXPAND_DONE);
  bytes grown = read_file(rom);
  ASSERT_EQ(grown.size(), 0x400200u);
  EXPECT_EQ(slice(grown, 0, 0x300200), original);
  EXPECT_EQ(slice(grown, 0x300200, 0x100000),
            expected_filler(0x300200, 0x400200));
  EXPECT_EQ(grown[0x300200], 0x00);
  EXPECT_EQ(grown[0x300200 + 0xFF], 0x02);
  EXPECT_EQ(grown[0x400200 - 1], 0x02);
}

TEST_F(rom_expand_test, grows_to_6mib_with_the_exhirom_header_and_mirror) {
  for (uint32_t start : {0x300200u, 0x400200u}) {
    SCOPED_TRACE(start);
    const std::string rom = path("game.smc");
    const bytes original = patterned(start);
    write_file(rom, original);
    ASSERT_EQ(expand_rom(rom, 0x600200 - start, true), EXPAND_DONE);
    bytes grown = read_file(rom);
    ASSERT_EQ(grown.size(), 0x600200u);

    bytes expected = original;
    bytes filler = expected_filler(start, 0x600200);
    expected.insert(expected.end(), filler.begin(), filler.end());
    expected[0x101D5] = 0x25;
    expected[0x101D6] = 0x02;
    expected[0x101D7] = 0x0D;
    std::copy_n(expected.begin() + 0x8200, 0x8000, expected.begin() + 0x408200);
    EXPECT_TRUE(grown == expected);
    EXPECT_EQ(slice(grown, 0x101D5, 3), bytes({0x25, 0x02, 0x0D}));
    EXPECT_EQ(slice(grown, 0x408200, 0x8000), slice(grown, 0x8200, 0x8000));
    EXPECT_EQ(grown[0x400200 + 0xFF], 0x00);
  }
}

TEST_F(rom_expand_test, nothing_added_still_applies_the_exhirom_layout) {
  const std::string rom = path("game.smc");
  write_file(rom, patterned(0x600200));
  ASSERT_EQ(expand_rom(rom, 0, false), EXPAND_DONE);
  EXPECT_EQ(read_file(rom), patterned(0x600200));
  ASSERT_EQ(expand_rom(rom, 0, true), EXPAND_DONE);
  bytes changed = read_file(rom);
  ASSERT_EQ(changed.size(), 0x600200u);
  EXPECT_EQ(slice(changed, 0x101D5, 3), bytes({0x25, 0x02, 0x0D}));
  EXPECT_EQ(slice(changed, 0x408200, 0x8000), slice(changed, 0x8200, 0x8000));
}

TEST_F(rom_expand_test, a_rom_too_short_for_the_mirror_gets_the_header_only) {
  const std::string rom = path("short.smc");
  write_file(rom, patterned(0x9000));
  ASSERT_EQ(expand_rom(rom, 0, true), EXPAND_DONE);
  bytes changed = read_file(rom);
  // The header bytes lie past the end, so writing them extends the file.
  ASSERT_EQ(changed.size(), 0x101D8u);
  EXPECT_EQ(slice(changed, 0, 0x9000), patterned(0x9000));
  EXPECT_EQ(slice(changed, 0x101D5, 3), bytes({0x25, 0x02, 0x0D}));
}

TEST_F(rom_expand_test, refuses_counts_over_the_limit) {
  const std::string rom = path("game.smc");
  write_file(rom, patterned(0x500000));
  EXPECT_EQ(expand_rom(rom, 0x600200 + 1, true), EXPAND_REFUSED);
  // What a caller hands in for a ROM already longer than the target.
  EXPECT_EQ(expand_rom(rom, static_cast<uint32_t>(0x400200 - 0x500000), false),
            EXPAND_REFUSED);
  EXPECT_EQ(read_file(rom), patterned(0x500000));
  EXPECT_EQ(expand_rom(path("absent"), 0xFFFFFFFF, false), EXPAND_REFUSED);
  EXPECT_FALSE(file_exists(path("absent")));
}

TEST_F(rom_expand_test, an_absent_rom_is_created_from_filler) {
  const std::string rom = path("new.smc");
  ASSERT_EQ(expand_rom(rom, 0x600200, false), EXPAND_DONE);
  EXPECT_EQ(read_file(rom), expected_filler(0, 0x600200));
}

TEST_F(rom_expand_test, a_read_only_rom_is_not_expanded) {
  const std::string rom = path("game.smc");
  write_file(rom, patterned(0x1000));
  chmod(rom.c_str(), 0444);
  chmod(folder_.c_str(), 0755);
  int status = run_unprivileged([&] {
    if (can_open_for_writing(rom)) return 2;  // the test would prove nothing
    return expand_rom(rom, 0x100, true) == EXPAND_FAILED ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "2: the ROM was writable after all";
  EXPECT_EQ(read_file(rom), patterned(0x1000));
}

TEST_F(rom_expand_test, a_rom_that_cannot_be_reopened_for_its_header_fails) {
  // Write-only: the append works, reopening to read and write does not.
  const std::string rom = path("game.smc");
  write_file(rom, patterned(0x1000));
  chmod(rom.c_str(), 0222);
  chmod(folder_.c_str(), 0755);
  int status = run_unprivileged([&] {
    if (std::fopen(rom.c_str(), "r+b")) return 2;  // would prove nothing
    return expand_rom(rom, 0x100, true) == EXPAND_FAILED ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "2: the ROM was readable after all";
  EXPECT_EQ(read_file(rom).size(), 0x1100u);
}

TEST_F(rom_expand_test, a_failed_append_is_reported) {
  // Every write to /dev/full fails with "no space left", as on a full disk.
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(expand_rom("/dev/full", 0x100000, false), EXPAND_FAILED);
  EXPECT_EQ(expand_rom("/dev/full", 1, false), EXPAND_FAILED);
}

}  // namespace
