// The plan over the two files' bytes: what it refuses, what it asks, the
// result it builds for each answer, and the already-applied rule, judged
// before any question, for every shape of patch.
#include "command/plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command/messages.h"
#include "engine/crc32.h"
#include "tests/patch_encoders.h"
#include "tests/rom_model.h"

namespace {

uint32_t crc_of(const bytes& data) { return crc32(data.data(), data.size()); }

// The game's data stands in for the clean dump, which is not ours to ship.
const bytes GAME = fixture_bytes(MODEL_3MIB, 22);
// Must stay below GAME: both are filled in at start-up, in the order they stand. Each plan is
// handed this CRC32 as the clean game's, so GAME passes as the clean ROM and other fixture data of
// the same length does not.
const uint32_t GAME_CRC32 = crc_of(GAME);

// For tests that only read the plan. A test that goes on to build_result keeps the plan_input
// itself, since build_result takes the same input again along with the plan.
patch_plan plan_of(const bytes& rom, const bytes& patch,
                   const std::string& patch_name = "hack.ips") {
  return plan_patch(
      {span_of(rom), span_of(patch), "game.smc", patch_name, GAME_CRC32});
}

// The image a run that answers answer would write.
bytes result_of(const bytes& rom, const bytes& patch, header_answer answer) {
  // Named rather than passed inline because planning and building both read it. Its spans come
  // from rom and patch, which the caller holds until the image is returned.
  plan_input input{span_of(rom), span_of(patch), "game.smc", "hack.ips",
                   GAME_CRC32};
  patch_plan plan = plan_patch(input);
  // The ASSERT macros return nothing and so cannot stand in a function that returns bytes. A plan
  // that is not ready is therefore recorded as a failure, and the build is still tried.
  EXPECT_EQ(plan.verdict, plan_verdict::ready);
  const planned_result result = build_result(input, plan, answer);
  EXPECT_TRUE(result.built);
  return result.image;
}

// The same small patch goes with each file, so the ROM alone decides the verdict. The last two
// cases pin the lower bound: one byte under 0x300000 is too short, and exactly 0x300000 is enough,
// with or without 0x200 more for a header.
TEST(Plan, RefusesFilesThatCannotBeAnEarthBoundRom) {
  const bytes patch = ips_patch_of({{0x8000, fixture_bytes(16, 1)}});
  const std::string readme = "Thanks for playing! Read me first.";
  // As long as a real ROM, so the length rule cannot be what refuses it. The PDF and the PNG are
  // padded past 3 MiB for the same reason.
  bytes text_rom(MODEL_3MIB, 'a');
  const struct {
    const char* name;
    bytes rom;
    rom_plausibility expected;
  } cases[] = {
      {"a readme", bytes(readme.begin(), readme.end()),
       rom_plausibility::too_short},
      {"an 8 KiB save file", fixture_bytes(0x2000, 2),
       rom_plausibility::too_short},
      {"a PDF",
       joined({{'%', 'P', 'D', 'F', '-', '1'}, fixture_bytes(MODEL_4MIB, 3)}),
       rom_plausibility::other_kind},
      {"a PNG",
       joined({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
               fixture_bytes(MODEL_3MIB, 4)}),
       rom_plausibility::other_kind},
      {"3 MB of text", text_rom, rom_plausibility::text},
      {"0x2FFFFF bytes", fixture_bytes(MODEL_3MIB - 1, 5),
       rom_plausibility::too_short},
      {"0x2FFFFF bytes behind a header",
       fixture_bytes(MODEL_3MIB - 0x8000 + MODEL_HEADER_SIZE, 6),
       rom_plausibility::too_short},
      {"exactly 0x300000 bytes", fixture_bytes(MODEL_3MIB, 7),
       rom_plausibility::plausible},
      {"exactly 0x300200 bytes",
       fixture_bytes(MODEL_3MIB + MODEL_HEADER_SIZE, 8),
       rom_plausibility::plausible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const patch_plan plan = plan_of(c.rom, patch);
    EXPECT_EQ(plan.rom.plausibility, c.expected);
    // These two are fixture data and not GAME, so a ROM that is merely unknown still has to get
    // through to a ready plan. The checks after this branch read the refusal box, hence the
    // continue.
    if (c.expected == rom_plausibility::plausible) {
      EXPECT_EQ(plan.verdict, plan_verdict::ready);
      EXPECT_NE(plan.rom.status, "not a ROM");
      continue;
    }
    EXPECT_EQ(plan.verdict, plan_verdict::refused);
    EXPECT_EQ(plan.rom.status, "not a ROM");
    EXPECT_EQ(plan.only_box.icon, box_icon::error);
    EXPECT_NE(plan.only_box.text.find(
                  "Choose the game's .smc or .sfc file as the ROM"),
              std::string::npos)
        << plan.only_box.text;
  }
  // The box of a file too short says how long it is.
  const patch_plan readme_plan =
      plan_of(bytes(readme.begin(), readme.end()), patch);
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test. The readme is 34 bytes long, and the text must open with "This file is 34 bytes long".
  EXPECT_EQ(readme_plan.only_box.text.rfind(
                "This file is " + std::to_string(readme.size()) +
                    " bytes long: an EarthBound ROM is at least 3 megabytes",
                0),
            0u)
      << readme_plan.only_box.text;
}

// A patch in each shape, the answer a run gives, and the ROM it makes.
struct patch_shape {
  const char* name;
  bytes rom;
  bytes patch;
  // not_asked goes with the shapes whose plan should leave no header question open; yes and no
  // stand for what the user would click.
  header_answer answer;
  bytes expected;  // from the model
};

// Gives each shape its ROM, its patch and an expected image that does not come from the code under
// test: IPS results come from the model, BPS and UPS results are the very target the patch was
// encoded from.
std::vector<patch_shape> patch_shapes() {
  const bytes headered = joined({fixture_bytes(MODEL_HEADER_SIZE, 9), GAME});
  // The first record covers 0x9000 to 0x912B and the second, 0x9080 to 0x90A7, lies inside it. The
  // later record wins there, so the finished ROM no longer holds the first record's bytes in full.
  const std::vector<model_record> overlapping{{0x9000, fixture_bytes(300, 10)},
                                              {0x9080, fixture_bytes(40, 11)}};
  // The run fills 0xA000 to 0xA7CF, and the 64 bytes at 0xA100 then replace part of it.
  const std::vector<model_record> run_with_data{
      run_record(0xA000, 2000, 0x5A), {0xA100, fixture_bytes(64, 12)}};
  // Ends at 0x30021C. That is 28 bytes past the end of a headered 0x300200-byte file, so the write
  // straddles the old end. On GAME without a header it starts 0xF0 bytes past the end and leaves a
  // gap to fill.
  const std::vector<model_record> grow_4{{0x3000F0, fixture_bytes(300, 13)}};
  // Starts beyond 4 MiB, so growing to 4 MiB would not hold it and the next size, 6 MiB, is
  // needed.
  const std::vector<model_record> grow_6{{0x500000, fixture_bytes(300, 14)}};
  // Ends exactly at 4 MiB of a ROM without a header: made for one.
  const std::vector<model_record> unheadered_4{
      {0x3FFF00, fixture_bytes(0x100, 15)}};
  // 0x100000 + 0x180000 + 0x80000 bytes make 0x300000 again: the middle is replaced and the length
  // stays, so the BPS and UPS shapes involve no growth.
  const bytes target =
      joined({slice(GAME, 0, 0x100000), fixture_bytes(0x180000, 16),
              slice(GAME, 0x280000, MODEL_3MIB)});
  // IPS offsets count from the start of the file, header included, so the answer about the header
  // shifts where the records land. BPS and UPS are encoded against GAME without a header; behind
  // one, the header is carried over untouched in front of the target.
  return {
      {"overlapping records", headered, ips_patch_of(overlapping),
       header_answer::not_asked, model_patched_rom(headered, overlapping)},
      {"a run with data inside it", headered, ips_patch_of(run_with_data),
       header_answer::not_asked, model_patched_rom(headered, run_with_data)},
      {"growth to 4 MiB", headered, ips_patch_of(grow_4),
       header_answer::not_asked, model_patched_rom(headered, grow_4)},
      {"growth to 6 MiB", headered, ips_patch_of(grow_6),
       header_answer::not_asked, model_patched_rom(headered, grow_6)},
      {"a header added", GAME, ips_patch_of(grow_6), header_answer::yes,
       model_patched_rom(GAME, grow_6, model_header::add)},
      {"no header added", GAME, ips_patch_of(grow_4), header_answer::no,
       model_patched_rom(GAME, grow_4, model_header::no_header)},
      {"the header removed, then grown", headered, ips_patch_of(unheadered_4),
       header_answer::yes,
       model_patched_rom(headered, unheadered_4, model_header::remove)},
      {"BPS", GAME, bps_patch_between(GAME, target), header_answer::not_asked,
       target},
      {"BPS behind a header", headered, bps_patch_between(GAME, target),
       header_answer::not_asked,
       joined({slice(headered, 0, MODEL_HEADER_SIZE), target})},
      {"UPS", GAME, ups_patch_between(GAME, target), header_answer::not_asked,
       target},
  };
}

TEST(Plan, BuildsWhatTheModelMakesAndCallsTheResultAlreadyApplied) {
  // Each shape goes in under the name hack.ips, BPS and UPS too, so the format has to be told from
  // the patch's bytes.
  for (const patch_shape& shape : patch_shapes()) {
    SCOPED_TRACE(shape.name);
    const bytes result = result_of(shape.rom, shape.patch, shape.answer);
    // A wrong length ends the whole test here, and the shapes after this one are not tried.
    ASSERT_EQ(result.size(), shape.expected.size());
    EXPECT_TRUE(result == shape.expected);
    // The rerun, whatever it would answer: one box, nothing asked.
    const patch_plan rerun = plan_of(result, shape.patch);
    EXPECT_EQ(rerun.verdict, plan_verdict::already_applied);
    EXPECT_EQ(rerun.only_box.text, MSG_ALREADY_PATCHED.text);
    EXPECT_EQ(rerun.patch_status, "already applied");
  }
}

// The patch is the IPS opening and closing marks with no record between them. Its result equals
// the ROM it is given, which is what already applied means, so the plan does not offer to write an
// identical file.
TEST(Plan, APatchThatWritesNothingIsInEveryRom) {
  const patch_plan plan =
      plan_of(GAME, {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'});
  EXPECT_EQ(plan.verdict, plan_verdict::already_applied);
}

TEST(Plan, ARomThatDiffersAnywhereFromTheResultIsNotPatchedYet) {
  // A run with data inside it: its last byte is the one a record-by-record
  // check would skip.
  const bytes headered = joined({fixture_bytes(MODEL_HEADER_SIZE, 17), GAME});
  // The run covers 0xB000 to 0xB1F3 and the data record 0xB010 to 0xB023 within it.
  const std::vector<model_record> records{run_record(0xB000, 500, 0x33),
                                          {0xB010, fixture_bytes(20, 18)}};
  const bytes patch = ips_patch_of(records);
  const bytes patched = model_patched_rom(headered, records);
  // The run's first byte, the data record's first byte, and the run's last byte at 0xB1F3, which
  // lies well past the data record. Each must count on its own.
  for (size_t at : {size_t{0xB000}, size_t{0xB010}, size_t{0xB000 + 499}}) {
    bytes almost = patched;
    // Flipping one bit is sure to change the byte, whatever the fixture holds, and the fresh copy
    // keeps it the only difference.
    almost[at] ^= 0x01;
    EXPECT_EQ(plan_of(almost, patch).verdict, plan_verdict::ready)
        << "a ROM that differs at 0x" << std::hex << at;
  }
}

TEST(Plan, AsksWhatTheRomAndThePatchLeaveInDoubt) {
  const bytes headered = joined({fixture_bytes(MODEL_HEADER_SIZE, 19), GAME});
  // As long as GAME but with other contents, so only the CRC32 marks it as not the clean game.
  const bytes other = fixture_bytes(MODEL_3MIB, 20);
  // Ends at 0x8008, far inside the ROM, so it gives no hint whether the patch was made for a ROM
  // with a header.
  const bytes plain = ips_patch_of({{0x8000, fixture_bytes(8, 21)}});
  // Ends at 0x400200, which is 4 MiB plus a 0x200-byte header: a sign that the patch was made for
  // a headered ROM.
  const bytes ends_headered_4 =
      ips_patch_of({{0x400100, fixture_bytes(0x100, 23)}});
  // Ends at exactly 0x400000, a full 4 MiB with no room for a header.
  const bytes ends_unheadered_4 =
      ips_patch_of({{0x3FFF00, fixture_bytes(0x100, 24)}});
  const struct {
    const char* name;
    bytes rom;
    bytes patch;
    question_kind looks_fine;
    // When this is false the two fields below are left empty and not compared.
    bool header_question;
    question_kind header_kind;
    box_answer header_default;
  } cases[] = {
      {"the clean game with its header",
       headered,
       plain,
       question_kind::message,
       false,
       {},
       {}},
      {"another ROM: a way out",
       joined({fixture_bytes(MODEL_HEADER_SIZE, 25), other}),
       plain,
       question_kind::go_on,
       false,
       {},
       {}},
      {"no header, nothing points", GAME, plain, question_kind::message, true,
       question_kind::add_header, box_answer::cancel},
      {"no header, made for one", GAME, ends_headered_4, question_kind::message,
       true, question_kind::add_header, box_answer::yes},
      {"no header, made for none", GAME, ends_unheadered_4,
       question_kind::message, true, question_kind::add_header, box_answer::no},
      {"a header, made for none", headered, ends_unheadered_4,
       question_kind::message, true, question_kind::remove_header,
       box_answer::yes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const patch_plan plan = plan_of(c.rom, c.patch);
    ASSERT_EQ(plan.verdict, plan_verdict::ready);
    EXPECT_EQ(plan.looks_fine.kind, c.looks_fine);
    // Only a ROM that is not recognised gets a Cancel button here; for the others the box is plain
    // news with OK.
    EXPECT_EQ(plan.looks_fine.buttons, c.looks_fine == question_kind::go_on
                                           ? box_buttons::ok_cancel
                                           : box_buttons::ok);
    // Has to be an ASSERT: the lines below reach into the optional, which is undefined when it is
    // empty.
    ASSERT_EQ(plan.header_question.has_value(), c.header_question);
    if (c.header_question) {
      EXPECT_EQ(plan.header_question->kind, c.header_kind);
      EXPECT_EQ(plan.header_question->buttons, box_buttons::yes_no_cancel);
      EXPECT_EQ(plan.header_question->default_answer, c.header_default);
      // The default and the evidence go together. A patch that points one way preselects Yes or No
      // and says why; one that points nowhere falls back to Cancel and has no evidence to show.
      EXPECT_EQ(plan.header_question->evidence.empty(),
                c.header_default == box_answer::cancel);
    }
    // The backup question belongs to every ready plan here, whatever the other two boxes turned
    // out to be.
    EXPECT_EQ(plan.backup_question.kind, question_kind::backup);
    EXPECT_EQ(plan.backup_question.buttons, box_buttons::yes_no_cancel);
    EXPECT_EQ(plan.backup_question.default_answer, box_answer::yes);
  }
}

TEST(Plan, APatchWhoseSourceMatchedSaysSoInsteadOfWarning) {
  // An unknown ROM, which with an IPS patch would get the go-on warning. A BPS patch carries its
  // source's CRC32, and that match is what turns the warning into a plain message.
  const bytes other = fixture_bytes(MODEL_3MIB, 26);
  const bytes target = joined({slice(other, 0, 0x1000), fixture_bytes(64, 27),
                               slice(other, 0x1040, MODEL_3MIB)});
  const patch_plan plan =
      plan_of(other, bps_patch_between(other, target), "hack.bps");
  ASSERT_EQ(plan.verdict, plan_verdict::ready);
  EXPECT_EQ(plan.looks_fine.kind, question_kind::message);
  EXPECT_EQ(plan.looks_fine.text,
            std::string(MSG_LOOKS_FINE.text) + "\n\n" + MADE_FOR_THIS_ROM_LINE);
  EXPECT_EQ(plan.patch_status, "fits this ROM");
  EXPECT_FALSE(plan.header_question.has_value());
}

TEST(Plan, AKeptHeaderOrOneItsLengthShowsIsLeftOutOfTheDataCrc32) {
  // A header the ROM had stays in front of a result whose length shows
  // none; a result made from a ROM without one may have a header by its
  // length. Either way the CRC32 readmes quote is of the data after it.
  const bytes header = fixture_bytes(MODEL_HEADER_SIZE, 28);
  const bytes source = fixture_bytes(MODEL_3MIB, 29);
  // 0x1001 bytes, so neither the target nor the kept header plus target, 0x1201 bytes, has a
  // length that shows a header. In the first case the build has to remember that the ROM had one.
  const bytes target = fixture_bytes(0x1001, 30);
  // 0x8200 bytes: a 0x8000 block plus 0x200, the length that gives a header away although the
  // source ROM had none.
  const bytes headered_target = fixture_bytes(0x8000 + MODEL_HEADER_SIZE, 31);
  struct shape {
    const char* name;
    bytes rom, target, image;
    bool headered;
  };
  const shape shapes[] = {
      {"a kept header", joined({header, source}), target,
       joined({header, target}), true},
      {"a header by its length", source, headered_target, headered_target,
       true},
      {"no header", source, target, target, false},
  };
  // The list in the inner loop owns both patches and lives until that loop ends, so the span taken
  // in the body stays valid through the build.
  for (const shape& s : shapes)
    for (const bytes& patch : {bps_patch_between(source, s.target),
                               ups_patch_between(source, s.target)}) {
      plan_input input{span_of(s.rom), span_of(patch), "game.smc", "hack.bps",
                       GAME_CRC32};
      patch_plan plan = plan_patch(input);
      ASSERT_EQ(plan.verdict, plan_verdict::ready) << s.name;
      const planned_result result =
          build_result(input, plan, header_answer::not_asked);
      ASSERT_TRUE(result.built) << s.name;
      EXPECT_TRUE(result.image == s.image) << s.name;
      EXPECT_EQ(result.headered, s.headered) << s.name;
      // With a header the two CRC32s cover different ranges; without one nothing is skipped and
      // they must be equal.
      const size_t skipped = s.headered ? MODEL_HEADER_SIZE : 0;
      EXPECT_EQ(result.data_crc32,
                crc_of(slice(s.image, skipped, s.image.size())))
          << s.name;
      EXPECT_EQ(result.file_crc32, crc_of(s.image)) << s.name;
    }
}

TEST(Plan, RefusesPatchesWithABoxThatSaysWhatTheyAre) {
  // The ROM is a good one in each case, so a refusal can only come from the patch. The same bytes
  // also serve as the patch in the case of a ROM chosen by mistake.
  const bytes headered = joined({fixture_bytes(MODEL_HEADER_SIZE, 31), GAME});
  const std::string readme = "Hack v1\nApply to a clean ROM.\n";
  bytes same_crc_other_length = fixture_bytes(0x1000, 32);
  const struct {
    const char* name;
    bytes patch;
    std::string patch_name;
    std::string starts;
  } cases[] = {
      {"an empty file", {}, "hack.bps", "The patch is an empty file"},
      {"a readme", bytes(readme.begin(), readme.end()), "hack.ups",
       "This is a text file, not a patch"},
      {"a ROM", headered, "hack.ips", "This looks like a ROM, not a patch"},
      {"a BPS that is none", fixture_bytes(100, 33), "hack.bps",
       "This is not a BPS patch"},
      {"a zip", {'P', 'K', 3, 4, 0, 0}, "hack.zip", "This is a zip archive"},
      {"a picture",
       {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0},
       "hack.ips",
       "This is a PNG picture, not a patch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const patch_plan plan = plan_of(headered, c.patch, c.patch_name);
    EXPECT_EQ(plan.verdict, plan_verdict::refused);
    EXPECT_EQ(plan.only_box.text.rfind(c.starts, 0), 0u) << plan.only_box.text;
    EXPECT_EQ(plan.only_box.icon, box_icon::error);
  }
}

TEST(Plan, SaysWhatIsWrongWithAPatchForAnotherRom) {
  // The same CRC32 and another length: the length is what differs.
  bytes changed = GAME;
  changed[0x4000] ^= 0xFF;
  // The encoder's plan still carries GAME's own CRC32 as its source. Only the length is
  // overwritten below, to 0x300001, so the box must name the lengths and not a CRC32 mismatch.
  bps_plan by_length = bps_plan_between(GAME, changed);
  by_length.source_size = MODEL_3MIB + 1;
  const patch_plan longer = plan_of(GAME, bps_patch_of(by_length), "a.bps");
  EXPECT_EQ(longer.only_box.text,
            wrong_rom_size_text(MODEL_3MIB + 1, MODEL_3MIB));
  // A whole patch that makes more than any ROM is not damaged.
  bps_plan huge;
  // 33,554,433 bytes, one more than 32 MiB. The box must speak of the size, even though GAME is
  // not this patch's source either.
  huge.target_size = (uint64_t{32} << 20) + 1;
  const patch_plan too_large = plan_of(GAME, bps_patch_of(huge), "a.bps");
  EXPECT_EQ(too_large.only_box.text, result_too_large_text("BPS"));
}

TEST(Plan, TheGrowthNoticeGivesTheTrueLength) {
  // IPS offsets have 24 bits. Two bytes at 0xFFFFFE end at 0x1000000, or 16,777,216, far beyond
  // the 6 MiB growth tested above.
  const std::vector<model_record> to_the_end{{0xFFFFFE, {1, 2}}};
  const bytes headered = joined({fixture_bytes(MODEL_HEADER_SIZE, 34), GAME});
  plan_input input{span_of(headered), {}, "game.smc", "hack.ips", GAME_CRC32};
  const bytes patch = ips_patch_of(to_the_end);
  // The patch is set before planning and stays in a named variable, because the build reads the
  // input again.
  input.patch = span_of(patch);
  patch_plan plan = plan_patch(input);
  const planned_result result =
      build_result(input, plan, header_answer::not_asked);
  ASSERT_EQ(result.image.size(), 0x1000000u);
  // Stops the test before the first notice is read if there is none.
  ASSERT_EQ(result.notices.size(), 2u);
  EXPECT_EQ(result.notices[0].text, grown_text(6, 0x1000000));
  // The digits are spelled out because the check above builds both sides with the same kind of
  // text and would not notice a wrongly written number.
  EXPECT_NE(result.notices[0].text.find("16,777,216 bytes"), std::string::npos);
}

}  // namespace

namespace {

TEST(Plan, SaysWhatThePatchNeedsBeforeAnyRun) {
  const bytes headered = joined({fixture_bytes(MODEL_HEADER_SIZE, 35), GAME});
  const bytes other = fixture_bytes(MODEL_3MIB, 36);
  const bytes target =
      joined({fixture_bytes(0x100, 37), slice(GAME, 0x100, MODEL_3MIB)});
  // For a patch made for another ROM the status quotes the CRC32 of the source it wants, GAME's,
  // and not that of the ROM given. One status can also join two findings: a record ending at
  // 0x400200 shows both a header and growth to 4 MB.
  const struct {
    const char* name;
    bytes rom;
    bytes patch;
    std::string status;
  } cases[] = {
      {"a BPS made for this ROM", GAME, bps_patch_between(GAME, target),
       "fits this ROM"},
      {"a UPS made for another", other, ups_patch_between(GAME, target),
       "made for another ROM (CRC32 " +
           [] {
             // Eight hex digits and the closing zero.
             char text[9];
             std::snprintf(text, sizeof text, "%08X", crc_of(GAME));
             return std::string(text);
           }() +
           ")"},
      {"a BPS already applied", target, bps_patch_between(GAME, target),
       "already applied"},
      {"an IPS made for a header, on a ROM without", GAME,
       ips_patch_of({{0x400100, fixture_bytes(0x100, 38)}}),
       "needs a copier header, grows the ROM to 4 MB"},
      {"an IPS made for no header, on a ROM with one", headered,
       ips_patch_of({{0xFFC0, fixture_bytes(0x20, 39)}}),
       "made for a ROM without one"},
      {"an IPS that grows the ROM", headered,
       ips_patch_of({{0x500000, fixture_bytes(8, 40)}}),
       "grows the ROM to 6 MB"},
      {"an IPS that shows nothing", headered,
       ips_patch_of({{0x9000, fixture_bytes(8, 41)}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const patch_plan plan = plan_of(c.rom, c.patch);
    EXPECT_EQ(plan.patch_status, c.status);
    // The emptiness test comes first because back() on an empty list is undefined. The line is
    // expected last in the list, and only when there is a status to show: the IPS that shows
    // nothing must not leave a blank entry.
    const bool listed = !plan.patch_lines.empty() &&
                        plan.patch_lines.back().label == "for this ROM";
    EXPECT_EQ(listed, !c.status.empty());
  }
}

}  // namespace
