// Patches made from two files, every format, over random and structured
// pairs: applied by Dovrel to ORIGINAL each gives MODIFIED; an IPS patch
// also in a plain patcher that extends with zeros (the tests' model), a BPS
// or UPS patch also through the tests' own decoders, every CRC32 checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "command/patch_result.h"
#include "engine/bps_maker.h"
#include "engine/checked_patch.h"
#include "engine/header_evidence.h"
#include "engine/ips_maker.h"
#include "engine/patch_format.h"
#include "engine/suffix_array.h"
#include "engine/ups_maker.h"
#include "tests/patch_decoders.h"
#include "tests/rom_model.h"

namespace {

constexpr size_t H = MODEL_HEADER_SIZE;
// The offset whose three bytes are the letters EOF, the end marker of an IPS patch. A record that
// starts here would be read as the end of the patch, so the maker has to start it elsewhere.
constexpr uint32_t EOF_OFFSET = 0x454F46;

// The name goes into the failure trace, and copies_what_moved also picks its pairs by it.
struct file_pair {
  std::string name;
  bytes original;
  bytes modified;
};

// Works on its own copy, so the caller's buffer stays as it was. A gap before at is filled with
// zeros: two bytes written at 6 into a buffer of four give eight, with zeros at 4 and 5.
bytes written_at(bytes into, size_t at, const bytes& data) {
  if (into.size() < at + data.size()) into.resize(at + data.size(), 0);
  std::copy(data.begin(), data.end(), into.begin() + at);
  return into;
}

bytes run_at(bytes into, size_t at, size_t count, unsigned char value) {
  return written_at(std::move(into), at, bytes(count, value));
}

// A hack's edits: a few scattered stretches, two close together, a run of
// one value, and a stretch longer than one record holds.
bytes hacked(bytes image, uint32_t seed) {
  // Every edit below stays inside the image, so the result keeps the length n; pairs that need
  // another length cut or join around this call.
  const size_t n = image.size();
  if (n < 0x100) return written_at(image, n / 2, fixture_bytes(n / 4, seed));
  image = written_at(image, n / 7, fixture_bytes(3, seed));
  // The edit before ends at n / 7 + 3, so three untouched bytes lie between the two, fewer than
  // the five that the start of another IPS record costs.
  image = written_at(image, n / 7 + 6, fixture_bytes(2, seed + 1));
  image = run_at(image, n / 3, 40, 0xA5);
  // Only an image of 0x50000 bytes or more gets a stretch past the 65,535 bytes of one record: for
  // 0x30000 bytes n / 5 is 39,321, while 3 MiB reaches the cap of 0x11000, or 69,632.
  image = written_at(image, n / 2,
                     fixture_bytes(std::min<size_t>(n / 5, 0x11000), seed + 2));
  return written_at(image, n - 1, {0x5A});
}

// has_header recognises the result only when data is a multiple of 0x8000 long, as it is in the
// pairs below.
bytes headered(const bytes& data, uint32_t seed) {
  return joined({fixture_bytes(H, seed), data});
}

std::vector<file_pair> structured_pairs() {
  const bytes small = fixture_bytes(0x30000, 1);
  const bytes game = fixture_bytes(MODEL_3MIB, 2);
  const bytes game_h = headered(game, 3);
  std::vector<file_pair> pairs = {
      {"identical", small, small},
      {"both empty", {}, {}},
      {"from nothing", {}, fixture_bytes(0x900, 4)},
      {"to nothing", small, {}},
      {"equal lengths", small, hacked(small, 5)},
      {"shorter", small, hacked(slice(small, 0, 0x21234), 6)},
      {"longer, ending in zeros", small,
       joined({hacked(small, 7), fixture_bytes(0x2000, 8), bytes(0x300, 0)})},
      {"a run of one value longer than a record", small,
       run_at(small, 0x1000, 0x14000, 0x00)},
      {"a shift by one byte in the middle", small,
       joined(
           {slice(small, 0, 0x18000), {0x42}, slice(small, 0x18000, 0x30000)})},
      {"moved and repeated blocks", small,
       joined({slice(small, 0x20000, 0x30000), slice(small, 0, 0x10000),
               slice(small, 0, 0x10000), slice(small, 0x10000, 0x20000)})},
  };
  // Grown by Dovrel's own rule, then hacked, and grown with zeros as a plain
  // patcher grows: the patch must give each byte for byte either way.
  const bytes grown4 = model_grown(game, MODEL_4MIB, false, 0);
  const bytes grown6 = model_grown(game, MODEL_6MIB, true, 0);
  pairs.push_back({"grown to 4 MiB", game, hacked(grown4, 9)});
  pairs.push_back({"grown to 6 MiB", game, hacked(grown6, 10)});
  pairs.push_back({"grown to 6 MiB with zeros", game,
                   written_at(joined({game, bytes(MODEL_3MIB, 0)}), 0x480000,
                              fixture_bytes(0x100, 11))});
  // MODIFIED equals the grown model except in two places: 0x8000 zeros at 0x408000 and the three
  // bytes of game at 0xFFD5 to 0xFFD7. A maker that compares with the grown ROM must write
  // whatever growth changed there.
  pairs.push_back({"grown to 6 MiB, the layout's bytes undone", game,
                   written_at(run_at(grown6, 0x408000, 0x8000, 0), 0xFFD5,
                              slice(game, 0xFFD5, 0xFFD8))});
  pairs.push_back({"grown to 4 MiB behind a header", game_h,
                   hacked(model_grown(game_h, MODEL_4MIB + H, false, H), 12)});
  pairs.push_back({"grown to 6 MiB behind a header", game_h,
                   hacked(model_grown(game_h, MODEL_6MIB + H, true, H), 13)});
  // At 0x454F46: in a 6 MiB ROM (no growth), and in a 5 MiB one that
  // Dovrel grows to the 6 MiB layout for it and the length cuts back.
  const bytes six = fixture_bytes(MODEL_6MIB, 14);
  pairs.push_back(
      {"a change at 0x454F46", six, written_at(six, EOF_OFFSET, {0x99})});
  const bytes five = fixture_bytes(0x500000, 15);
  pairs.push_back({"a change at 0x454F46 of a ROM Dovrel grows", five,
                   written_at(five, EOF_OFFSET, {0x99, 0x98})});
  // The two headers come from different seeds. The BPS and UPS makers leave both out, so only the
  // data behind them has to come back there, while the IPS result must match MODIFIED with its
  // header.
  pairs.push_back({"headers on both", headered(small, 16),
                   headered(hacked(small, 17), 18)});
  // A header on one side only: the IPS maker refuses this pair and the one after it, while the BPS
  // and UPS makers leave the header out and go on.
  pairs.push_back({"a header on ORIGINAL",
                   headered(slice(small, 0, 0x28000), 19),
                   hacked(slice(small, 0, 0x28000), 20)});
  pairs.push_back({"a header on MODIFIED", slice(small, 0, 0x28000),
                   headered(hacked(slice(small, 0, 0x28000), 21), 22)});
  return pairs;
}

// Random lengths and edits: stretches, runs and cuts anywhere.
std::vector<file_pair> random_pairs(int count, uint32_t seed) {
  // A fixed seed makes a build draw the same numbers on every run, so a failing pair can be found
  // again by its number.
  std::mt19937 random(seed);
  std::vector<file_pair> pairs;
  for (int i = 0; i < count; ++i) {
    bytes original = fixture_bytes(random() % 0x3000, random());
    bytes modified = original;
    const int edits = static_cast<int>(random() % 12);
    for (int e = 0; e < edits; ++e) {
      // Adding 0x200 lets an edit start past the end, which makes written_at fill the gap with
      // zeros, and keeps the divisor above zero when modified is empty.
      const size_t at = random() % (modified.size() + 0x200);
      const size_t length = 1 + random() % 300;
      modified =
          random() % 3 == 0
              ? run_at(modified, at, length,
                       static_cast<unsigned char>(random()))
              : written_at(modified, at, fixture_bytes(length, random()));
    }
    // One pair in four is cut. The + 1 allows both extremes, cutting to nothing and keeping the
    // whole length, and again avoids a remainder by zero.
    if (random() % 4 == 0) modified.resize(random() % (modified.size() + 1));
    pairs.push_back({"random " + std::to_string(i), original, modified});
  }
  return pairs;
}

// Built on first use and then shared by the tests as const, since the structured pairs hold many
// buffers of several MiB. A test that changes a file must copy it first.
const std::vector<file_pair>& all_pairs() {
  static const std::vector<file_pair> pairs = [] {
    std::vector<file_pair> all = structured_pairs();
    for (file_pair& p : random_pairs(300, 77)) all.push_back(std::move(p));
    return all;
  }();
  return pairs;
}

// Judged by length alone: a file of exactly H bytes counts as a header with no data behind it, and
// data_of then returns an empty buffer.
bool has_header(const bytes& file) { return file.size() % 0x8000 == H; }
bytes data_of(const bytes& file) {
  return has_header(file) ? slice(file, H, file.size()) : file;
}

// The header step a run takes with the answers the patch points to: "No" to
// the add question for a ROM of exactly 3, 4 or 6 MiB, else none.
header_step step_for(const bytes& original) {
  for (size_t length : {MODEL_3MIB, MODEL_4MIB, MODEL_6MIB})
    if (original.size() == length) return header_step::no_header;
  return header_step::as_is;
}
// Derived from step_for so that the model and the engine are given the same step for the same ROM.
model_header model_step_for(const bytes& original) {
  return step_for(original) == header_step::no_header ? model_header::no_header
                                                      : model_header::as_is;
}

// Each patch is applied in three ways: by the plain patcher model, by the model of Dovrel's growth
// and by the engine itself. All three must give MODIFIED byte for byte, so a fault shared by the
// maker and the engine still shows.
TEST(ips_maker, every_pair_comes_back_in_dovrel_and_in_a_plain_patcher) {
  for (const file_pair& p : all_pairs()) {
    SCOPED_TRACE(p.name);
    byte_vector patch;
    ips_make_report report;
    const ips_make_result made =
        make_ips_patch(p.original.data(), p.original.size(), p.modified.data(),
                       p.modified.size(), patch, report);
    // A copier header on one side only would shift all the data against the other file, so the
    // maker must refuse, name the side that has it and leave the patch empty. The remaining checks
    // need a patch and are skipped.
    if (has_header(p.original) != has_header(p.modified)) {
      EXPECT_EQ(made, has_header(p.original)
                          ? ips_make_result::original_has_header
                          : ips_make_result::modified_has_header);
      EXPECT_TRUE(patch.empty());
      continue;
    }
    ASSERT_EQ(made, ips_make_result::ok);
    EXPECT_EQ(report.patch_size, patch.size());

    const model_patch read = read_ips_patch(patch);
    ASSERT_EQ(read.kind, model_patch_kind::whole);
    EXPECT_EQ(report.records, read.records.size());
    EXPECT_EQ(report.truncates, read.has_length);
    for (const model_record& r : read.records) {
      EXPECT_NE(r.offset, EOF_OFFSET);
      // A record's size field has two bytes, so longer changes have to be split.
      EXPECT_LE(r.data.size(), 0xFFFFu);
    }
    EXPECT_TRUE(model_plain_patched(p.original, read) == p.modified);
    EXPECT_TRUE(model_patched_rom(p.original, read,
                                  model_step_for(p.original)) == p.modified);

    // The study comes first because both the question and the build below take it as input.
    ips_study study;
    ASSERT_EQ(study_ips_patch(patch.data(), patch.size(), study),
              ips_result::ok);
    // The question a run asks has the answer that keeps ORIGINAL as it is
    // for its default.
    const header_question_kind question =
        header_question_for(p.original.size(), study);
    EXPECT_NE(question, header_question_kind::remove);
    // A patch without records gives nothing to judge the header by, so the evidence is checked
    // only when something is written.
    if (question == header_question_kind::add && study.writes_anything) {
      EXPECT_EQ(evidence_of(study), header_evidence::unheadered);
    }
    // Starts as a copy of ORIGINAL because the build patches the buffer in place.
    byte_vector result = p.original;
    growth_plan growth;
    ASSERT_TRUE(build_ips_result_in(result, patch.data(), patch.size(), study,
                                    step_for(p.original), growth));
    EXPECT_TRUE(result == p.modified);
    // Only whether the ROM grows is compared with the model here, not to which size.
    EXPECT_EQ(report.grown_to_megabytes != 0,
              model_grown_length(p.original, read.records,
                                 model_step_for(p.original)) != 0);
  }
}

// Each refusal must also leave the patch empty, so that a caller cannot take a half-made one for a
// result.
TEST(ips_maker, refuses_what_ips_cannot_carry) {
  const bytes rom = fixture_bytes(0x8000);
  const struct {
    const char* name;
    bytes original, modified;
    ips_make_result result;
  } cases[] = {
      {"16 MiB", rom, bytes(IPS_MAKER_LIMIT, 1), ips_make_result::too_large},
      {"a header on ORIGINAL only", headered(rom, 1), rom,
       ips_make_result::original_has_header},
      {"a header on MODIFIED only", rom, headered(rom, 2),
       ips_make_result::modified_has_header},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    byte_vector patch;
    ips_make_report report;
    EXPECT_EQ(
        make_ips_patch(c.original.data(), c.original.size(), c.modified.data(),
                       c.modified.size(), patch, report),
        c.result);
    EXPECT_TRUE(patch.empty());
  }
  byte_vector patch;
  ips_make_report report;
  // One byte below the limit must be accepted; together with the first case above, this fixes the
  // boundary from both sides.
  const bytes longest(IPS_MAKER_LIMIT - 1, 1);
  EXPECT_EQ(make_ips_patch(rom.data(), rom.size(), longest.data(),
                           longest.size(), patch, report),
            ips_make_result::ok);
}

// The records for small edits, as the patch spells them: a record costs 5
// bytes, a run record 8.
TEST(ips_maker, spells_each_change_the_cheapest_way) {
  const bytes rom = fixture_bytes(0x20000, 3);
  // Two edits of these eight bytes with four equal bytes between them cost 5 + 20 = 25 as one
  // record and 2 * (5 + 8) = 26 as two. With six between them one record costs 5 + 22 = 27, so two
  // are cheaper.
  const bytes a = fixture_bytes(8, 4);
  // For the change at 0x454F46 the record starts one byte earlier and repeats that byte unchanged,
  // so its offset no longer spells the end marker.
  const bytes six = fixture_bytes(MODEL_6MIB, 5);
  // Written only where a ROM without a copier header has its internal
  // header, a patch would ask to remove this ROM's header by default.
  const bytes headered_rom = fixture_bytes(0x20200, 8);
  // A run pays off once it beats plain data: nine equal bytes cost 8 as a run and 14 as data,
  // while three cost 8 either way and stay data. Twenty equal bytes between two edits of eight
  // cost 13 + 8 + 13 = 34 in three records, against 5 + 36 = 41 in one.
  const struct {
    const char* name;
    bytes original, modified;
    // The expected records in patch order. The long stretch has 0x1FFFF = 2 * 65,535 + 1 bytes,
    // hence two full records and a third of one byte at 0x10 + 2 * 0xFFFF = 0x2000E. Records that
    // repeat the ROM's own byte, as at 0x101C0, change nothing in the result; that one is 0xFFC0
    // moved on by a header of 0x200 bytes.
    std::vector<model_record> records;
  } cases[] = {
      {"nothing", rom, rom, {}},
      {"a gap of four equal bytes is written across",
       rom,
       written_at(written_at(rom, 0x100, a), 0x10C, a),
       {{0x100, slice(written_at(written_at(rom, 0x100, a), 0x10C, a), 0x100,
                      0x114)}}},
      {"a gap of six is not",
       rom,
       written_at(written_at(rom, 0x100, a), 0x10E, a),
       {{0x100, a}, {0x10E, a}}},
      {"a run", rom, run_at(rom, 0x300, 9, 0xEE), {run_record(0x300, 9, 0xEE)}},
      {"three equal bytes are data",
       rom,
       run_at(rom, 0x300, 3, 0xEE),
       {{0x300, bytes(3, 0xEE)}}},
      {"a run inside data",
       rom,
       written_at(run_at(written_at(rom, 0x400, a), 0x408, 20, 0x11), 0x41C, a),
       {{0x400, a}, run_record(0x408, 20, 0x11), {0x41C, a}}},
      {"a long stretch in records of 65,535 bytes",
       rom,
       written_at(rom, 0x10, fixture_bytes(0x1FFFF, 6)),
       {{0x10, fixture_bytes(0xFFFF, 6)},
        {0x1000F, slice(fixture_bytes(0x1FFFF, 6), 0xFFFF, 0x1FFFE)},
        {0x2000E, {fixture_bytes(0x1FFFF, 6).back()}}}},
      {"shorter: the length after the end marker",
       rom,
       slice(rom, 0, 0x1234),
       {}},
      {"the internal header written behind a copier header too",
       headered_rom,
       written_at(headered_rom, 0xFFC8, {0x77}),
       {{0xFFC8, {0x77}}, {0x101C0, {headered_rom[0x101C0]}}}},
      {"no record at 0x454F46, and the header written where the ROM has it",
       six,
       written_at(six, EOF_OFFSET, {0x99}),
       {{0xFFC0, {six[0xFFC0]}},
        {EOF_OFFSET - 1, {six[EOF_OFFSET - 1], 0x99}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    byte_vector patch;
    ips_make_report report;
    ASSERT_EQ(
        make_ips_patch(c.original.data(), c.original.size(), c.modified.data(),
                       c.modified.size(), patch, report),
        ips_make_result::ok);
    const model_patch read = read_ips_patch(patch);
    ASSERT_EQ(read.kind, model_patch_kind::whole);
    ips_builder expected;
    expected.data = ips_patch_of(c.records, false);
    // The end is added here and not by ips_patch_of, because only a shorter MODIFIED needs its
    // length after the marker.
    if (c.modified.size() < c.original.size())
      expected.end_with_length(static_cast<uint32_t>(c.modified.size()));
    else
      expected.end();
    // Compares the patch itself and not what it produces, so the order, the splitting and the
    // choice between run and data all count.
    EXPECT_TRUE(bytes(patch.begin(), patch.end()) == expected.data);
  }
}

// A hack grown with zeros, as a plain patcher grows: Dovrel's filler (0x02
// at each page's end) is undone by run records of zeros over the gaps
// between, not a record a page.
TEST(ips_maker, undoes_the_filler_with_a_few_runs) {
  const bytes game = fixture_bytes(MODEL_3MIB, 7);
  const bytes hack = joined({game, bytes(MODEL_4MIB - MODEL_3MIB, 0)});
  byte_vector patch;
  ips_make_report report;
  ASSERT_EQ(make_ips_patch(game.data(), game.size(), hack.data(), hack.size(),
                           patch, report),
            ips_make_result::ok);
  const model_patch read = read_ips_patch(bytes(patch.begin(), patch.end()));
  // The same patch has to work where the growth writes filler and where it writes only zeros, so
  // the runs must give the right bytes over both.
  EXPECT_TRUE(model_patched_rom(game, read, model_header::no_header) == hack);
  EXPECT_TRUE(model_plain_patched(game, read) == hack);
  // Sixteen runs cover at most 1,048,560 bytes, 16 fewer than were added; that is enough because
  // the zeros before the first filler byte need no record.
  EXPECT_EQ(report.run_records, 16u);  // 0x100000 bytes, 65,535 a run
  // Sixteen run records of 8 bytes, the 5 bytes of PATCH and the 3 of EOF make 136, which leaves
  // little room for other records.
  EXPECT_LT(patch.size(), 200u);
}

// What Dovrel makes of ORIGINAL, as it is and with its header left out:
// the data of MODIFIED, behind ORIGINAL's header when it has one (the ROM
// matches the patch's source first, even when the two files are one).
void expect_dovrel_applies(file_kind format, const bytes& patch,
                           const file_pair& p) {
  const bytes data = data_of(p.modified);
  // For an ORIGINAL without a header both entries are the same ROM, and the check simply runs
  // twice.
  for (const bytes& rom : {p.original, data_of(p.original)}) {
    byte_vector out;
    checked_patch_report report;
    const checked_patch_result result =
        apply_checked_patch(format, patch.data(), patch.size(), rom.data(),
                            rom.size(), out, report);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next pair.
    ASSERT_EQ(result, checked_patch_result::applied);
    // MODIFIED's own header is not in the patch, so for a pair with headers on both the result
    // carries ORIGINAL's and differs from p.modified.
    const bytes expected =
        has_header(rom) && rom.size() != data_of(p.original).size()
            ? joined({slice(rom, 0, H), data})
            : data;
    EXPECT_TRUE(out == expected);
  }
}

// The patch is made from the whole files but decoded against data_of, since its sizes and CRC32s
// describe the data without copier headers. The action count is compared with the decoder's own,
// so the report cannot drift from what was written.
TEST(bps_maker, every_pair_comes_back_in_dovrel_and_in_a_plain_decoder) {
  for (const file_pair& p : all_pairs()) {
    SCOPED_TRACE(p.name);
    byte_vector made;
    bps_make_report report;
    const std::string metadata = "<made by=\"the tests\"/>";
    ASSERT_EQ(
        make_bps_patch(p.original.data(), p.original.size(), p.modified.data(),
                       p.modified.size(),
                       reinterpret_cast<const unsigned char*>(metadata.data()),
                       metadata.size(), made, report),
        bps_make_result::ok);
    const bytes patch(made.begin(), made.end());
    EXPECT_EQ(report.source_header_left_out, has_header(p.original));
    EXPECT_EQ(report.target_header_left_out, has_header(p.modified));
    decoded_bps decoded;
    ASSERT_EQ(decode_bps(patch, data_of(p.original), decoded), "");
    EXPECT_TRUE(decoded.target == data_of(p.modified));
    EXPECT_EQ(decoded.metadata, metadata);
    EXPECT_EQ(decoded.actions, report.actions);
    EXPECT_EQ(report.actions, report.source_reads + report.target_reads +
                                  report.source_copies + report.target_copies);
    EXPECT_EQ(report.patch_size, patch.size());
    expect_dovrel_applies(file_kind::bps_patch, patch, p);
  }
}

// One patch serves both directions: the first decode turns ORIGINAL's data into MODIFIED's, the
// second leads back from there. The returned text is compared with "" so that a failure prints the
// decoder's reason.
TEST(ups_maker, every_pair_comes_back_both_ways) {
  for (const file_pair& p : all_pairs()) {
    SCOPED_TRACE(p.name);
    byte_vector made;
    ups_make_report report;
    ASSERT_EQ(
        make_ups_patch(p.original.data(), p.original.size(), p.modified.data(),
                       p.modified.size(), made, report),
        ups_make_result::ok);
    const bytes patch(made.begin(), made.end());
    EXPECT_EQ(report.original_header_left_out, has_header(p.original));
    EXPECT_EQ(report.modified_header_left_out, has_header(p.modified));
    bytes out;
    ASSERT_EQ(decode_ups(patch, data_of(p.original), false, out), "");
    EXPECT_TRUE(out == data_of(p.modified));
    ASSERT_EQ(decode_ups(patch, data_of(p.modified), true, out), "");
    EXPECT_TRUE(out == data_of(p.original));
    expect_dovrel_applies(file_kind::ups_patch, patch, p);
  }
}

// Far smaller than the changed bytes: a shift, moved and repeated blocks
// are copies. The progress goes on as the work does.
TEST(bps_maker, copies_what_moved) {
  for (const file_pair& p : structured_pairs()) {
    // These names must match the ones in structured_pairs exactly, as a pair with any other name
    // is skipped.
    if (p.name != "a shift by one byte in the middle" &&
        p.name != "moved and repeated blocks")
      continue;
    SCOPED_TRACE(p.name);
    byte_vector patch;
    bps_make_report report;
    std::vector<int> told;
    // The callback captures nothing and gets the vector through the void pointer, so told must
    // outlive the call to make_bps_patch.
    const bps_progress progress{
        [](void* into, int percent) {
          static_cast<std::vector<int>*>(into)->push_back(percent);
        },
        &told};
    ASSERT_EQ(
        make_bps_patch(p.original.data(), p.original.size(), p.modified.data(),
                       p.modified.size(), nullptr, 0, patch, report, progress),
        bps_make_result::ok);
    // Marker and footer take 16 bytes, which leaves at most 47 for the sizes and all actions,
    // though MODIFIED has more than 0x30000 bytes. That is only possible when the blocks are
    // copied and not carried in the patch.
    EXPECT_LT(patch.size(), 64u);
    // From 0 to 100, never back.
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front(), 0);
    EXPECT_EQ(told.back(), 100);
    // Equal neighbours pass, so the same percentage may be told twice.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  }
}

// The result is compared with a plain sort of all suffixes, slow but simple enough to check by
// eye; the texts are short for that reason and full of repeats, where suffixes share long
// beginnings.
TEST(suffix_array, puts_every_suffix_in_order) {
  const struct {
    const char* name;
    bytes text;
  } cases[] = {
      {"empty", {}},
      {"one byte", {7}},
      {"all equal", bytes(1000, 0)},
      {"two values", joined({bytes(300, 1), bytes(300, 0), bytes(300, 1)})},
      {"a short period",
       [] {
         bytes b;
         // Repeats the five letters abcab, a period that itself begins and ends with ab, so many
         // suffixes agree for a long way before they differ.
         for (int i = 0; i < 2000; ++i) b.push_back("abcab"[i % 5]);
         return b;
       }()},
      {"fixture bytes repeated", joined({fixture_bytes(700), fixture_bytes(700),
                                         slice(fixture_bytes(700), 3, 500)})},
      {"255s and zeros",
       joined({bytes(50, 255), bytes(50, 0), bytes(50, 255)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> sa;
    ASSERT_TRUE(build_suffix_array(c.text.data(), c.text.size(), sa));
    std::vector<int32_t> expected(c.text.size());
    for (size_t i = 0; i < expected.size(); ++i)
      expected[i] = static_cast<int32_t>(i);
    // A suffix that is the beginning of a longer one sorts before it, so a thousand equal bytes
    // must give 999, 998 and so on down to 0. Bytes compare as unsigned, which puts 255 after 0.
    // No two suffixes have the same length, so there are no ties and just one right order.
    std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
      return std::lexicographical_compare(c.text.begin() + a, c.text.end(),
                                          c.text.begin() + b, c.text.end());
    });
    EXPECT_TRUE(sa == expected);
  }
}

}  // namespace
