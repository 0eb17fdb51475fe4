// A ROM's data CRC32, header left out, and whether it is the clean game. The
// clean image is not ours to ship, so a stand-in checksum is recognised.
#include "engine/rom_recognition.h"

#include <gtest/gtest.h>

#include "engine/crc32.h"
#include "tests/rom_model.h"

namespace {

TEST(RomRecognition, KnowsTheCommonCleanDumpsChecksum) {
  EXPECT_EQ(CLEAN_EARTHBOUND_CRC32, 0xDC9BB451u);
}

TEST(RomRecognition, TellsHeaderAndCleanGameFromTheData) {
  const bytes game = fixture_bytes(MODEL_3MIB, 1);
  const uint32_t game_crc = crc32(game.data(), game.size());
  const bytes other = fixture_bytes(MODEL_3MIB, 2);
  struct expectation {
    const char* name;
    bytes rom;
    bool headered;
    uint32_t data_crc32;
    bool clean;
  };
  const bytes header_of_game = fixture_bytes(MODEL_HEADER_SIZE, 3);
  bytes headered_game = header_of_game;
  headered_game.insert(headered_game.end(), game.begin(), game.end());
  // The clean game's bytes cut short: its size decides too.
  const bytes cut_game(game.begin(), game.end() - 0x8000);
  const bytes header_only = header_of_game;
  const expectation cases[] = {
      {"clean, no header", game, false, game_crc, true},
      {"clean, with header", headered_game, true, game_crc, true},
      {"another ROM", other, false, crc32(other.data(), other.size()), false},
      {"the clean game's bytes cut short", cut_game, false,
       crc32(cut_game.data(), cut_game.size()), false},
      {"a header and nothing after it", header_only, true, 0, false},
      {"nothing at all", {}, false, 0, false},
  };
  for (const expectation& c : cases) {
    rom_recognition found = recognise_rom(c.rom.data(), c.rom.size(), game_crc);
    EXPECT_EQ(found.headered, c.headered) << c.name;
    EXPECT_EQ(found.data_crc32, c.data_crc32) << c.name;
    EXPECT_EQ(found.clean, c.clean) << c.name;
  }
}

}  // namespace
