// The BPS decoder: patches made by the tests' encoder come back as their
// target, whatever actions they use; each kind of broken patch is refused.
#include "engine/bps_patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/crc32.h"
#include "engine/patch_number.h"
#include "engine/rom_file.h"
#include "tests/patch_encoders.h"
#include "tests/rom_model.h"
#include "tests/whole_patch_decoding.h"

namespace {

// pattern repeated to length bytes: what an overlapping target copy makes.
bytes repeated(const bytes& pattern, size_t length) {
  // Indexes by the length so far, so the pattern restarts whenever it runs out: {a, b} to 5 bytes
  // gives a b a b a. The pattern must not be empty unless length is 0, since its size is the
  // divisor.
  bytes all;
  while (all.size() < length)
    all.push_back(pattern[all.size() % pattern.size()]);
  return all;
}

uint32_t crc_of(const bytes& data) { return crc32(data.data(), data.size()); }

// The patch's last four bytes are the CRC32 of those before them.
bool checksum_is_right(const bytes& patch) {
  // Works on a copy: the checksum is computed afresh there, and the patch was right if that
  // changed nothing. Below four bytes there is no room for a checksum.
  if (patch.size() < 4) return false;
  bytes fixed = patch;
  fix_patch_crc32(fixed);
  return fixed == patch;
}

bps_result apply(const bytes& patch, const bytes& source, bytes& out) {
  return apply_bps_patch(patch.data(), patch.size(), source.data(),
                         source.size(), out);
}

TEST(PatchNumber, ReadsEachValueFromItsOneSpelling) {
  // Seven bits a byte, the lowest first, with the high bit marking the last byte. Each further
  // byte also adds one at its own place, so no value has two spellings: {0x7F, 0x80} is 127 + 128
  // = 255, and {0x00, 0x81} is 0 + 128 + 128 = 256.
  struct spelling {
    bytes spelled;
    uint64_t value;
  };
  const spelling cases[] = {
      {{0x80}, 0},         {{0x81}, 1},         {{0xFF}, 127},
      {{0x00, 0x80}, 128}, {{0x01, 0x80}, 129}, {{0x7F, 0x80}, 255},
      {{0x00, 0x81}, 256},
  };
  for (const spelling& c : cases) {
    size_t at = 0;
    uint64_t value = 0;
    EXPECT_TRUE(
        read_patch_number(c.spelled.data(), c.spelled.size(), at, value));
    EXPECT_EQ(value, c.value);
    // The position must end just past the number, because the next field of a patch is read from
    // there.
    EXPECT_EQ(at, c.spelled.size());
    // The encoder is held to the same spelling, so the tests built on it do not rest on an encoder
    // that differs from the reader.
    EXPECT_EQ(patch_number(c.value), c.spelled);
  }
}

TEST(PatchNumber, TakesNineBytesAndRefusesTenOrACut) {
  // The largest number of nine bytes, and one more: ten bytes.
  const bytes nine = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF};
  size_t at = 0;
  uint64_t largest = 0;
  ASSERT_TRUE(read_patch_number(nine.data(), nine.size(), at, largest));
  EXPECT_EQ(patch_number(largest), nine);
  // The largest nine-byte number is a little over 2 to the power 63, so adding one does not wrap
  // around in 64 bits.
  const bytes ten = patch_number(largest + 1);
  ASSERT_EQ(ten.size(), 10u);
  at = 0;
  uint64_t value;
  EXPECT_FALSE(read_patch_number(ten.data(), ten.size(), at, value));
  // A number that never ends before the end it may not pass.
  const bytes cut = {0x00, 0x00, 0x00};
  at = 0;
  EXPECT_FALSE(read_patch_number(cut.data(), cut.size(), at, value));
  at = 0;
  // The ninth byte is the one with the high bit. With the size given one short, the reader has to
  // stop before it, although the byte is there in memory.
  EXPECT_FALSE(read_patch_number(nine.data(), nine.size() - 1, at, value));
}

// Does the plan use every kind of action, move a cursor backwards and copy a
// target stretch over the bytes it writes? Then the round trip saw them all.
struct plan_coverage {
  // Indexed by the value of the action's kind, with room for the two reads and the two copies. It
  // is meant for plans from bps_plan_between, not for hand-made ones with raw actions.
  bool kinds[4] = {};
  bool moved_back = false;
  bool overlapping_copy = false;
};

plan_coverage coverage_of(const bps_plan& plan) {
  plan_coverage seen;
  // Follows the plan as a decoder would, without making any bytes: out is the length written so
  // far, and target_cursor is where the last target copy stopped.
  uint64_t out = 0;
  int64_t target_cursor = 0;
  for (const bps_action& action : plan.actions) {
    seen.kinds[static_cast<int>(action.kind)] = true;
    // Counts a move back of either cursor, the source's or the target's.
    seen.moved_back |= action.cursor_move < 0;
    // A target read carries its bytes with it, so their number is its length; the length field
    // counts for the other kinds.
    uint64_t length = action.kind == bps_kind::target_read ? action.data.size()
                                                           : action.length;
    if (action.kind == bps_kind::target_copy) {
      target_cursor += action.cursor_move;
      // The copy overlaps when it reads on past what was written before it began. With 5 bytes
      // written and the cursor at 0, a copy of 296 reads up to 296, so from the sixth byte on it
      // reads its own output.
      seen.overlapping_copy |=
          static_cast<uint64_t>(target_cursor) + length > out;
      // A copy leaves the cursor at its end, and the next move counts from there.
      target_cursor += length;
    }
    out += length;
  }
  return seen;
}

TEST(BpsPatch, MakesTheTargetWithEveryKindOfAction) {
  const bytes source = fixture_bytes(0x3000, 1);
  const bytes target = joined({
      slice(source, 0, 0x400),             // where it was: source reads
      fixture_bytes(0x123, 2),             // new: target reads
      slice(source, 0x2000, 0x2400),       // moved forwards: a source copy
      slice(source, 0x800, 0x900),         // then back: the cursor moves back
      repeated(fixture_bytes(5, 3), 301),  // a short pattern: overlapping copy
      repeated(fixture_bytes(1, 4), 77),   // one byte repeated
      slice(source, 0x2F00, 0x3000),
  });
  const bps_plan plan = bps_plan_between(source, target, "<patch>made</patch>");
  const plan_coverage seen = coverage_of(plan);
  // These stop the test if the encoder chose a plan that misses a kind of action; the round trip
  // would otherwise pass while showing less than it claims.
  for (bool kind : seen.kinds) ASSERT_TRUE(kind);
  ASSERT_TRUE(seen.moved_back);
  ASSERT_TRUE(seen.overlapping_copy);

  const bytes patch = bps_patch_of(plan);
  bytes out;
  ASSERT_EQ(apply(patch, source, out), bps_result::ok);
  EXPECT_EQ(out, target);

  bps_header header;
  // The header comes first because the check of the actions takes from it where they lie and how
  // long the target is to be.
  ASSERT_EQ(read_bps_header(patch.data(), patch.size(), header),
            bps_result::ok);
  uint64_t actions = 0;
  ASSERT_EQ(check_bps_actions(patch.data(), header, actions), bps_result::ok);
  EXPECT_EQ(actions, plan.actions.size());
}

TEST(BpsPatch, RoundTripsTargetsOfEveryShape) {
  const bytes source = fixture_bytes(0x1000, 5);
  struct pair {
    const char* name;
    bytes source, target;
    // Goes into the patch behind its own length. The 300 characters of the last case need a length
    // of two bytes, since one byte reaches 127.
    std::string metadata;
  };
  const pair cases[] = {
      {"the same bytes", source, source, ""},
      {"from nothing", {}, fixture_bytes(0x200, 6), ""},
      {"to nothing", source, {}, ""},
      {"nothing to nothing", {}, {}, "only metadata"},
      {"cut short", source, slice(source, 0, 0x801), ""},
      {"grown", source, joined({source, fixture_bytes(0x555, 7)}), ""},
      {"one byte changed at each end", source,
       joined(
           {fixture_bytes(1, 8), slice(source, 1, 0xFFF), fixture_bytes(1, 9)}),
       ""},
      {"patterns of each short period",
       {},
       joined({repeated(fixture_bytes(2, 10), 40),
               repeated(fixture_bytes(3, 11), 41),
               repeated(fixture_bytes(4, 12), 42),
               repeated(fixture_bytes(7, 13), 43),
               repeated(fixture_bytes(16, 14), 200)}),
       ""},
      {"long metadata", source, slice(source, 0x10, 0x20),
       std::string(300, 'm')},
  };
  for (const pair& c : cases) {
    const bytes patch = bps_patch_between(c.source, c.target, c.metadata);
    bytes out = fixture_bytes(3, 15);  // what was there goes
    ASSERT_EQ(apply(patch, c.source, out), bps_result::ok) << c.name;
    EXPECT_EQ(out, c.target) << c.name;

    bps_header header;
    ASSERT_EQ(read_bps_header(patch.data(), patch.size(), header),
              bps_result::ok);
    EXPECT_EQ(header.source_size, c.source.size()) << c.name;
    EXPECT_EQ(header.target_size, c.target.size()) << c.name;
    EXPECT_EQ(header.source_crc32, crc_of(c.source)) << c.name;
    EXPECT_EQ(header.target_crc32, crc_of(c.target)) << c.name;
    // The header gives the metadata as offsets into the patch; it ends where the actions begin.
    EXPECT_EQ(std::string(patch.begin() + header.metadata_begin,
                          patch.begin() + header.actions_begin),
              c.metadata)
        << c.name;
  }
}

// A source read has no cursor: it takes the source's bytes at the output position, so the move
// stays 0.
bps_action source_read(uint64_t length) {
  return {bps_kind::source_read, length, 0, {}};
}
// The length stays 0, as the number of bytes says it.
bps_action target_read(const bytes& data) {
  return {bps_kind::target_read, 0, 0, data};
}
// The move is relative to where the last source copy ended. After source_copy(4, 4) the cursor is
// at 8, so a move of -9 would put it at -1.
bps_action source_copy(int64_t move, uint64_t length) {
  return {bps_kind::source_copy, length, move, {}};
}
// Moves a cursor of its own, apart from the source's, which may reach only bytes already written:
// with 4 written, a copy from 4 is refused, while one from 3 could run on over its own output.
bps_action target_copy(int64_t move, uint64_t length) {
  return {bps_kind::target_copy, length, move, {}};
}
// Puts the bytes among the actions as they are, which allows numbers cut short or overlong that
// the other helpers would not spell.
bps_action raw(const bytes& data) { return {bps_kind::raw, 0, 0, data}; }

// A patch of a 16-byte source to a target of target_size bytes by the
// given actions. Each broken one below is whole but for its one fault.
bytes patch_by(std::vector<bps_action> actions, uint64_t target_size = 16) {
  bps_plan plan;
  // Matches the 16-byte source used below, so that the size check passes and the actions
  // themselves are judged.
  plan.source_size = 16;
  plan.target_size = target_size;
  plan.actions = std::move(actions);
  return bps_patch_of(plan);
}

TEST(BpsPatch, RefusesEachKindOfBrokenPatch) {
  const bytes source = fixture_bytes(16, 20);
  const bytes four = fixture_bytes(4, 21);
  bytes wrong_marker = patch_by({source_read(16)});
  wrong_marker[3] = '2';
  fix_patch_crc32(wrong_marker);
  bytes changed_since = patch_by({target_read(fixture_bytes(16, 22))});
  // Byte 10 lies in the target read's data: marker, two sizes, metadata length and action number
  // take the first 8 bytes. The checksum is left as it was, so it no longer matches.
  changed_since[10] ^= 0x01;
  bytes metadata_past_body = patch_by({}, 0);
  metadata_past_body[6] = 0x85;  // 5 bytes of metadata, and there are none
  fix_patch_crc32(metadata_past_body);
  // The source size, 0x90, is whole, but the target size is two bytes without a high bit. The 12
  // zero bytes added next are the footer, so the number has no end before it.
  bytes size_into_footer = {'B', 'P', 'S', '1', 0x90, 0x00, 0x00};
  size_into_footer.resize(size_into_footer.size() + 12, 0x00);
  fix_patch_crc32(size_into_footer);

  // All but the first three carry a right checksum, so that what is found
  // is the damage itself.
  struct broken {
    const char* name;
    bytes patch;
  };
  constexpr ptrdiff_t CHECKSUM_WRONG_OR_ABSENT = 3;
  // An action's number is its length less one, shifted left by two, plus its kind. So 2 << 2 | 2
  // is a source copy of 3 bytes that lacks its move, and 1 << 2 | 1 a target read of 2 bytes with
  // just one there. Most others miss by a single byte: a copy of 12 from 5 ends at 17 in a source
  // of 16.
  const broken cases[] = {
      {"shorter than the marker", {'B', 'P', 'S'}},
      {"no sizes, only a footer", joined({{'B', 'P', 'S', '1'}, bytes(12, 0)})},
      {"changed since it was made", changed_since},
      {"wrong marker", wrong_marker},
      {"metadata past the actions' end", metadata_past_body},
      {"a size running into the footer", size_into_footer},
      {"an action's number running into the footer",
       patch_by({source_read(15), raw({0x00})})},
      {"an action's number of ten bytes",
       patch_by({raw(bytes(9, 0x00)), raw({0x80})})},
      {"a copy's number running into the footer",
       patch_by({source_read(8), raw(patch_number(2 << 2 | 2))})},
      {"a target read into the footer",
       patch_by({raw(patch_number(1 << 2 | 1)), raw({0x33})}, 2)},
      {"a target read past the target's end",
       patch_by({target_read(fixture_bytes(17, 23))})},
      {"a source read past the target's end", patch_by({source_read(9)}, 8)},
      {"a source read past the source's end", patch_by({source_read(17)}, 17)},
      {"a source copy past the source's end",
       patch_by({source_copy(5, 12)}, 12)},
      {"a source cursor moved past the end", patch_by({source_copy(17, 1)}, 1)},
      {"a source cursor moved below 0", patch_by({source_copy(-1, 4)}, 4)},
      {"a source cursor moved below 0 later",
       patch_by({source_copy(4, 4), source_copy(-9, 4)}, 8)},
      {"a target copy before anything is written",
       patch_by({target_copy(0, 4)}, 4)},
      {"a target copy at the output position",
       patch_by({target_read(four), target_copy(4, 4)}, 8)},
      {"a target copy past the output position",
       patch_by({target_read(four), target_copy(5, 1)}, 5)},
      {"a target cursor moved below 0",
       patch_by({target_read(four), target_copy(-1, 4)}, 8)},
      {"a target copy past the target's end",
       patch_by({target_read(four), target_copy(0, 13)})},
      {"actions ending before the target is whole",
       patch_by({source_read(15)})},
      {"no actions for a target", patch_by({})},
      {"an action after the target is whole",
       patch_by({source_read(16), source_read(1)})},
  };
  for (const broken& c : cases) {
    // The index comes from the element's address, so the loop variable must stay a reference. A
    // new case without a right checksum belongs among the first, with the constant raised.
    if (&c - cases >= CHECKSUM_WRONG_OR_ABSENT) {
      ASSERT_TRUE(checksum_is_right(c.patch)) << c.name;
    }
    bytes out;
    EXPECT_EQ(apply(c.patch, source, out), bps_result::damaged) << c.name;
  }
}

TEST(BpsPatch, RefusesEveryCutOfAWholePatch) {
  const bytes source = fixture_bytes(0x100, 30);
  const bytes target =
      joined({slice(source, 0x80, 0x100), fixture_bytes(0x40, 31),
              slice(source, 0, 0x40)});
  const bytes patch = bps_patch_between(source, target, "meta");
  // Runs from nothing at all to a patch that lacks just the last byte of its checksum.
  for (size_t size = 0; size < patch.size(); ++size) {
    bytes out;
    ASSERT_EQ(apply(slice(patch, 0, size), source, out), bps_result::damaged)
        << "cut to " << size << " of " << patch.size() << " bytes";
  }
}

TEST(BpsPatch, RefusesATargetLargerThanAnyRomBeforeMakingIt) {
  bps_plan plan;
  plan.target_size = ROM_SIZE_LIMIT + 1;
  // A target read of ROM_SIZE_LIMIT + 1 bytes, as the stored length is one less. It fits the
  // target claimed, but its data is absent, so a decoder that went on to the actions would answer
  // damaged instead.
  plan.actions = {raw(patch_number((ROM_SIZE_LIMIT << 2) | 1))};
  const bytes patch = bps_patch_of(plan);
  bytes out;
  EXPECT_EQ(apply(patch, {}, out), bps_result::target_too_large);
  EXPECT_TRUE(out.empty());
  // A target of exactly the limit is a ROM still.
  plan.target_size = ROM_SIZE_LIMIT;
  // Only the header is read this time, because the one action is still a byte longer than this
  // target.
  const bytes largest = bps_patch_of(plan);
  bps_header header;
  EXPECT_EQ(read_bps_header(largest.data(), largest.size(), header),
            bps_result::ok);
}

TEST(BpsPatch, RefusesASourceOfAnotherSize) {
  const bytes source = fixture_bytes(0x40, 40);
  const bytes patch = bps_patch_between(source, fixture_bytes(0x40, 41));
  bytes out;
  // One byte short is enough, and the answer is kept apart from damaged: the patch is whole, the
  // source is not the one it was made from.
  EXPECT_EQ(apply(patch, slice(source, 0, 0x3F), out),
            bps_result::wrong_source_size);
}

}  // namespace
