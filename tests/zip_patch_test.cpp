// A zip archive chosen as the patch: the entry taken and the patch line that
// says so, the player's choice asked for or given by name, and archives
// refused with the box that says why. The texts come from the command.
#include "command/zip_patch.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/patch_encoders.h"
#include "tests/rom_model.h"
#include "tests/zip_encoder.h"

namespace {

const bytes GAME = fixture_bytes(0x10000, 11);
const bytes OTHER_GAME = fixture_bytes(0x10000, 12);
// The first 0x6000 bytes of GAME and 0xB000 others, so the result is 0x1000 longer than the game.
const bytes HACK = joined({slice(GAME, 0, 0x6000), fixture_bytes(0xB000, 13)});
const bytes BPS_FOR_GAME = bps_patch_between(GAME, HACK);
const bytes BPS_FOR_OTHER = bps_patch_between(OTHER_GAME, HACK);
// Touches 0x300 to 0x33F only, so nothing in it tells whether it wants a ROM with a copier header.
const bytes IPS = ips_patch_of({{0x300, fixture_bytes(0x40, 14)}});
// Writes where the internal header is in a ROM without a copier header. GAME is such a ROM, so
// this patch fits it.
const bytes IPS_UNHEADERED =
    ips_patch_of({{0xFFC0, fixture_bytes(0x20, 15)}, {0x300, {1, 2}}});
const bytes README = {'h', 'a', 'c', 'k', '\n'};

// The entries keep their order, which the tests rely on when they compare lists of names or answer
// with an index.
bytes archive_of(std::vector<zip_test_entry> entries) {
  zip_plan plan;
  plan.entries = std::move(entries);
  return zip_archive_of(plan);
}

// Only a path for the texts: the archive's bytes are passed beside it, and no test writes a file
// there.
const std::string ARCHIVE = "/downloads/Hack v1.zip";

// Picks for GAME, a ROM without a copier header. An empty requested name means that the player
// named none.
zip_patch_pick pick(const bytes& zip, const std::string& requested = {}) {
  return pick_zip_patch(zip.data(), zip.size(), ARCHIVE, GAME.data(),
                        GAME.size(), requested);
}

// Covers entries taken for their contents and entries taken by name. A name overrules the fit:
// "Hack (other).bps" is taken though it was made from another game, and even a readme is if asked
// for.
TEST(ZipPatch, TakesTheEntryAndSaysWhichAndWhy) {
  struct taken_case {
    const char* what;
    bytes zip;
    std::string requested;
    std::string entry;
    bytes patch;
    zip_pick why;
  };
  // One patch lies in a folder, so that it can be asked for by its file name alone as well as by
  // its whole name.
  const bytes two_patches =
      archive_of({deflated_entry("Hack (other).bps", BPS_FOR_OTHER),
                  deflated_entry("Hack v1/Hack v1.bps", BPS_FOR_GAME),
                  deflated_entry("readme.txt", README)});
  const taken_case cases[] = {
      {"its one patch",
       archive_of({deflated_entry("readme.txt", README),
                   deflated_entry("Hack v1.ips", IPS)}),
       "", "Hack v1.ips", IPS, zip_pick::only_patch},
      {"the one made from the ROM", two_patches, "", "Hack v1/Hack v1.bps",
       BPS_FOR_GAME, zip_pick::made_from_rom},
      {"the IPS for a ROM without a header",
       archive_of({deflated_entry("Hack v1.ips", IPS),
                   deflated_entry("Hack (unheadered).ips", IPS_UNHEADERED)}),
       "", "Hack (unheadered).ips", IPS_UNHEADERED, zip_pick::header_matches},
      {"named whole", two_patches, "Hack (other).bps", "Hack (other).bps",
       BPS_FOR_OTHER, zip_pick::only_patch},
      {"named by its file name", two_patches, "Hack v1.bps",
       "Hack v1/Hack v1.bps", BPS_FOR_GAME, zip_pick::only_patch},
      {"a readme named", two_patches, "readme.txt", "readme.txt", README,
       zip_pick::only_patch},
  };
  for (const taken_case& c : cases) {
    SCOPED_TRACE(c.what);
    const zip_patch_pick got = pick(c.zip, c.requested);
    ASSERT_EQ(got.outcome, zip_patch_outcome::taken) << got.refusal;
    EXPECT_EQ(got.entry, c.entry);
    EXPECT_EQ(got.patch, c.patch);
    // An entry asked for by name reports only_patch, as if the archive had held no other, and its
    // status line is worded to match.
    EXPECT_EQ(got.why, c.why);
    // The expected line comes from the command's own function, so this checks that the right
    // entry, archive and reason were passed to it, not how it reads.
    EXPECT_EQ(got.status, zip_patch_status_text(c.entry, ARCHIVE, c.why,
                                                /*rom_headered=*/false));
  }
}

// The IPS shows no sign of a header and the BPS was made from another game, so neither fits GAME.
// The readme is not offered.
TEST(ZipPatch, AsksThePlayerWhenTheRomDoesNotDecide) {
  const bytes zip = archive_of({deflated_entry("Hack v1.ips", IPS),
                                deflated_entry("Hack v1.bps", BPS_FOR_OTHER),
                                deflated_entry("readme.txt", README)});
  const zip_patch_pick asked = pick(zip);
  ASSERT_EQ(asked.outcome, zip_patch_outcome::choose);
  EXPECT_EQ(asked.choices,
            (std::vector<std::string>{"Hack v1.ips", "Hack v1.bps"}));
  EXPECT_EQ(asked.question,
            zip_choice_question_text(ARCHIVE, zip_pick::none_fits));
  EXPECT_TRUE(asked.patch.empty());

  // The answer goes back as a requested name in a second, separate call. Index 1 is the BPS, which
  // is now taken although it does not fit the ROM.
  const zip_patch_pick answered = pick(zip, asked.choices[1]);
  ASSERT_EQ(answered.outcome, zip_patch_outcome::taken);
  EXPECT_EQ(answered.patch, BPS_FOR_OTHER);
}

TEST(ZipPatch, RefusesAnArchiveItCannotTakeAPatchFrom) {
  zip_test_entry encrypted = deflated_entry("Hack v1.ips", IPS);
  // Only the flag is set and the data stays plain, so the refusal has to come from the flag.
  encrypted.flags = 1;
  zip_test_entry oversized = deflated_entry("Hack v1.ips", IPS);
  // The data is small; only the size stated in the records is one byte past the limit. The refusal
  // expected is too_large, so the stated size has to be judged before it is found to be false.
  oversized.stated_size = PATCH_SIZE_LIMIT + 1;
  // Two folders hold a file of the same name, so "Hack.ips" alone is ambiguous and only the whole
  // names tell them apart.
  const bytes twice_named =
      archive_of({deflated_entry("a/Hack.ips", IPS),
                  deflated_entry("b/Hack.ips", IPS_UNHEADERED)});
  struct refused_case {
    const char* what;
    bytes zip;
    std::string requested;
    std::string refusal;
  };
  // The damaged archive lacks its last byte. With no comment the archive ends in a 22-byte end
  // record, so 21 bytes of that record are left.
  const refused_case cases[] = {
      {"damaged", slice(twice_named, 0, twice_named.size() - 1), "",
       zip_refusal_text(zip_result::damaged)},
      {"encrypted", archive_of({encrypted}), "",
       zip_refusal_text(zip_result::encrypted)},
      {"an entry past the limit", archive_of({oversized}), "",
       zip_refusal_text(zip_result::too_large)},
      {"no patch inside", archive_of({deflated_entry("readme.txt", README)}),
       "", zip_no_patch_text()},
      {"a name not there", twice_named, "Hack v2.ips",
       zip_no_such_entry_text(ARCHIVE, "Hack v2.ips",
                              {"a/Hack.ips", "b/Hack.ips"})},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.what);
    const zip_patch_pick got = pick(c.zip, c.requested);
    EXPECT_EQ(got.outcome, zip_patch_outcome::refused);
    EXPECT_EQ(got.refusal, c.refusal);
    // The expected texts come from the command too, so the comparison above would also pass if
    // both were empty.
    EXPECT_FALSE(got.refusal.empty());
    EXPECT_TRUE(got.patch.empty());
  }
  // A file name two entries share names neither.
  EXPECT_EQ(pick(twice_named, "Hack.ips").outcome, zip_patch_outcome::refused);
  // The whole name settles what the file name could not, and gives the second entry's patch and
  // not the first's.
  EXPECT_EQ(pick(twice_named, "b/Hack.ips").patch, IPS_UNHEADERED);
}

// Runs the same archive four times: with an answer, with a cancel, without a chooser, and with the
// patch named beforehand.
TEST(ZipPatch, ARunAsksItsChooserOrRefusesWithoutOne) {
  const bytes zip = archive_of({deflated_entry("Hack v1.ips", IPS),
                                deflated_entry("Hack v1.bps", BPS_FOR_OTHER)});
  std::string asked;
  std::vector<std::string> offered;
  int answer = 1;
  // Holds references to the three variables above, so changing answer later changes what the next
  // run is told, and asked and offered show what the last question was.
  const zip_entry_chooser chooser = [&](const std::string& text,
                                        const std::vector<std::string>& names) {
    asked = text;
    offered = names;
    return answer;
  };
  const auto take = [&](const zip_entry_chooser& choose,
                        const std::string& requested = {}) {
    return take_zip_patch(zip.data(), zip.size(), ARCHIVE, GAME.data(),
                          GAME.size(), requested, choose);
  };

  zip_run_step step = take(chooser);
  ASSERT_EQ(step.outcome, zip_step_outcome::taken);
  EXPECT_EQ(asked, zip_choice_question_text(ARCHIVE, zip_pick::none_fits));
  EXPECT_EQ(offered, (std::vector<std::string>{"Hack v1.ips", "Hack v1.bps"}));
  EXPECT_EQ(step.patch, BPS_FOR_OTHER);
  EXPECT_EQ(step.entry, "Hack v1.bps");
  // A patch the player chose is reported with only_patch, just like one asked for by name.
  EXPECT_EQ(step.status, zip_patch_status_text("Hack v1.bps", ARCHIVE,
                                               zip_pick::only_patch, false));

  // A negative index stands for closing the question without a choice. That gives cancelled, which
  // is not a refusal, and no patch.
  answer = -1;
  step = take(chooser);
  EXPECT_EQ(step.outcome, zip_step_outcome::cancelled);
  EXPECT_TRUE(step.patch.empty());

  // With nobody to ask, the run is refused instead of guessing. The text lists the same names the
  // chooser was offered, still held in offered.
  step = take(nullptr);
  EXPECT_EQ(step.outcome, zip_step_outcome::refused);
  EXPECT_EQ(step.refusal, zip_unchosen_text(ARCHIVE, offered));

  // Cleared because the earlier runs filled it; otherwise the check for an empty text below could
  // not show that this run asked nothing.
  asked.clear();
  step = take(chooser, "Hack v1.ips");
  EXPECT_EQ(step.outcome, zip_step_outcome::taken);
  EXPECT_EQ(step.patch, IPS);
  EXPECT_TRUE(asked.empty()) << "a patch named is not asked for";
}

}  // namespace
