// Zip archives from the tests' writer through the reader: the directory of
// stored, deflated and ZIP64 entries, folders and names in either encoding;
// each entry extracted and checked; damaged, encrypted and oversized
// archives and entries refused with their result.
#include "engine/zip_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/crc32.h"
#include "tests/rom_model.h"
#include "tests/zip_encoder.h"

namespace {

// A limit small enough for the tests' entries to reach.
constexpr uint64_t LIMIT = 0x3000;

// The patches hold 4608 and 2048 bytes, both under LIMIT (12288), so their entries fail only where
// a case changes something about them.
const bytes PATCH_A = fixture_bytes(0x1200, 1);
const bytes PATCH_B = fixture_bytes(0x800, 2);
// Twenty copies of a 61-byte text make 1220 bytes. The repetition lets deflate shrink it, which
// the comparison of compressed and plain size further down depends on.
const bytes README = [] {
  const std::string text =
      "Hack v1\r\nApply Hack v1.ips to a clean ROM without a header.\r\n";
  bytes out;
  for (int line = 0; line < 20; ++line)
    out.insert(out.end(), text.begin(), text.end());
  return out;
}();

zip_test_entry stored(const std::string& name, const bytes& data) {
  zip_test_entry entry;
  entry.name = name;
  entry.data = data;
  return entry;
}
zip_test_entry packed(const std::string& name, const bytes& data) {
  return deflated_entry(name, data);
}
// Takes the entry by value, changes that copy and returns it, so calls can be nested: the inner
// change is applied first, as in states() followed by as_zip64.
template <typename change>
zip_test_entry with(zip_test_entry entry, change how) {
  how(entry);
  return entry;
}
// Bit 0 of the flags marks an encrypted entry. The whole field is assigned, so this and utf8_flag
// can't be combined on one entry: the later one would win. The data stays plain, so the reader has
// to refuse from the header alone.
void encrypted(zip_test_entry& entry) { entry.flags = 1; }
void as_zip64(zip_test_entry& entry) { entry.zip64 = true; }
void utf8_flag(zip_test_entry& entry) { entry.flags = 1u << 11; }
void bzip2(zip_test_entry& entry) { entry.method = 12; }
// Method 99 stands for AES encryption, so the cases expect encrypted rather than
// unsupported_method, which bzip2's method 12 gets.
void aes(zip_test_entry& entry) { entry.method = 99; }
void wrong_crc32(zip_test_entry& entry) { entry.stated_crc32 = 0x1234; }
// The size the records state, instead of the data's.
auto states(uint64_t size) {
  // The size is captured by value because the lambda runs after states() has returned.
  return [size](zip_test_entry& entry) { entry.stated_size = size; };
}

// What one listed entry must give. The name is the UTF-8 the reader should produce, which can
// differ from the bytes in the archive. When extracted isn't ok, contents goes unused.
struct expected_entry {
  std::string name;
  zip_result extracted;
  bytes contents;  // when extracted is ok
  bool is_folder = false;
};

// The entries are compared by position, so they must stand in the directory's order; they are
// looked at only when the directory result is ok.
struct archive_case {
  const char* what;
  bytes archive;
  zip_result directory;
  std::vector<expected_entry> entries;
};

// The archive with its byte at `at` changed.
bytes damaged_at(zip_layout layout, size_t at) {
  // XOR with a nonzero value is sure to change the byte. The layout is a copy, so hack_layout can
  // serve several damaged cases. Offsets count from the archive's start: 30 + 10 + 3 skips the
  // first entry's 30-byte local header and its 10-byte name "readme.txt", and lands on the fourth
  // byte of its deflated data.
  layout.archive[at] ^= 0x5A;
  return layout.archive;
}

zip_plan plan_of(std::vector<zip_test_entry> entries) {
  zip_plan plan;
  plan.entries = std::move(entries);
  return plan;
}
bytes archive_of(std::vector<zip_test_entry> entries) {
  return zip_archive_of(plan_of(std::move(entries)));
}

std::vector<archive_case> archive_cases() {
  const zip_plan hack =
      plan_of({packed("Hack v1.ips", PATCH_A), packed("readme.txt", README),
               stored("extras/", {}), stored("extras/Optional.bps", PATCH_B)});
  const zip_layout hack_layout = zip_layout_of(hack);
  const std::vector<expected_entry> hack_entries = {
      {"Hack v1.ips", zip_result::ok, PATCH_A},
      {"readme.txt", zip_result::ok, README},
      {"extras/", zip_result::ok, {}, true},
      {"extras/Optional.bps", zip_result::ok, PATCH_B}};
  zip_plan hack64 = hack;
  hack64.zip64_end = true;
  for (zip_test_entry& entry : hack64.entries) entry.zip64 = true;
  zip_plan commented = hack;
  // The comment holds the end record's own signature, 12 bytes before the archive's end. That is
  // too near the end for a 22-byte end record, so the reader must not take it for one.
  commented.comment = "Made for the hack's release, PK\x05\x06 inside.";

  zip_layout no_locator = zip_layout_of(hack64);
  // The ZIP64 locator is 20 bytes long and sits directly before the end record. Erasing its 4-byte
  // signature leaves the entries and directory in front of it at their offsets, but
  // no_locator.end_record is stale afterwards.
  const size_t locator = no_locator.end_record - 20;
  no_locator.archive.erase(no_locator.archive.begin() + locator,
                           no_locator.archive.begin() + locator + 4);
  // With no archive comment, losing one byte leaves 21 of the end record's 22.
  const bytes cut =
      slice(hack_layout.archive, 0, hack_layout.archive.size() - 1);
  bytes directory_moved = hack_layout.archive;
  // Byte 16 of the end record is the low byte of the directory's little-endian offset. The
  // directory itself stays where it was.
  ++directory_moved[hack_layout.end_record + 16];

  // These two sit on either side of the boundary: 12288 bytes must be extracted, 12289 refused.
  const bytes limit_bytes = fixture_bytes(LIMIT, 3);
  const bytes past_limit = fixture_bytes(LIMIT + 1, 4);
  zip_plan unicode_path = plan_of({stored("Hack.ips", PATCH_B)});
  const bytes utf8_name = {'H', 0xC3, 0xA4, 'c', 'k', '.', 'i', 'p', 's'};
  // Info-ZIP's field: version 1, the CRC32 of the header's name, the name.
  const uint32_t name_crc =
      crc32(reinterpret_cast<const unsigned char*>("Hack.ips"), 8);
  // The field's id 0x7075 and its length are little-endian. The length 14 is 1 for the version, 4
  // for the CRC32 and 9 for the UTF-8 name. The CRC32 ties the field to the header's name, so
  // changing "Hack.ips" means changing the crc32 call and its length 8 too.
  unicode_path.entries[0].extra =
      joined({{0x75, 0x70, 14, 0, 1, static_cast<unsigned char>(name_crc),
               static_cast<unsigned char>(name_crc >> 8),
               static_cast<unsigned char>(name_crc >> 16),
               static_cast<unsigned char>(name_crc >> 24)},
              utf8_name});

  // Byte 0x84 in code page 437 is the letter that UTF-8 writes as C3 A4, so both encodings must
  // list the same spelling. The c after it is written \x63 because a hex escape would swallow a
  // following hex digit. An entry that states 0x100 but inflates to 12289 bytes is damaged, not
  // too_large: the limit is judged by the stated size. A stated size of 1 << 40 doesn't fit the
  // 32-bit fields, hence as_zip64.
  return {
      {"a stored entry",
       archive_of({stored("Hack v1.ips", PATCH_A)}),
       zip_result::ok,
       {{"Hack v1.ips", zip_result::ok, PATCH_A}}},
      {"patches, a readme and a folder", hack_layout.archive, zip_result::ok,
       hack_entries},
      {"ZIP64 records throughout", zip_archive_of(hack64), zip_result::ok,
       hack_entries},
      {"a comment after the end record", zip_archive_of(commented),
       zip_result::ok, hack_entries},
      {"no entries", archive_of({}), zip_result::ok, {}},
      {"an entry of the limit's size",
       archive_of({packed("a.ips", limit_bytes)}),
       zip_result::ok,
       {{"a.ips", zip_result::ok, limit_bytes}}},
      {"names in code page 437 and flagged UTF-8",
       archive_of({stored("H\x84\x63k.ips", PATCH_B),
                   with(stored("H\xC3\xA4\x63k.bps", PATCH_B), utf8_flag)}),
       zip_result::ok,
       {{"H\xC3\xA4\x63k.ips", zip_result::ok, PATCH_B},
        {"H\xC3\xA4\x63k.bps", zip_result::ok, PATCH_B}}},
      {"a UTF-8 name in Info-ZIP's field",
       zip_archive_of(unicode_path),
       zip_result::ok,
       {{"H\xC3\xA4\x63k.ips", zip_result::ok, PATCH_B}}},

      {"a damaged directory record",
       damaged_at(hack_layout, hack_layout.directory + 1),
       zip_result::damaged,
       {}},
      {"the directory's offset off by one",
       directory_moved,
       zip_result::damaged,
       {}},
      {"a damaged local header",
       damaged_at(hack_layout, hack_layout.local_headers[1]),
       zip_result::damaged,
       {}},
      {"the archive cut short", cut, zip_result::damaged, {}},
      {"no ZIP64 locator in front of a saturated end record",
       no_locator.archive,
       zip_result::damaged,
       {}},
      {"not an archive", PATCH_A, zip_result::damaged, {}},

      {"an encrypted entry",
       archive_of({with(stored("Hack v1.ips", PATCH_A), encrypted),
                   packed("readme.txt", README)}),
       zip_result::ok,
       {{"Hack v1.ips", zip_result::encrypted, {}},
        {"readme.txt", zip_result::ok, README}}},
      {"an AES entry",
       archive_of({with(stored("Hack v1.ips", PATCH_A), aes)}),
       zip_result::ok,
       {{"Hack v1.ips", zip_result::encrypted, {}}}},
      {"a bzip2 entry",
       archive_of({with(stored("Hack v1.ips", PATCH_A), bzip2)}),
       zip_result::ok,
       {{"Hack v1.ips", zip_result::unsupported_method, {}}}},
      {"a wrong CRC32",
       archive_of({with(packed("Hack v1.ips", PATCH_A), wrong_crc32)}),
       zip_result::ok,
       {{"Hack v1.ips", zip_result::damaged, {}}}},
      {"deflated data damaged",
       damaged_at(zip_layout_of(plan_of({packed("readme.txt", README)})),
                  30 + 10 + 3),
       zip_result::ok,
       {{"readme.txt", zip_result::damaged, {}}}},
      {"a stored entry whose sizes differ",
       archive_of({with(stored("Hack v1.ips", PATCH_A), states(0x1000))}),
       zip_result::ok,
       {{"Hack v1.ips", zip_result::damaged, {}}}},
      {"a deflated entry shorter than it says",
       archive_of(
           {with(packed("Hack v1.ips", PATCH_A), states(PATCH_A.size() + 1))}),
       zip_result::ok,
       {{"Hack v1.ips", zip_result::damaged, {}}}},
      {"a deflated entry that inflates past what it says",
       archive_of({with(packed("Hack v1.ips", past_limit), states(0x100))}),
       zip_result::ok,
       {{"Hack v1.ips", zip_result::damaged, {}}}},
      {"an entry past the limit",
       archive_of({packed("Hack v1.ips", past_limit)}),
       zip_result::ok,
       {{"Hack v1.ips", zip_result::too_large, {}}}},
      {"a ZIP64 entry that says it is past the limit",
       archive_of(
           {with(with(packed("Hack v1.ips", PATCH_A), states(1ull << 40)),
                 as_zip64)}),
       zip_result::ok,
       {{"Hack v1.ips", zip_result::too_large, {}}}},
  };
}

TEST(ZipArchive, ReadsTheDirectoryAndEachEntryOrRefusesIt) {
  for (const archive_case& c : archive_cases()) {
    SCOPED_TRACE(c.what);
    // Starts with one entry so that both outcomes show: a refusal must leave it, and a success
    // must replace it, even with an empty list.
    std::vector<zip_entry> entries = {zip_entry{}};
    const zip_result listed =
        read_zip_directory(c.archive.data(), c.archive.size(), entries);
    ASSERT_EQ(listed, c.directory);
    if (listed != zip_result::ok) {
      EXPECT_EQ(entries.size(), 1u) << "left as it was";
      continue;
    }
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(entries.size(), c.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(c.entries[i].name);
      EXPECT_EQ(entries[i].name, c.entries[i].name);
      EXPECT_EQ(entries[i].is_folder, c.entries[i].is_folder);
      // The marker byte must survive a refused extraction. For a folder it must be gone, leaving
      // out empty.
      bytes out = {0x77};
      EXPECT_EQ(read_zip_entry(c.archive.data(), c.archive.size(), entries[i],
                               out, LIMIT),
                c.entries[i].extracted);
      EXPECT_EQ(out, c.entries[i].extracted == zip_result::ok
                         ? c.entries[i].contents
                         : bytes{0x77});
    }
  }
}

TEST(ZipArchive, GivesEachEntrysMethodAndSizes) {
  const bytes zip =
      archive_of({stored("a.ips", PATCH_B), packed("readme.txt", README)});
  std::vector<zip_entry> entries;
  ASSERT_EQ(read_zip_directory(zip.data(), zip.size(), entries),
            zip_result::ok);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].method, ZIP_STORED);
  EXPECT_EQ(entries[0].size, PATCH_B.size());
  EXPECT_EQ(entries[0].compressed_size, PATCH_B.size());
  EXPECT_EQ(entries[1].method, ZIP_DEFLATED);
  EXPECT_EQ(entries[1].size, README.size());
  // Deflates the text a second time, so this needs the encoder to give the same length for the
  // same input.
  EXPECT_EQ(entries[1].compressed_size, deflated(README).size());
  EXPECT_LT(entries[1].compressed_size, entries[1].size);
}

TEST(ZipArchive, RefusesAnEntryPastThePatchLimitBeforeInflatingIt) {
  // Says it is one byte past the limit; its data is far shorter.
  const bytes zip = archive_of(
      {with(packed("bomb.ips", PATCH_A), states(PATCH_SIZE_LIMIT + 1))});
  std::vector<zip_entry> entries;
  ASSERT_EQ(read_zip_directory(zip.data(), zip.size(), entries),
            zip_result::ok);
  bytes out;
  // No limit is passed, so this tests the default one. Inflating first would find 4608 bytes and a
  // size mismatch, which the table above expects as damaged; too_large shows the stated size was
  // checked before that.
  EXPECT_EQ(read_zip_entry(zip.data(), zip.size(), entries[0], out),
            zip_result::too_large);
}

TEST(ZipArchive, RefusesADirectoryOfMoreEntriesThanALimit) {
  zip_plan many;
  // The <= adds one entry more than the limit; the pop_back below brings the plan to exactly the
  // limit, which must be accepted.
  for (size_t i = 0; i <= ZIP_ENTRY_LIMIT; ++i)
    many.entries.push_back(stored(std::to_string(i), {}));
  many.zip64_end = true;
  const bytes zip = zip_archive_of(many);
  std::vector<zip_entry> entries;
  EXPECT_EQ(read_zip_directory(zip.data(), zip.size(), entries),
            zip_result::too_large);
  many.entries.pop_back();
  const bytes fewer = zip_archive_of(many);
  EXPECT_EQ(read_zip_directory(fewer.data(), fewer.size(), entries),
            zip_result::ok);
  EXPECT_EQ(entries.size(), ZIP_ENTRY_LIMIT);
}

}  // namespace
