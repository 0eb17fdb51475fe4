// Odd sizes at both ends: ROMs of 0 bytes, 1 byte, 16 MiB and the largest a
// run takes, patches of 0 bytes, 5 bytes, 16 MiB and the largest a run
// takes, files one byte past each limit, and records that reach the largest
// offset three bytes can hold. Each run ends in its box with the ROM the
// model says, byte for byte.
#include <filesystem>

#include "command/messages.h"
#include "command/patch_command.h"
#include "tests/scripted_seam.h"
#include "tests/test_files.h"

namespace {

constexpr size_t MIB = 0x100000;
constexpr size_t ROM_LIMIT = 32 * MIB;
constexpr size_t PATCH_LIMIT = 64 * MIB;
constexpr uint32_t LARGEST_OFFSET = 0xFFFFFF;
constexpr uint16_t LARGEST_SIZE = 0xFFFF;

class sizes_test : public temp_folder_test {};

// A patch of 256 whole records of 65,535 bytes that together cover the file
// from its start: 16 MiB of patch, the last record near the largest offset.
bytes sixteen_mib_patch() {
  std::vector<model_record> records;
  for (uint32_t k = 0; k < 256; ++k)
    records.push_back({k * LARGEST_SIZE, fixture_bytes(LARGEST_SIZE, k)});
  return ips_patch_of(records);
}

// A patch exactly as long as a run takes: "PATCH", runs of no bytes at
// offset 0 (eight zero bytes each) and "EOF". It writes nothing.
bytes largest_patch() {
  bytes patch(PATCH_LIMIT, 0);
  const bytes start = ips_builder().data;
  std::copy(start.begin(), start.end(), patch.begin());
  const bytes end{'E', 'O', 'F'};
  std::copy(end.begin(), end.end(), patch.end() - 3);
  return patch;
}

// A file of length bytes that holds only zeros, made without writing them.
void write_sparse_file(const std::string& path, size_t length) {
  write_file(path, {});
  std::filesystem::resize_file(path, length);
}

TEST_F(sizes_test, odd_sizes_end_in_their_box_with_every_byte_in_place) {
  const std::string rom = path("game.smc");
  const std::string patch = path("patch.ips");
  const std::string saved = backup_saved_text(rom);
  const std::string looks_fine = MSG_LOOKS_FINE.text;
  const std::vector<std::string> done{looks_fine, MSG_BACKUP_QUESTION.text,
                                      saved, MSG_DONE.text};
  // Grown past the 6 MiB layout: the notice's first line, then the length.
  const std::string grown = MSG_GROWN_6MIB.text;
  const std::vector<std::string> grown_and_done{
      looks_fine, MSG_BACKUP_QUESTION.text, saved,
      grown.substr(0, grown.find('\n') + 1), MSG_DONE.text};
  const std::vector<std::string> already{MSG_ALREADY_PATCHED.text};
  struct size_case {
    const char* name;
    size_t rom_size;  // a ROM of fixture bytes; past ROM_LIMIT, zeros
    bytes patch;      // empty with patch_size: zeros of that length
    size_t patch_size;
    std::vector<std::string> boxes;
    patch_outcome outcome;
  };
  const patch_outcome patched = patch_outcome::patched,
                      not_patched = patch_outcome::not_patched,
                      unchanged = patch_outcome::already_patched;
  const size_case cases[] = {
      // Too short for any EarthBound ROM: refused, whatever the patch.
      {"empty ROM",
       0,
       ips_builder().record(0x10, {1, 2}).end().data,
       0,
       {implausible_rom_text(true, false, 0)},
       not_patched},
      {"ROM of one byte",
       1,
       ips_builder().record(0, {9}).end().data,
       0,
       {implausible_rom_text(true, false, 1)},
       not_patched},
      // Longer than 6 MiB: not grown, the record written.
      {"ROM of 16 MiB", 16 * MIB,
       ips_builder().record(0x500000, {1, 2, 3}).end().data, 0, done, patched},
      {"ROM as long as a run takes", ROM_LIMIT,
       ips_builder().record(ROM_LIMIT - 3, {4, 5, 6}).end().data, 0, done,
       patched},
      {"ROM one byte longer",
       ROM_LIMIT + 1,
       ips_builder().record(0x10, {1}).end().data,
       0,
       {MSG_ROM_TOO_LARGE.text},
       not_patched},
      {"patch of 0 bytes",
       0x300200,
       {},
       0,
       {unknown_patch_text(unknown_patch::empty, nullptr)},
       not_patched},
      {"patch of 5 bytes (\"PATCH\")",
       0x300200,
       ips_builder().data,
       0,
       {MSG_MISSING_END_MARKER.text},
       not_patched},
      {"patch of 8 bytes (\"PATCHEOF\")", 0x300200, ips_builder().end().data, 0,
       already, unchanged},
      {"patch of 16 MiB", 0x300200, sixteen_mib_patch(), 0, grown_and_done,
       patched},
      {"patch as long as a run takes", 0x300200, largest_patch(), 0, already,
       unchanged},
      {"patch one byte longer",
       0x300200,
       {},
       PATCH_LIMIT + 1,
       {MSG_PATCH_TOO_LARGE.text},
       not_patched},
      {"records at the largest offset", 0x300200,
       ips_builder()
           .run(LARGEST_OFFSET - 0x0F, LARGEST_SIZE, 0xAB)
           .record(LARGEST_OFFSET, fixture_bytes(LARGEST_SIZE, 5))
           .end()
           .data,
       0, grown_and_done, patched},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(rom + ".bak");
    const bytes original =
        c.rom_size > ROM_LIMIT ? bytes{} : fixture_bytes(c.rom_size, 1);
    if (c.rom_size > ROM_LIMIT)
      write_sparse_file(rom, c.rom_size);
    else
      write_file(rom, original);
    if (c.patch_size)
      write_sparse_file(patch, c.patch_size);
    else
      write_file(patch, c.patch);
    reset_script();
    script.backup_answer = box_answer::yes;
    EXPECT_EQ(run_patch_command(rom, patch).outcome, c.outcome);
    EXPECT_TRUE(boxes_are(shown_texts(), c.boxes));
    if (c.rom_size > ROM_LIMIT) {
      EXPECT_EQ(std::filesystem::file_size(rom), c.rom_size);
      continue;
    }
    const bool changed = c.outcome == patched;
    const bytes expected =
        changed ? model_patched_rom(original, read_ips_patch(c.patch).records)
                : original;
    EXPECT_TRUE(read_file(rom) == expected)
        << "the ROM is " << read_file(rom).size() << " bytes long, not "
        << expected.size();
    EXPECT_EQ(file_exists(rom + ".bak"), changed);
    if (changed) {
      EXPECT_TRUE(read_file(rom + ".bak") == original);
    }
  }
}

}  // namespace
