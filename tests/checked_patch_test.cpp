// BPS and UPS patches applied to a ROM with every check: the ROM matched as
// it is, or its data after a copier header (which stays in front of the
// result), or not at all; a ROM that already holds the result; a result
// that fails its promised CRC32; a damaged patch. out changes only when the
// patch applies.
#include "engine/checked_patch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/crc32.h"
#include "engine/patch_format.h"
#include "tests/patch_encoders.h"
#include "tests/rom_model.h"

namespace {

uint32_t crc_of(const bytes& data) { return crc32(data.data(), data.size()); }

// A small game: 64 KiB of data, and what a hack makes of it (grown to
// 96 KiB, some bytes moved and some new).
const bytes GAME = fixture_bytes(0x10000, 1);
// The pieces add up: 0x9000 + 0x2000 + 0x3000 + 0xA000 = 0x18000. Both sizes are multiples of
// 0x8000, which the test of a header by length below relies on.
const bytes HACK = joined({bytes(GAME.begin(), GAME.begin() + 0x9000),
                           fixture_bytes(0x2000, 2),
                           bytes(GAME.begin() + 0x1000, GAME.begin() + 0x4000),
                           fixture_bytes(0xA000, 3)});
const bytes COPIER_HEADER = fixture_bytes(MODEL_HEADER_SIZE, 4);
const bytes OTHER_GAME = fixture_bytes(0x10000, 5);

bytes with_header(const bytes& data) { return joined({COPIER_HEADER, data}); }

// Whatever is not BPS is made as UPS, so callers pass one of these two.
bytes patch_between(file_kind format, const bytes& from, const bytes& to) {
  return format == file_kind::bps_patch ? bps_patch_between(from, to, "hack")
                                        : ups_patch_between(from, to);
}

const char* name_of(file_kind format) {
  return format == file_kind::bps_patch ? "BPS" : "UPS";
}

struct outcome {
  checked_patch_result result;
  bytes out;
  checked_patch_report report;
};

// known_data_crc32: the ROM's data CRC32 as a caller that has it gives it.
outcome apply(file_kind format, const bytes& patch, const bytes& rom,
              std::optional<uint32_t> known_data_crc32 = std::nullopt) {
  outcome got;
  got.out = fixture_bytes(7, 6);  // stands for what out held before
  // The patch's checksums and the ROM are judged in one call. Without a known CRC32 the optional
  // is empty and the callee has to work it out.
  got.result =
      apply_checked_patch(format, patch.data(), patch.size(), rom.data(),
                          rom.size(), got.out, got.report, known_data_crc32);
  return got;
}

TEST(CheckedPatch, MatchesTheRomAsItIsAfterItsHeaderOrNotAtAll) {
  // Must be the same bytes that apply puts into out beforehand; that is how a refused patch is
  // seen to have left out alone.
  const bytes untouched = fixture_bytes(7, 6);
  struct matching {
    const char* name;
    // The patch is made from the first two and applied to the third, so the ROM need not be what
    // the patch was made from.
    bytes made_from, made_to, rom;
    checked_patch_result result;
    bytes out;  // what out holds afterwards
    bool header_kept;
  };
  // A header is kept only when the patch knows nothing of it. A patch made from a ROM with a
  // header matches the whole file, so its header is ordinary data and header_kept is false. The
  // reverse is no match: a ROM without a header is not given one. The changed game relies on GAME
  // not ending in 0x00.
  const matching cases[] = {
      {"the game as it is", GAME, HACK, GAME, checked_patch_result::applied,
       HACK, false},
      {"the game after its header", GAME, HACK, with_header(GAME),
       checked_patch_result::applied, with_header(HACK), true},
      {"a patch made from a ROM with a header", with_header(GAME),
       with_header(HACK), with_header(GAME), checked_patch_result::applied,
       with_header(HACK), false},
      {"the hack itself", GAME, HACK, HACK,
       checked_patch_result::already_applied, untouched, false},
      {"the hack after its header", GAME, HACK, with_header(HACK),
       checked_patch_result::already_applied, untouched, false},
      {"another game", GAME, HACK, OTHER_GAME, checked_patch_result::wrong_rom,
       untouched, false},
      {"another game after a header", GAME, HACK, with_header(OTHER_GAME),
       checked_patch_result::wrong_rom, untouched, false},
      {"the header alone matches as the data", with_header(GAME),
       with_header(HACK), GAME, checked_patch_result::wrong_rom, untouched,
       false},
      {"the game one byte changed", GAME, HACK,
       joined({bytes(GAME.begin(), GAME.end() - 1), {0x00}}),
       checked_patch_result::wrong_rom, untouched, false},
  };
  for (file_kind format : {file_kind::bps_patch, file_kind::ups_patch})
    for (const matching& c : cases) {
      const std::string name = std::string(name_of(format)) + ": " + c.name;
      const outcome got =
          apply(format, patch_between(format, c.made_from, c.made_to), c.rom);
      EXPECT_EQ(got.result, c.result) << name;
      EXPECT_EQ(got.out, c.out) << name;
      EXPECT_EQ(got.report.header_kept, c.header_kept) << name;
      // Both expected values come from the patch, so they are reported for a wrong ROM as well.
      EXPECT_EQ(got.report.expected_source_crc32, crc_of(c.made_from)) << name;
      EXPECT_EQ(got.report.expected_result_crc32, crc_of(c.made_to)) << name;
      // The header shows in the length: 0x10000 and 0x18000 leave nothing over when divided by
      // 0x8000, so what remains is the header.
      const bool headered = c.rom.size() % 0x8000 == MODEL_HEADER_SIZE;
      // The reported CRC32 leaves the header out even where the patch matched the file with it.
      EXPECT_EQ(got.report.rom_crc32,
                crc_of(headered ? bytes(c.rom.begin() + MODEL_HEADER_SIZE,
                                        c.rom.end())
                                : c.rom))
          << name;
      if (c.result == checked_patch_result::applied) {
        // This is the CRC32 of what the patch makes, without a header kept in front: out may be
        // with_header(HACK) while the value is that of HACK.
        EXPECT_EQ(got.report.result_crc32, crc_of(c.made_to)) << name;
      }
      // Given the ROM's data CRC32, the same judgement without reading it.
      const outcome known =
          apply(format, patch_between(format, c.made_from, c.made_to), c.rom,
                got.report.rom_crc32);
      EXPECT_EQ(known.result, got.result) << name;
      EXPECT_EQ(known.out, got.out) << name;
      EXPECT_EQ(known.report.header_kept, got.report.header_kept) << name;
      EXPECT_EQ(known.report.result_crc32, got.report.result_crc32) << name;
    }
}

TEST(CheckedPatch, AppliedTwiceSaysTheSecondTimeItIsThere) {
  for (file_kind format : {file_kind::bps_patch, file_kind::ups_patch})
    for (const bytes& rom : {GAME, with_header(GAME)}) {
      const bytes patch = patch_between(format, GAME, HACK);
      const outcome first = apply(format, patch, rom);
      ASSERT_EQ(first.result, checked_patch_result::applied) << name_of(format);
      const outcome second = apply(format, patch, first.out);
      EXPECT_EQ(second.result, checked_patch_result::already_applied)
          << name_of(format);
      // Holds for the ROM with a header too: the result is 0x18000 bytes after its header, so the
      // length still gives the header away.
      EXPECT_EQ(second.report.rom_crc32, crc_of(HACK)) << name_of(format);
    }
}

TEST(CheckedPatch, AResultWhoseLengthHidesItsHeaderIsKnownTheSecondTime) {
  // With 0x123 bytes more, the result's length no longer leaves just the header's size over when
  // divided by 0x8000, so the length does not tell that a header is there.
  const bytes odd_hack = joined({HACK, fixture_bytes(0x123, 7)});
  for (file_kind format : {file_kind::bps_patch, file_kind::ups_patch}) {
    const bytes patch = patch_between(format, GAME, odd_hack);
    const outcome first = apply(format, patch, with_header(GAME));
    ASSERT_EQ(first.result, checked_patch_result::applied) << name_of(format);
    ASSERT_EQ(first.out, with_header(odd_hack)) << name_of(format);
    // The copier header is still in front of the result, so it has to be found by trying the data
    // after it against the patch, not by the length.
    EXPECT_EQ(apply(format, patch, first.out).result,
              checked_patch_result::already_applied)
        << name_of(format);
  }
}

TEST(CheckedPatch, RefusesAResultThatFailsItsPromisedCrc) {
  bps_plan bps = bps_plan_between(GAME, HACK);
  // Changed in the plan, before the patch is written out, so that the patch's own checksum covers
  // the false promise and the patch is not taken for a damaged one.
  bps.target_crc32 ^= 1;
  ups_plan ups = ups_plan_between(GAME, HACK);
  ups.output_crc32 ^= 1;
  for (const auto& [format, patch] :
       {std::pair{file_kind::bps_patch, bps_patch_of(bps)},
        std::pair{file_kind::ups_patch, ups_patch_of(ups)}}) {
    const outcome got = apply(format, patch, with_header(GAME));
    EXPECT_EQ(got.result, checked_patch_result::wrong_result)
        << name_of(format);
    EXPECT_EQ(got.out, fixture_bytes(7, 6)) << name_of(format);
    // The report gives the CRC32 that was really made next to the one promised, which differ here
    // in the lowest bit.
    EXPECT_EQ(got.report.result_crc32, crc_of(HACK)) << name_of(format);
    EXPECT_EQ(got.report.expected_result_crc32, crc_of(HACK) ^ 1)
        << name_of(format);
  }
}

TEST(CheckedPatch, RefusesADamagedPatchWhateverTheRom) {
  bps_plan short_of_target = bps_plan_between(GAME, HACK);
  // The sizes and CRC32s stay those of the full plan, so the patch is consistent but for its
  // missing last action.
  short_of_target.actions.pop_back();
  ups_plan unended = ups_plan_between(GAME, HACK);
  // A hunk that skips nothing and changes one byte by 0x07, without the zero byte that ends a
  // hunk; reading on for it leads into the footer.
  unended.raw_tail = {0x80, 0x07};
  struct damaged {
    const char* name;
    file_kind format;
    bytes patch;
    checked_patch_result expected = checked_patch_result::damaged;
  };
  bytes changed_bps = patch_between(file_kind::bps_patch, GAME, HACK);
  // The checksum is not computed again, so a single changed bit in the middle has to be noticed.
  changed_bps[changed_bps.size() / 2] ^= 0x10;
  bytes changed_ups = patch_between(file_kind::ups_patch, GAME, HACK);
  changed_ups[changed_ups.size() / 2] ^= 0x10;
  bps_plan too_large;
  // 32 MiB, or 33554432 bytes; the two patches below claim one byte more.
  constexpr uint64_t LARGEST_ROM = uint64_t{32} << 20;
  too_large.target_size = LARGEST_ROM + 1;
  ups_plan ups_too_large;
  ups_too_large.output_size = LARGEST_ROM + 1;
  const damaged cases[] = {
      {"BPS changed since it was made", file_kind::bps_patch, changed_bps},
      {"BPS whose actions end early", file_kind::bps_patch,
       bps_patch_of(short_of_target)},
      {"BPS of a target larger than any ROM", file_kind::bps_patch,
       bps_patch_of(too_large), checked_patch_result::result_too_large},
      {"UPS of a result larger than any ROM", file_kind::ups_patch,
       ups_patch_of(ups_too_large), checked_patch_result::result_too_large},
      {"UPS changed since it was made", file_kind::ups_patch, changed_ups},
      {"UPS with a hunk into the footer", file_kind::ups_patch,
       ups_patch_of(unended)},
      {"an IPS patch handed over as BPS", file_kind::bps_patch,
       ips_patch_of({{0x10, fixture_bytes(4, 7)}})},
      {"a format neither", file_kind::ips_patch,
       patch_between(file_kind::bps_patch, GAME, HACK)},
  };
  // The ROM must not sway the answer. The plan without its last action still names the CRC32 of
  // HACK as its target, yet for HACK the answer is damaged, not already_applied.
  for (const damaged& c : cases)
    for (const bytes& rom : {GAME, with_header(GAME), HACK, OTHER_GAME}) {
      const outcome got = apply(c.format, c.patch, rom);
      EXPECT_EQ(got.result, c.expected) << c.name;
      EXPECT_EQ(got.out, fixture_bytes(7, 6)) << c.name;
    }
}

}  // namespace
