// What the window reads of the chosen patch before any run: the entry a zip
// gives, and what the plan finds of the patch on the chosen ROM.
#include "command/chosen_patch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/crc32.h"
#include "tests/patch_encoders.h"
#include "tests/rom_model.h"
#include "tests/test_files.h"
#include "tests/zip_encoder.h"

namespace {

class ChosenPatch : public temp_folder_test {};

std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

bytes zip_of(const std::string& name, const bytes& data) {
  zip_plan plan;
  plan.entries = {deflated_entry(name, data)};
  return zip_archive_of(plan);
}

TEST_F(ChosenPatch, SaysWhatThePlanFindsOnTheRom) {
  const bytes rom = fixture_bytes(0x300000, 7);
  const bytes other = fixture_bytes(0x300000, 8);
  bytes target = rom;
  for (size_t i = 0; i < 16; ++i) target[0x1000 + i * 977] ^= 0x5A;
  const bytes fitting = bps_patch_between(rom, target);
  write_file(path("game.sfc"), rom);
  write_file(path("patched.sfc"), target);
  write_file(path("fits.bps"), fitting);
  write_file(path("other.bps"), bps_patch_between(other, target));
  write_file(path("Hack v1.zip"), zip_of("Hack v1.bps", fitting));
  const std::string readme = "Hack v1: apply it to a clean ROM.\r\n";
  write_file(path("readme.txt"), bytes(readme.begin(), readme.end()));
  struct {
    const char* rom;
    const char* patch;
    std::string name, status, zip_status;
  } const cases[] = {
      {"game.sfc", "fits.bps", "fits.bps", "fits this ROM", ""},
      {"game.sfc", "other.bps", "other.bps",
       "made for another ROM (CRC32 " +
           hex8(crc32(other.data(), other.size())) + ")",
       ""},
      {"patched.sfc", "fits.bps", "fits.bps", "already applied", ""},
      {"game.sfc", "Hack v1.zip", "Hack v1.bps in Hack v1.zip", "fits this ROM",
       "Patch: Hack v1.bps in Hack v1.zip"},
      // Without a ROM the patch is only named.
      {"", "Hack v1.zip", "Hack v1.bps in Hack v1.zip", "",
       "Patch: Hack v1.bps in Hack v1.zip"},
      {"", "fits.bps", "fits.bps", "", ""},
      {"missing.sfc", "fits.bps", "fits.bps", "", ""},
      // Of a file that is no ROM the ROM's line speaks, not the patch's.
      {"readme.txt", "fits.bps", "fits.bps", "", ""},
      {"game.sfc", "missing.ips", "missing.ips", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rom) + " + " + c.patch);
    const chosen_patch_line line = patch_line_of_files(
        *c.rom ? path(c.rom) : std::string(), path(c.patch));
    EXPECT_EQ(line.name, c.name);
    EXPECT_EQ(line.status, c.status);
    EXPECT_EQ(line.zip_status, c.zip_status);
  }
}

}  // namespace
