// The patch a zip archive gives a run: its one patch, or of several the one
// that fits the ROM (a BPS or UPS made from it, with or without its copier
// header; an IPS pointing to its header or its absence), else the player's
// choice; readmes, folders and a Mac's resource forks are no candidates.
#include "command/zip_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/patch_encoders.h"
#include "tests/rom_model.h"
#include "tests/zip_encoder.h"

namespace {

// A small game (its length has no copier header), that game behind one, and
// hacks of each.
const bytes GAME = fixture_bytes(0x10000, 1);
// These constants are initialised in the order they are written, so GAME has to stay above
// everything built from it. Here the whole of GAME follows the header, so a patch made from GAME
// matches the data after the header, while one made from this ROM matches only the full length.
const bytes HEADERED_GAME = joined({fixture_bytes(MODEL_HEADER_SIZE, 2), GAME});
// As long as GAME but with other contents, so the length alone cannot rule out a patch made from
// it.
const bytes OTHER_GAME = fixture_bytes(0x10000, 3);
// Keeps the first 0x8000 bytes of GAME and adds 0x9000 others, 0x11000 in total, so a patch to it
// has to change data and lengthen the ROM by 0x1000.
const bytes HACK = joined({slice(GAME, 0, 0x8000), fixture_bytes(0x9000, 4)});
const bytes README = {'R', 'e', 'a', 'd', ' ', 'm', 'e', '\n'};

// The five patches below build the same HACK and differ in the ROM they start from. BPS and UPS
// files carry the CRC32 of their source, and that is what tells them apart.
const bytes BPS_FOR_GAME = bps_patch_between(GAME, HACK);
// Made from the header and the game together. On GAME it does not fit, but on HEADERED_GAME both
// it and BPS_FOR_GAME do, which is why that case expects several_fit.
const bytes BPS_FOR_HEADERED = bps_patch_between(HEADERED_GAME, HACK);
const bytes UPS_FOR_GAME = ups_patch_between(GAME, HACK);
const bytes BPS_FOR_OTHER = bps_patch_between(OTHER_GAME, HACK);
const bytes UPS_FOR_OTHER = ups_patch_between(OTHER_GAME, HACK);
// IPS patches that write the game's internal header where a ROM with a
// copier header has it, where one without has it, or neither.
const bytes IPS_HEADERED =
    ips_patch_of({{0x101C0, fixture_bytes(0x20, 5)}, {0x300, {1, 2}}});
// The internal header is at 0xFFC0 here and at 0x101C0 above, 0x200 further on, the length of a
// copier header. The record at 0x300 is the same in both patches, so only the other one can
// decide.
const bytes IPS_UNHEADERED =
    ips_patch_of({{0xFFC0, fixture_bytes(0x20, 6)}, {0x300, {1, 2}}});
// Writes 0x300 to 0x33F, far from both places of the internal header, so it fits neither kind of
// ROM in particular. It can be taken as the one patch, but not picked out from several.
const bytes IPS_NO_SIGN = ips_patch_of({{0x300, fixture_bytes(0x40, 7)}});

// One archive and ROM with the choice expected of them. The rows below fill the fields by
// position, so a new field or another order means changing each row.
struct choice_case {
  const char* what;
  std::vector<zip_test_entry> entries;
  bytes rom;
  zip_pick pick;
  std::string taken;  // the entry taken (or the unreadable one)
  // Names in the archive's order, since the test compares the two lists element by element.
  std::vector<std::string> candidates;
};

// Each row sets its archive against one ROM. The same pair of patches comes back with another ROM
// where the header should change the answer: the two IPS give the unheadered one for GAME and the
// headered one for HEADERED_GAME.
std::vector<choice_case> choice_cases() {
  zip_test_entry broken = deflated_entry("Hack v1.bps", BPS_FOR_GAME);
  // The stream itself still inflates to the right length, so only the check of the CRC32 can show
  // that the entry is damaged.
  broken.stated_crc32 = 0x0BAD0BAD;
  return {
      {"one patch beside a readme",
       {deflated_entry("readme.txt", README),
        deflated_entry("Hack v1.ips", IPS_NO_SIGN)},
       GAME,
       zip_pick::only_patch,
       "Hack v1.ips",
       {"Hack v1.ips"}},
      {"one patch and a Mac's resource forks",
       {deflated_entry("Hack v1.ips", IPS_NO_SIGN),
        deflated_entry("__MACOSX/._Hack v1.ips", README),
        deflated_entry("extras/._Hack v1.bps", README),
        deflated_entry("folder.ips/", {})},
       GAME,
       zip_pick::only_patch,
       "Hack v1.ips",
       {"Hack v1.ips"}},
      {"no patch",
       {deflated_entry("readme.txt", README)},
       GAME,
       zip_pick::no_patch,
       "",
       {}},
      {"the BPS made from this ROM",
       {deflated_entry("Hack (other).bps", BPS_FOR_OTHER),
        deflated_entry("Hack v1.bps", BPS_FOR_GAME),
        deflated_entry("readme.txt", README)},
       GAME,
       zip_pick::made_from_rom,
       "Hack v1.bps",
       {"Hack (other).bps", "Hack v1.bps"}},
      {"the UPS made from this ROM's data after its header",
       {deflated_entry("Hack v1.ups", UPS_FOR_GAME),
        deflated_entry("Hack (other).ups", UPS_FOR_OTHER)},
       HEADERED_GAME,
       zip_pick::made_from_rom,
       "Hack v1.ups",
       {"Hack v1.ups", "Hack (other).ups"}},
      {"a BPS for this ROM beside one for it behind a header",
       {deflated_entry("Hack v1.bps", BPS_FOR_GAME),
        deflated_entry("Hack (headered).bps", BPS_FOR_HEADERED)},
       GAME,
       zip_pick::made_from_rom,
       "Hack v1.bps",
       {"Hack v1.bps", "Hack (headered).bps"}},
      {"the IPS for a ROM without a header",
       {deflated_entry("Hack (headered).ips", IPS_HEADERED),
        deflated_entry("Hack (unheadered).ips", IPS_UNHEADERED)},
       GAME,
       zip_pick::header_matches,
       "Hack (unheadered).ips",
       {"Hack (headered).ips", "Hack (unheadered).ips"}},
      {"the IPS for a ROM with a header",
       {deflated_entry("Hack (headered).ips", IPS_HEADERED),
        deflated_entry("Hack (unheadered).ips", IPS_UNHEADERED)},
       HEADERED_GAME,
       zip_pick::header_matches,
       "Hack (headered).ips",
       {"Hack (headered).ips", "Hack (unheadered).ips"}},
      {"none fits",
       {deflated_entry("Hack v1.bps", BPS_FOR_OTHER),
        deflated_entry("Hack v1.ups", UPS_FOR_OTHER),
        deflated_entry("Hack v1.ips", IPS_NO_SIGN),
        deflated_entry("Hack v2.ips", IPS_HEADERED)},
       GAME,
       zip_pick::none_fits,
       "",
       {"Hack v1.bps", "Hack v1.ups", "Hack v1.ips", "Hack v2.ips"}},
      {"two fit",
       {deflated_entry("Hack v1.bps", BPS_FOR_GAME),
        deflated_entry("Hack v1.ups", UPS_FOR_GAME),
        deflated_entry("Hack (other).bps", BPS_FOR_OTHER)},
       HEADERED_GAME,
       zip_pick::several_fit,
       "",
       {"Hack v1.bps", "Hack v1.ups", "Hack (other).bps"}},
      {"both BPS on the ROM behind its header",
       {deflated_entry("Hack v1.bps", BPS_FOR_GAME),
        deflated_entry("Hack (headered).bps", BPS_FOR_HEADERED)},
       HEADERED_GAME,
       zip_pick::several_fit,
       "",
       {"Hack v1.bps", "Hack (headered).bps"}},
      {"an IPS and a BPS that both fit",
       {deflated_entry("Hack v1.ips", IPS_UNHEADERED),
        deflated_entry("Hack v1.bps", BPS_FOR_GAME)},
       GAME,
       zip_pick::several_fit,
       "",
       {"Hack v1.ips", "Hack v1.bps"}},
      {"a candidate that does not extract",
       {deflated_entry("Hack (other).bps", BPS_FOR_OTHER), broken},
       GAME,
       zip_pick::unreadable,
       "Hack v1.bps",
       {"Hack (other).bps", "Hack v1.bps"}},
  };
}

// Each row goes through the writer, the directory reader and then the chooser, so the chooser
// works on entries as they are really read and not on ones made by hand.
TEST(ZipChoice, TakesTheOnePatchThatFitsOrLeavesTheChoiceToThePlayer) {
  for (const choice_case& c : choice_cases()) {
    SCOPED_TRACE(c.what);
    zip_plan plan;
    plan.entries = c.entries;
    const bytes zip = zip_archive_of(plan);
    std::vector<zip_entry> entries;
    // The chooser's results are indexes into entries, so nothing below makes sense if the
    // directory was not read. A failure here ends the whole test, the later rows included.
    ASSERT_EQ(read_zip_directory(zip.data(), zip.size(), entries),
              zip_result::ok);
    const zip_choice choice = choose_zip_patch(zip.data(), zip.size(), entries,
                                               c.rom.data(), c.rom.size());
    EXPECT_EQ(choice.pick, c.pick);
    std::vector<std::string> candidates;
    // Candidates come back as indexes into entries. They are turned into names so that a failure
    // shows which patches were listed.
    for (size_t index : choice.candidates)
      candidates.push_back(entries[index].name);
    EXPECT_EQ(candidates, c.candidates);
    // With no_patch, none_fits and several_fit no entry is taken, so choice.entry is not looked
    // at. For unreadable it has to name the entry that failed.
    if (!c.taken.empty()) {
      EXPECT_EQ(entries[choice.entry].name, c.taken);
    }
    // Finding no patch, or no single fitting one, is not a failure of the archive: only the
    // unreadable row expects anything but ok.
    EXPECT_EQ(choice.failure, c.pick == zip_pick::unreadable
                                  ? zip_result::damaged
                                  : zip_result::ok);
  }
}

TEST(ZipChoice, ReadsEachCandidateWithinTheLimit) {
  zip_plan plan;
  plan.entries = {deflated_entry("Hack v1.bps", BPS_FOR_GAME),
                  deflated_entry("Hack v1.ips", IPS_NO_SIGN)};
  const bytes zip = zip_archive_of(plan);
  std::vector<zip_entry> entries;
  ASSERT_EQ(read_zip_directory(zip.data(), zip.size(), entries),
            zip_result::ok);
  // The last argument is the limit, one byte less than the first entry's size. The IPS is far
  // smaller, so the result has to come from the BPS at index 0.
  const zip_choice choice =
      choose_zip_patch(zip.data(), zip.size(), entries, GAME.data(),
                       GAME.size(), BPS_FOR_GAME.size() - 1);
  EXPECT_EQ(choice.pick, zip_pick::unreadable);
  EXPECT_EQ(choice.entry, 0u);
  // An entry past the limit is told apart from a damaged one, though both give the pick
  // unreadable.
  EXPECT_EQ(choice.failure, zip_result::too_large);
}

}  // namespace
