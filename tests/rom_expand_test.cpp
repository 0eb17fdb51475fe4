/*
 * Checks growing a ROM with filler, giving it the ExHiROM layout and putting a blank copier header
 * before it. The usual course is to write a patterned ROM, make one call, read the file back and
 * compare it whole with an expected image, with a few bytes checked by offset as well. Offsets
 * into the data are written as header + offset, since a ROM may start with 0x200 bytes that are
 * not data. Failures are brought about by a file size limit, permissions or a dangling link,
 * mostly in a child process whose result comes back as text or a status.
 */
#include "engine/rom_expand.h"

#include <sys/stat.h>

#include "tests/test_files.h"

namespace {

using rom_expand_test = temp_folder_test;

// from + count must not pass the end of content: nothing here checks it, so a file that may be
// short needs its size asserted first.
bytes slice(const bytes& content, size_t from, size_t count) {
  return bytes(content.begin() + from, content.begin() + from + count);
}

// Runs call in a forked child whose writes fail past limit bytes of a file,
// as on a full disk. Returns its result as text, or a note when it did not
// return.
std::string with_file_size_limit(rlim_t limit,
                                 const std::function<int()>& call) {
  // The limit holds in the child alone, so the test can go on writing its own files of full size.
  child_setup setup;
  setup.file_size_limit = limit;
  return result_in_child(setup, call);
}

TEST(expansion_filler, marks_page_ends_up_to_4mib_of_rom_data) {
  // Offsets count from the start of the file, header included. 0x02 is due where the low byte is
  // 0xFF and the offset lies below header_size + 0x400000: 0x4001FF behind a 0x200 header is data
  // offset 0x3FFFFF, the last such place, while 0x4002FF is 0x4000FF and gets zero.
  const struct {
    uint32_t offset;
    uint32_t header_size;
    unsigned char byte;
  } cases[] = {
      {0x0, 0x200, 0x00},        {0xFF, 0x200, 0x02},
      {0x100, 0x200, 0x00},      {0x2FF, 0x200, 0x02},
      {0x300200, 0x200, 0x00},   {0x3002FF, 0x200, 0x02},
      {0x4001FF, 0x200, 0x02},   {0x4002EE, 0x200, 0x00},
      {0x4002FF, 0x200, 0x00},   {0x5FFFFF, 0x200, 0x00},
      {0xFFFFFFFF, 0x200, 0x00}, {0x0, 0, 0x00},
      {0xFF, 0, 0x02},           {0x1FF, 0, 0x02},
      {0x300000, 0, 0x00},       {0x3000FF, 0, 0x02},
      {0x3FFFFF, 0, 0x02},       {0x4000EE, 0, 0x00},
      {0x4000FF, 0, 0x00},       {0xFFFFFFFF, 0, 0x00},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expansion_filler_byte(c.offset, c.header_size), c.byte)
        << std::hex << c.offset << " behind a header of " << c.header_size;
}

TEST_F(rom_expand_test, grows_3mib_to_4mib_with_filler) {
  for (size_t header : {size_t{0x200}, size_t{0}}) {
    SCOPED_TRACE(header);
    const std::string rom = path("game.smc");
    const bytes original = patterned(header + 0x300000);
    write_file(rom, original);
    ASSERT_EQ(expand_rom(rom, 0x100000, false, header), EXPAND_DONE);
    const bytes grown = read_file(rom);
    ASSERT_EQ(grown.size(), header + 0x400000);
    EXPECT_TRUE(grown ==
                grown_image(original, header + 0x400000, false, header));
    // The growth starts at data offset 0x300000, a page start, so its first 0x02 comes 0xFF bytes
    // later and its last is the file's final byte.
    EXPECT_EQ(grown[header + 0x300000], 0x00);
    EXPECT_EQ(grown[header + 0x3000FE], 0x00);
    EXPECT_EQ(grown[header + 0x3000FF], 0x02);
    EXPECT_EQ(grown[header + 0x400000 - 1], 0x02);
  }
}

// Page ends are counted from the start of the ROM's data, not from where
// the ROM happened to end.
TEST_F(rom_expand_test, page_ends_do_not_follow_the_roms_old_length) {
  const struct {
    size_t header;
    size_t length;
  } cases[] = {{0x200, 0x300210}, {0, 0x300010}, {0x200, 0x3002FF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string rom = path("game.smc");
    const bytes original = patterned(c.length);
    write_file(rom, original);
    const size_t target = c.header + 0x400000;
    ASSERT_EQ(expand_rom(rom, static_cast<uint32_t>(target - c.length), false,
                         c.header),
              EXPAND_DONE);
    const bytes grown = read_file(rom);
    ASSERT_EQ(grown.size(), target);
    EXPECT_TRUE(grown == grown_image(original, target, false, c.header));
    // In the last case this is offset 0x3002FF, the very first byte added.
    EXPECT_EQ(grown[c.header + 0x3000FF], 0x02);
    EXPECT_EQ(grown[c.header + 0x3001FF], 0x02);
    // Counted from the old end this would be a page end. In the first case it is 0x300210 + 0xFF =
    // 0x30030F, whose low byte is 0x0F, so it must be zero.
    EXPECT_EQ(grown[c.length + 0xFF], 0x00);
  }
}

TEST_F(rom_expand_test, grows_to_6mib_with_the_exhirom_header_and_mirror) {
  for (size_t header : {size_t{0x200}, size_t{0}}) {
    for (size_t data : {size_t{0x300000}, size_t{0x400000}}) {
      SCOPED_TRACE(std::to_string(header) + " + " + std::to_string(data));
      const std::string rom = path("game.smc");
      const bytes original = patterned(header + data);
      write_file(rom, original);
      ASSERT_EQ(
          expand_rom(rom, static_cast<uint32_t>(0x600000 - data), true, header),
          EXPAND_DONE);
      const bytes grown = read_file(rom);
      ASSERT_EQ(grown.size(), header + 0x600000);
      EXPECT_TRUE(grown ==
                  grown_image(original, header + 0x600000, true, header));
      EXPECT_EQ(slice(grown, header + 0xFFD5, 3), bytes({0x25, 0x02, 0x0D}));
      // The copied range 0x8000 to 0xFFFF includes the three bytes at 0xFFD5, so the mirror must
      // hold them as changed, at 0x40FFD5, and not as the original ROM had them.
      EXPECT_EQ(slice(grown, header + 0x408000, 0x8000),
                slice(grown, header + 0x8000, 0x8000));
      EXPECT_EQ(grown[header + 0x4000FF], 0x00);
      EXPECT_EQ(grown[header + 0x5FFFFF], 0x00);
    }
  }
}

TEST_F(rom_expand_test, nothing_added_still_applies_the_exhirom_layout) {
  const std::string rom = path("game.smc");
  write_file(rom, patterned(0x600200));
  // The first call shows that adding nothing without the layout changes nothing, so the
  // differences after the second come from the layout alone. With the header size left out, the
  // offsets are those behind a 0x200 header: 0x200 + 0xFFD5 = 0x101D5.
  ASSERT_EQ(expand_rom(rom, 0, false), EXPAND_DONE);
  EXPECT_EQ(read_file(rom), patterned(0x600200));
  ASSERT_EQ(expand_rom(rom, 0, true), EXPAND_DONE);
  bytes changed = read_file(rom);
  ASSERT_EQ(changed.size(), 0x600200u);
  EXPECT_EQ(slice(changed, 0x101D5, 3), bytes({0x25, 0x02, 0x0D}));
  EXPECT_EQ(slice(changed, 0x408200, 0x8000), slice(changed, 0x8200, 0x8000));
}

// The header bytes lie past the end of such a ROM, so writing them extends
// the file (with zeros); the block they lie in can't be read whole, so
// nothing is mirrored.
TEST_F(rom_expand_test, a_rom_too_short_for_the_mirror_gets_the_header_only) {
  // The three header bytes end at header + 0xFFD8, which is 0x101D8 behind a 0x200 header; adding
  // 0x100 bytes to 0x9000 doesn't reach that far, so the length is the same. The last ROM already
  // holds those bytes but stops one short of 0x10200, the end of the block to mirror, so it keeps
  // its length.
  const struct {
    size_t header;
    size_t length;
    uint32_t added;
    size_t grown_length;
  } cases[] = {
      {0x200, 0x9000, 0, 0x101D8},
      {0, 0x9000, 0, 0xFFD8},
      {0x200, 0x9000, 0x100, 0x101D8},
      {0x200, 0x101FF, 0, 0x101FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " + " + std::to_string(c.added));
    const std::string rom = path("short.smc");
    const bytes original = patterned(c.length);
    write_file(rom, original);
    ASSERT_EQ(expand_rom(rom, c.added, true, c.header), EXPAND_DONE);
    const bytes changed = read_file(rom);
    ASSERT_EQ(changed.size(), c.grown_length);
    EXPECT_TRUE(changed ==
                grown_image(original, c.length + c.added, true, c.header));
    EXPECT_EQ(slice(changed, c.header + 0xFFD5, 3), bytes({0x25, 0x02, 0x0D}));
  }
}

TEST_F(rom_expand_test, refuses_counts_over_the_limit) {
  const std::string rom = path("game.smc");
  write_file(rom, patterned(0x500000));
  // One call may add at most 0x600200 bytes, the count the next test uses. The second count below
  // is negative and wraps to 0xFFF00200 as a uint32_t, which the same limit catches.
  EXPECT_EQ(expand_rom(rom, 0x600200 + 1, true), EXPAND_REFUSED);
  // What a caller hands in for a ROM already longer than the target.
  EXPECT_EQ(expand_rom(rom, static_cast<uint32_t>(0x400200 - 0x500000), false),
            EXPAND_REFUSED);
  EXPECT_EQ(read_file(rom), patterned(0x500000));
  EXPECT_EQ(expand_rom(path("absent"), 0xFFFFFFFF, false), EXPAND_REFUSED);
  EXPECT_FALSE(file_exists(path("absent")));
}

TEST_F(rom_expand_test, an_absent_rom_is_created_from_filler) {
  for (size_t header : {size_t{0x200}, size_t{0}}) {
    const std::string rom = path("new" + std::to_string(header) + ".smc");
    // With no old data the filler starts at file offset 0, so the space a header would take is
    // filled by the same rule.
    ASSERT_EQ(expand_rom(rom, 0x600200, false, header), EXPAND_DONE);
    const bytes created = read_file(rom);
    EXPECT_TRUE(created == rule_filler(0, 0x600200, header)) << header;
    EXPECT_EQ(created[0xFF], 0x02);
  }
}

TEST_F(rom_expand_test, a_dangling_link_as_the_rom_is_not_followed) {
  const std::string rom = path("game.smc");
  ASSERT_EQ(symlink(path("elsewhere").c_str(), rom.c_str()), 0);
  // An absent ROM is created, but creating it through this link would make a file at the link's
  // target, so the call must fail instead.
  EXPECT_EQ(expand_rom(rom, 0x100, false), EXPAND_FAILED);
  EXPECT_FALSE(file_exists(path("elsewhere")));
}

TEST_F(rom_expand_test, a_read_only_rom_is_not_expanded) {
  const std::string rom = path("game.smc");
  write_file(rom, patterned(0x1000));
  chmod(rom.c_str(), 0444);
  // The unprivileged user must be able to enter the folder, or the calls would fail for that
  // reason and not for the ROM's mode.
  chmod(folder_.c_str(), 0755);
  int status = run_unprivileged([&] {
    if (can_open_for_writing(rom)) return 2;  // the test would prove nothing
    return expand_rom(rom, 0x100, true) == EXPAND_FAILED &&
                   add_copier_header(rom) == HEADER_FAILED
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0) << "2: the ROM was writable after all";
  EXPECT_EQ(read_file(rom), patterned(0x1000));
}

// The growth reads the ROM for its mirror, so a ROM it can write but not
// read is left as it was rather than grown without its layout.
TEST_F(rom_expand_test, a_write_only_rom_is_not_expanded) {
  const std::string rom = path("game.smc");
  write_file(rom, patterned(0x1000));
  chmod(rom.c_str(), 0222);
  chmod(folder_.c_str(), 0755);
  int status = run_unprivileged([&] {
    // r+b needs read permission as well, so an open that succeeds means the mode didn't keep this
    // user from reading.
    if (std::fopen(rom.c_str(), "r+b")) return 2;  // would prove nothing
    return expand_rom(rom, 0x100, true) == EXPAND_FAILED ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "2: the ROM was readable after all";
  chmod(rom.c_str(), 0644);
  EXPECT_EQ(read_file(rom), patterned(0x1000));
}

TEST_F(rom_expand_test, a_failed_append_is_reported) {
  const std::string rom = path("game.smc");
  // The limits stop the growth halfway through the added bytes, before the first of them, and deep
  // inside a large growth to 0x600200.
  const struct {
    size_t length;
    uint32_t added;
    rlim_t limit;
  } cases[] = {
      {0x1000, 0x100, 0x1080},
      {0x1000, 1, 0x1000},
      {0x300200, 0x300000, 0x400000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    write_file(rom, patterned(c.length));
    EXPECT_EQ(with_file_size_limit(
                  c.limit, [&] { return expand_rom(rom, c.added, false); }),
              std::to_string(EXPAND_FAILED));
    const bytes after = read_file(rom);
    EXPECT_LE(after.size(), c.limit);
    // Some filler may stay behind after a failure, but the ROM's own bytes must all be there
    // unchanged.
    EXPECT_TRUE(slice(after, 0, c.length) == patterned(c.length));
  }
}

// A growth stopped just before the ROM reaches its target length has its
// layout already; the next growth adds the last byte and ends as a whole
// growth does.
TEST_F(rom_expand_test, a_growth_cut_short_holds_its_layout_already) {
  for (size_t header : {size_t{0x200}, size_t{0}}) {
    SCOPED_TRACE(header);
    const std::string rom = path("game.smc");
    const bytes original = patterned(header + 0x300000);
    write_file(rom, original);
    const size_t target = header + 0x600000;
    // The limit leaves room for everything but the last byte. That the layout is found in the cut
    // file shows it is written before that byte, so a ROM of the target length is never one
    // without its layout.
    EXPECT_EQ(with_file_size_limit(
                  target - 1,
                  [&] { return expand_rom(rom, 0x300000, true, header); }),
              std::to_string(EXPAND_FAILED));
    const bytes cut = read_file(rom);
    ASSERT_EQ(cut.size(), target - 1);
    EXPECT_EQ(slice(cut, header + 0xFFD5, 3), bytes({0x25, 0x02, 0x0D}));
    EXPECT_EQ(slice(cut, header + 0x408000, 0x8000),
              slice(cut, header + 0x8000, 0x8000));

    // The layout is applied a second time here, over itself, and must come out the same.
    ASSERT_EQ(expand_rom(rom, 1, true, header), EXPAND_DONE);
    EXPECT_TRUE(read_file(rom) == grown_image(original, target, true, header));
  }
}

TEST_F(rom_expand_test, a_blank_copier_header_goes_before_the_data) {
  // Up to 0x200 bytes, the data's old and new places in the file don't overlap. Beyond that they
  // do, and a plain front-to-back move in place would overwrite bytes not yet moved.
  const size_t sizes[] = {0,        1,        0x1FF,    0x200,
                          0x100001, 0x300000, 0x400000, 0x600000};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string rom = path("game.sfc");
    write_file(rom, patterned(size, 5));
    ASSERT_EQ(add_copier_header(rom), HEADER_ADDED);
    const bytes headered = read_file(rom);
    ASSERT_EQ(headered.size(), size + 0x200);
    EXPECT_EQ(slice(headered, 0, 0x200), bytes(0x200, 0x00));
    EXPECT_TRUE(slice(headered, 0x200, size) == patterned(size, 5));
  }
}

TEST_F(rom_expand_test, a_header_insert_that_fails_is_reported) {
  const std::string rom = path("game.sfc");
  write_file(rom, patterned(0x300000));
  // The headered ROM needs 0x300200 bytes, so the limit cuts it off 0x100 short. An absent ROM is
  // an error here and isn't created, unlike in expand_rom.
  EXPECT_EQ(
      with_file_size_limit(0x300100, [&] { return add_copier_header(rom); }),
      std::to_string(HEADER_FAILED));
  EXPECT_EQ(add_copier_header(path("absent")), HEADER_FAILED);
  EXPECT_FALSE(file_exists(path("absent")));
}

}  // namespace
