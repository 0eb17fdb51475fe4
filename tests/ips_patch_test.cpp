// The IPS study of a whole patch in memory, then its records applied to the
// ROM's image.
#include "engine/ips_patch.h"

#include "tests/test_files.h"

namespace {

// One patch with what the study must report and the records it stands for. applied_records is
// written out by hand, so the expected image doesn't depend on the code that reads the patch.
struct study_case {
  const char* name;
  bytes patch;
  // A run of length zero counts too: a one-byte record followed by such a run gives 2 records but
  // 1 byte written.
  uint32_t records;
  // The sum of the record lengths, with overlaps counted again: 8, 4 and 1 bytes within 0x70 to
  // 0x77 make 13.
  uint64_t bytes_written;
  uint64_t last_written;  // ~0: writes nothing
  std::vector<model_record> applied_records;
};

// No real offset gets this high: the furthest byte a record can write is 0xFFFFFF + 0xFFFE, so the
// value is free to mean none.
constexpr uint64_t WRITES_NOTHING = ~uint64_t{0};

// The bytes of EOF are also a valid offset, 0x454F46. They end the patch when nothing follows, or
// exactly three bytes; in the last case more follows, so they start a record, with 00 01 as its
// size and 0x77 as its data. The highest written byte need not belong to the last record: 0x3F0 +
// 0x40 - 1 = 0x42F stands, though records at 0x400 and 0x20 come later.
std::vector<study_case> study_cases() {
  return {
      {"data record",
       ips_builder().record(0x10, {1, 2, 3}).end().data,
       1,
       3,
       0x12,
       {{0x10, {1, 2, 3}}}},
      {"run record",
       ips_builder().run(0x200, 0x123, 0xAA).end().data,
       1,
       0x123,
       0x322,
       {{0x200, bytes(0x123, 0xAA)}}},
      {"a run of length zero writes nothing, even past the end",
       ips_builder().record(0x10, {9}).run(0x900000, 0, 1).end().data,
       2,
       1,
       0x10,
       {{0x10, {9}}}},
      {"the last written byte, not the largest offset",
       ips_builder()
           .record(0x3F0, fixture_bytes(0x40))
           .record(0x400, {2})
           .record(0x20, {3})
           .end()
           .data,
       3,
       0x42,
       0x42F,
       {{0x3F0, fixture_bytes(0x40)}, {0x400, {2}}, {0x20, {3}}}},
      {"later records win where they overlap",
       ips_builder()
           .record(0x70, fixture_bytes(8))
           .run(0x72, 4, 0xEE)
           .record(0x75, {0x99})
           .end()
           .data,
       3,
       13,
       0x77,
       {{0x70, fixture_bytes(8)}, {0x72, bytes(4, 0xEE)}, {0x75, {0x99}}}},
      {"the largest record at the largest offset",
       ips_builder().record(0xFFFFFF, fixture_bytes(0xFFFF)).end().data,
       1,
       0xFFFF,
       0xFFFFFF + 0xFFFE,
       {{0xFFFFFF, fixture_bytes(0xFFFF)}}},
      {"past the ROM's end, with zeros between",
       ips_builder().record(0x20000, {1}).record(0x500, {2, 3}).end().data,
       2,
       3,
       0x20000,
       {{0x20000, {1}}, {0x500, {2, 3}}}},
      {"PATCHEOF writes nothing",
       ips_builder().end().data,
       0,
       0,
       WRITES_NOTHING,
       {}},
      {"EOF followed by more is a record at 0x454F46",
       ips_builder().raw({'E', 'O', 'F', 0x00, 0x01, 0x77}).end().data,
       1,
       1,
       0x454F46,
       {{0x454F46, {0x77}}}},
  };
}

TEST(ips_study, reads_every_record_and_applies_them_in_order) {
  const bytes original = fixture_bytes(0x400, 1);
  for (const study_case& c : study_cases()) {
    SCOPED_TRACE(c.name);
    ips_study study;
    ASSERT_EQ(study_ips_patch(c.patch.data(), c.patch.size(), study),
              ips_result::ok);
    EXPECT_EQ(study.records, c.records);
    EXPECT_EQ(study.bytes_written, c.bytes_written);
    EXPECT_EQ(study.writes_anything, c.last_written != WRITES_NOTHING);
    if (study.writes_anything) {
      EXPECT_EQ(study.last_written, c.last_written);
    }

    // Each case starts from a fresh copy, since apply_ips_patch changes the image in place and may
    // lengthen it: a byte written at 0x20000 turns 0x400 bytes into 0x20001.
    bytes image = original;
    ASSERT_TRUE(apply_ips_patch(c.patch.data(), c.patch.size(), image));
    bytes expected = original;
    model_apply_records(expected, c.applied_records);
    EXPECT_TRUE(image == expected);
  }
}

// The internal header is taken as 0xFFC0 to 0xFFDF, or 0x101C0 to 0x101DF behind a copier header.
// Touching one byte of a range is enough: 0x11 bytes at 0xFFB0 end on 0xFFC0 and count, while
// single bytes at 0xFFBF and 0xFFE0 lie just outside. The two flags are independent, so a run over
// both ranges sets both.
TEST(ips_study, tells_which_internal_header_a_patch_writes) {
  const struct {
    const char* name;
    bytes patch;
    bool headered, unheadered;
  } cases[] = {
      {"neither",
       ips_builder().record(0xFFBF, {1}).record(0xFFE0, {1}).end().data, false,
       false},
      {"first byte without a header",
       ips_builder().record(0xFFC0, {1}).end().data, false, true},
      {"last byte without a header", ips_builder().run(0xFFDF, 1, 0).end().data,
       false, true},
      {"ending on the first byte",
       ips_builder().record(0xFFB0, fixture_bytes(0x11)).end().data, false,
       true},
      {"first byte behind a header",
       ips_builder().record(0x101C0, {1}).end().data, true, false},
      {"last byte behind a header",
       ips_builder().record(0x101DF, {1, 2}).end().data, true, false},
      {"just past it behind a header",
       ips_builder().record(0x101E0, {1}).end().data, false, false},
      {"both",
       ips_builder().record(0xFFD5, {1}).record(0x101D5, {1}).end().data, true,
       true},
      {"one record over both", ips_builder().run(0xFF00, 0x400, 7).end().data,
       true, true},
      {"a run of zero length touches nothing",
       ips_builder().run(0xFFC0, 0, 7).end().data, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ips_study study;
    ASSERT_EQ(study_ips_patch(c.patch.data(), c.patch.size(), study),
              ips_result::ok);
    EXPECT_EQ(study.writes_internal_header_headered, c.headered);
    EXPECT_EQ(study.writes_internal_header_unheadered, c.unheadered);
  }
}

// The refusal depends on where reading stops. Too few bytes for an offset give missing_end_marker,
// a record cut inside its size or data gives truncated, and leftovers behind an EOF give
// bytes_after_end. In the text case 0, 2, h, i reads as a two-byte record at 0x454F46; the next
// record then asks for 0x7965 bytes that are not there, and the answer is still bytes_after_end
// and not truncated.
TEST(ips_study, refuses_a_patch_that_is_not_whole) {
  const struct {
    const char* name;
    bytes patch;
    ips_result result;
  } cases[] = {
      {"empty", {}, ips_result::bad_header},
      {"PATC", {'P', 'A', 'T', 'C'}, ips_result::bad_header},
      {"patch in lower case",
       {'p', 'a', 't', 'c', 'h', 'E', 'O', 'F'},
       ips_result::bad_header},
      {"PATCH alone", ips_builder().data, ips_result::missing_end_marker},
      {"records without the marker", ips_builder().record(0x30, {5, 6}).data,
       ips_result::missing_end_marker},
      {"one stray byte", ips_builder().record(0x10, {4}).raw({'E'}).data,
       ips_result::missing_end_marker},
      {"two stray bytes", ips_builder().record(0x10, {4}).raw({'E', 'O'}).data,
       ips_result::missing_end_marker},
      {"EOF then one byte", ips_builder().raw({'E', 'O', 'F', 0}).data,
       ips_result::bytes_after_end},
      {"EOF then two bytes", ips_builder().raw({'E', 'O', 'F', 0, 1}).data,
       ips_result::bytes_after_end},
      {"EOF then four bytes",
       ips_builder().record(0x10, {4}).raw({'E', 'O', 'F', 0, 1, 2, 3}).data,
       ips_result::bytes_after_end},
      {"EOF then text that reads as records and stops short",
       ips_builder()
           .end()
           .raw({0, 2, 'h', 'i', '\r', '\n', 'b', 'y', 'e'})
           .data,
       ips_result::bytes_after_end},
      {"a size cut short", ips_builder().raw({0, 0, 0x10, 0}).data,
       ips_result::truncated},
      {"data cut short", ips_builder().raw({0, 0, 0x10, 0, 3, 1, 2}).data,
       ips_result::truncated},
      {"a run's length cut short",
       ips_builder().raw({0, 0, 0x10, 0, 0, 1}).data, ips_result::truncated},
      {"a run's value missing",
       ips_builder().raw({0, 0, 0x10, 0, 0, 0, 1}).data, ips_result::truncated},
      {"a record whose data holds the marker's bytes at the end",
       ips_builder().raw({0, 0, 0x10, 0, 4, 'E', 'O', 'F'}).data,
       ips_result::truncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ips_study study;
    study.records = 77;  // a refused patch leaves the study as it was
    EXPECT_EQ(study_ips_patch(c.patch.data(), c.patch.size(), study), c.result);
    EXPECT_EQ(study.records, 77u);
  }
}

// "EOF" and three bytes end the patch with the length its result is cut to
// when longer; a shorter result, or a longer length, is left as it is.
TEST(ips_study, the_length_after_the_end_marker_cuts_the_result) {
  const bytes original = fixture_bytes(0x400, 2);
  const struct {
    const char* name;
    // The length applies to the result, after the records. A record at 0x500 grows the image to
    // 0x501 bytes and the length then cuts it to 0x480, still more than the 0x400 it began with.
    // With the end marker twice, the second is read as the length 0x454F46, far beyond the result,
    // so nothing is cut.
    bytes patch;
  } cases[] = {
      {"shorter",
       ips_builder().record(0x10, {1, 2}).end_with_length(0x300).data},
      {"shorter than a record reaches", ips_builder()
                                            .record(0x3F0, fixture_bytes(0x40))
                                            .end_with_length(0x3F8)
                                            .data},
      {"to nothing", ips_builder().end_with_length(0).data},
      {"equal", ips_builder().record(0x10, {1}).end_with_length(0x400).data},
      {"longer changes nothing",
       ips_builder().record(0x10, {1}).end_with_length(0x123456).data},
      {"past records that reach further",
       ips_builder().record(0x500, {7}).end_with_length(0x480).data},
      {"the marker's own bytes as the length",
       ips_builder().record(0x10, {3}).end().end().data},
      {"after a record at 0x454F46", ips_builder()
                                         .raw({'E', 'O', 'F', 0x00, 0x01, 0x77})
                                         .end_with_length(0x200)
                                         .data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const model_patch read = read_ips_patch(c.patch);
    // The model must read the case as a whole patch with a length, or the comparison below would
    // prove nothing about cutting.
    ASSERT_EQ(read.kind, model_patch_kind::whole);
    ASSERT_TRUE(read.has_length);
    ips_study study;
    ASSERT_EQ(study_ips_patch(c.patch.data(), c.patch.size(), study),
              ips_result::ok);
    EXPECT_TRUE(study.has_length);
    EXPECT_EQ(study.length, read.length);
    bytes image = original;
    ASSERT_TRUE(apply_ips_patch(c.patch.data(), c.patch.size(), image));
    EXPECT_TRUE(image == model_plain_patched(original, read));
  }
}

// An unfinished download looks like the patch cut at any length: only the
// whole patch is accepted.
TEST(ips_study, a_patch_cut_at_any_length_is_refused) {
  ips_builder builder;
  for (uint32_t i = 0; i < 50; ++i) {
    // Every fifth record is a run, so cuts fall inside both kinds. Records start 0x40 bytes apart
    // and the longest, the run at i = 49, has 50 bytes, so none overlap.
    if (i % 5 == 4)
      builder.run(0x1000 + i * 0x40, static_cast<uint16_t>(i + 1),
                  static_cast<unsigned char>(i));
    else
      builder.record(0x1000 + i * 0x40, fixture_bytes(1 + i % 7, i));
  }
  const bytes whole = builder.end().data;
  // Stops one short of the full size: length 0 lacks even the PATCH header, and the last cut lacks
  // just the final byte of the marker.
  for (size_t length = 0; length < whole.size(); ++length) {
    ips_study study;
    ips_result result = study_ips_patch(whole.data(), length, study);
    EXPECT_NE(result, ips_result::ok)
        << "cut at " << length << " of " << whole.size();
  }
  // The uncut patch has to pass, or the loop could succeed simply because the patch was bad from
  // the start.
  ips_study study;
  ASSERT_EQ(study_ips_patch(whole.data(), whole.size(), study), ips_result::ok);
  EXPECT_EQ(study.records, 50u);
}

}  // namespace
