// What the window reads of a file chosen or dropped as the ROM, before any
// run: the plan's judgement over the file's first bytes and length, and the
// ROM's line.
#include "command/chosen_rom.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/rom_model.h"
#include "tests/test_files.h"

namespace {

class ChosenRom : public temp_folder_test {};

TEST_F(ChosenRom, IsJudgedByItsFirstBytesAndLength) {
  const std::string text = "Hack v1: apply it to a clean ROM.\r\n";
  struct {
    const char* name;
    bytes content;
    rom_plausibility want;
    const char* line;
  } const cases[] = {
      {"readme.txt", bytes(text.begin(), text.end()),
       rom_plausibility::too_short, "not a ROM"},
      {"EarthBound.srm", fixture_bytes(8192, 1), rom_plausibility::too_short,
       "not a ROM"},
      {"short.smc", fixture_bytes(0x2FFFFF, 2), rom_plausibility::too_short,
       "not a ROM"},
      {"text.smc", bytes(0x300200, 'a'), rom_plausibility::text, "not a ROM"},
      {"title.png",
       joined({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
               fixture_bytes(0x300000, 3)}),
       rom_plausibility::other_kind, "not a ROM"},
      {"dump.bin", fixture_bytes(0x300000, 4), rom_plausibility::plausible,
       nullptr},
      {"game.smc", fixture_bytes(0x300200, 5), rom_plausibility::plausible,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path(c.name), c.content);
    EXPECT_EQ(rom_plausibility_of_file(path(c.name)), c.want);
    const std::string line = rom_line_of_file(path(c.name));
    if (c.line)
      EXPECT_EQ(line, c.line);
    else
      EXPECT_EQ(line.substr(0, 6), "CRC32 ");
  }
}

// Nothing to read: left to the run, which says why.
TEST_F(ChosenRom, AFileThatCantBeReadIsLeftToTheRun) {
  EXPECT_EQ(rom_plausibility_of_file(path("missing.smc")),
            rom_plausibility::plausible);
  EXPECT_EQ(rom_line_of_file(path("missing.smc")), "");
  EXPECT_EQ(rom_plausibility_of_file(folder_), rom_plausibility::plausible);
}

}  // namespace
