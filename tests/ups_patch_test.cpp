// The UPS decoder: patches made by the tests' encoder turn the input into
// the output and the output back into the input; each kind of broken patch
// is refused.
#include "engine/ups_patch.h"

#include <gtest/gtest.h>

#include "engine/rom_file.h"
#include "tests/patch_encoders.h"
#include "tests/rom_model.h"
#include "tests/whole_patch_decoding.h"

namespace {

// Runs the whole decoding in its fixed order: header, checksum, file size, then hunks. A refusal
// in the first three steps leaves out as the caller passed it, since out is only sized after them.
ups_result apply(const bytes& patch, const bytes& file, ups_direction direction,
                 bytes& out) {
  return apply_ups_patch(patch.data(), patch.size(), file.data(), file.size(),
                         direction, out);
}

// input with the bytes at each of the offsets replaced by others.
bytes changed_at(const bytes& input, std::initializer_list<size_t> offsets) {
  bytes output = input;
  // XOR with a nonzero value makes each listed byte differ from the original, whatever it was. An
  // offset listed twice would restore its byte, and each must lie inside input.
  for (size_t offset : offsets) output[offset] ^= 0x5A;
  return output;
}

TEST(UpsPatch, TurnsTheInputIntoTheOutputAndBack) {
  const bytes input = fixture_bytes(0x800, 1);
  struct pair {
    const char* name;
    bytes input, output;
  };
  const pair cases[] = {
      {"the same bytes", input, input},
      {"changed here and there", input,
       changed_at(input, {0, 1, 2, 0x100, 0x102, 0x104, 0x7FF})},
      {"changed bytes one equal byte apart", input,
       changed_at(input, {0x10, 0x12, 0x14})},
      {"grown", input, joined({input, fixture_bytes(0x123, 2)})},
      {"grown by zeros", input, joined({input, bytes(0x40, 0)})},
      {"cut short", input, changed_at(slice(input, 0, 0x401), {0x400})},
      {"from nothing", {}, fixture_bytes(0x80, 3)},
      {"to nothing", input, {}},
      {"nothing to nothing", {}, {}},
  };
  for (const pair& c : cases) {
    // The plan is kept apart from the patch so that its number of hunks can be compared with what
    // the checker counts.
    const ups_plan plan = ups_plan_between(c.input, c.output);
    const bytes patch = ups_patch_of(plan);
    ups_header header;
    ASSERT_EQ(read_ups_header(patch.data(), patch.size(), header),
              ups_result::ok);
    uint64_t hunks = 0;
    ASSERT_EQ(check_ups_hunks(patch.data(), header, hunks), ups_result::ok)
        << c.name;
    EXPECT_EQ(hunks, plan.hunks.size()) << c.name;
    bytes out = fixture_bytes(3, 4);  // what was there goes
    ASSERT_EQ(apply(patch, c.input, ups_direction::forwards, out),
              ups_result::ok)
        << c.name;
    EXPECT_EQ(out, c.output) << c.name;
    // The same XORs undo themselves, but now the file must have the output's size. For "cut short"
    // that is 0x401 bytes growing back to 0x800: the missing tail starts as zeros, and XOR with
    // the hunks' bytes restores it.
    ASSERT_EQ(apply(patch, c.output, ups_direction::backwards, out),
              ups_result::ok)
        << c.name;
    EXPECT_EQ(out, c.input) << c.name;
  }
}

TEST(UpsPatch, WritesNothingPastTheResultsEnd) {
  // Hunks far past the output's end, with a skip too large for any file.
  ups_plan plan;
  plan.input_size = 8;
  plan.output_size = 8;
  // The result ends at 8, so the hunk at 2 fits and the one at 10 is already outside.
  plan.hunks = {{2, {0x11}}, {10, {0x22, 0x33}}, {uint64_t{1} << 62, {0x44}}};
  bytes expected = fixture_bytes(8, 5);
  const bytes input = expected;
  expected[2] ^= 0x11;
  bytes out;
  ASSERT_EQ(apply(ups_patch_of(plan), input, ups_direction::forwards, out),
            ups_result::ok);
  EXPECT_EQ(out, expected);
}

// The patch's last four bytes are the CRC32 of those before them.
bool checksum_is_right(const bytes& patch) {
  if (patch.size() < 4) return false;
  bytes fixed = patch;
  // Recomputing the checksum on a copy changes nothing exactly when the stored one was already
  // right.
  fix_patch_crc32(fixed);
  return fixed == patch;
}

TEST(UpsPatch, RefusesEachKindOfBrokenPatch) {
  const bytes input = fixture_bytes(16, 6);
  ups_plan plan;
  plan.input_size = 16;
  plan.output_size = 16;
  plan.hunks = {{3, {0x01, 0x02}}};
  const bytes whole = ups_patch_of(plan);
  bytes changed_since = whole;
  // The sizes take bytes 4 and 5 and the skip byte 6, so this turns the first XOR byte from 0x01
  // into 0x41. The hunk stays well formed, and only the checksum gives the change away.
  changed_since[7] ^= 0x40;
  bytes wrong_marker = whole;
  wrong_marker[0] = 'u';
  fix_patch_crc32(wrong_marker);
  ups_plan unended = plan;
  unended.raw_tail = {0x80, 0x05, 0x06};  // XOR bytes but no ending 0x00
  ups_plan cut_skip = plan;
  cut_skip.raw_tail = {0x05};  // a number with no last byte
  ups_plan ten_byte_skip = plan;
  // The high bit marks a number's last byte, so this skip does end, in its tenth byte, and an
  // empty hunk follows. Its length alone is the damage.
  ten_byte_skip.raw_tail = joined({bytes(9, 0x00), {0x80}, {0x00}});
  // 0x90 is a complete input size of 16. The output size begins with two bytes lacking the high
  // bit, so reading it would continue into the 12 footer bytes added next.
  bytes size_into_footer = {'U', 'P', 'S', '1', 0x90, 0x00, 0x00};
  size_into_footer.resize(size_into_footer.size() + 12, 0x00);
  fix_patch_crc32(size_into_footer);

  // All but the first three carry a right checksum, so that what is found
  // is the damage itself.
  constexpr ptrdiff_t CHECKSUM_WRONG_OR_ABSENT = 3;
  struct broken {
    const char* name;
    bytes patch;
  };
  const broken cases[] = {
      {"shorter than the marker", {'U', 'P', 'S'}},
      {"no sizes, only a footer", joined({{'U', 'P', 'S', '1'}, bytes(12, 0)})},
      {"changed since it was made", changed_since},
      {"wrong marker", wrong_marker},
      {"a size running into the footer", size_into_footer},
      {"a hunk's XOR bytes running into the footer", ups_patch_of(unended)},
      {"a hunk's skip running into the footer", ups_patch_of(cut_skip)},
      {"a hunk's skip of ten bytes", ups_patch_of(ten_byte_skip)},
  };
  for (const broken& c : cases) {
    // The index comes from the element's address, so c has to be a reference into cases and not a
    // copy.
    if (&c - cases >= CHECKSUM_WRONG_OR_ABSENT) {
      ASSERT_TRUE(checksum_is_right(c.patch)) << c.name;
    }
    bytes out;
    EXPECT_EQ(apply(c.patch, input, ups_direction::forwards, out),
              ups_result::damaged)
        << c.name;
  }
}

TEST(UpsPatch, RefusesEveryCutOfAWholePatch) {
  const bytes input = fixture_bytes(0x100, 7);
  const bytes patch =
      ups_patch_between(input, changed_at(input, {0x10, 0x11, 0x80, 0xFF}));
  // Starts at the empty patch and stops one byte short of the whole one, which would be accepted.
  for (size_t size = 0; size < patch.size(); ++size) {
    bytes out;
    ASSERT_EQ(apply(slice(patch, 0, size), input, ups_direction::forwards, out),
              ups_result::damaged)
        << "cut to " << size << " of " << patch.size() << " bytes";
  }
}

TEST(UpsPatch, RefusesSizesLargerThanAnyRomAndFilesOfAnotherSize) {
  const bytes input = fixture_bytes(0x40, 8);
  for (bool output_too_large : {false, true}) {
    ups_plan plan;
    // One size is too large at a time. With the input's, the 0x40-byte file has the wrong size as
    // well, so this also fixes which refusal comes first.
    plan.input_size = output_too_large ? 0x40 : ROM_SIZE_LIMIT + 1;
    plan.output_size = output_too_large ? ROM_SIZE_LIMIT + 1 : 0x40;
    bytes out;
    EXPECT_EQ(apply(ups_patch_of(plan), input, ups_direction::forwards, out),
              ups_result::result_too_large);
    // An empty out shows that the limit is applied before the result's buffer is sized.
    EXPECT_TRUE(out.empty());
  }

  // One byte of difference is enough: the patch goes from 0x40 to 0x41 bytes, and each direction
  // below is given the file that belongs to the other.
  const bytes output = joined({input, fixture_bytes(1, 9)});
  const bytes patch = ups_patch_between(input, output);
  bytes out;
  EXPECT_EQ(apply(patch, output, ups_direction::forwards, out),
            ups_result::wrong_file_size);
  EXPECT_EQ(apply(patch, input, ups_direction::backwards, out),
            ups_result::wrong_file_size);
}

}  // namespace
