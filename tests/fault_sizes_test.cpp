// Odd sizes at both ends: ROMs of 0 bytes, 1 byte and 16 MiB, patches of 0
// bytes, 5 bytes and 16 MiB, and records that reach the largest offset three
// bytes can hold. Each run ends in its box with every byte where it belongs.
#include <utility>

#include "command/messages.h"
#include "command/patch_command.h"
#include "command/selections.h"
#include "tests/fault_child.h"
#include "tests/scripted_seam.h"
#include "tests/test_files.h"

namespace {

constexpr size_t MIB = 0x100000;
constexpr uint32_t LARGEST_OFFSET = 0xFFFFFF;
constexpr uint16_t LARGEST_SIZE = 0xFFFF;

class sizes_test : public temp_folder_test {};

// A patch of 256 whole records of 65,535 bytes that together cover the file
// from its start: 16 MiB of patch, the last record near the largest offset.
bytes sixteen_mib_patch() {
  ips_builder builder;
  for (uint32_t k = 0; k < 256; ++k)
    builder.record(k * LARGEST_SIZE, fixture_bytes(LARGEST_SIZE, k));
  return builder.end().data;
}

bytes sixteen_mib_patched() {
  bytes image;
  for (uint32_t k = 0; k < 256; ++k) {
    bytes part = fixture_bytes(LARGEST_SIZE, k);
    image.insert(image.end(), part.begin(), part.end());
  }
  return image;
}

TEST_F(sizes_test, odd_sizes_end_in_their_box_with_every_byte_in_place) {
  const std::string rom = path("game.smc");
  const std::string saved = backup_saved_text(rom);
  const std::vector<std::string> done{
      MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, saved, MSG_DONE.text};
  const std::vector<std::string> grown_and_done{
      MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, saved, MSG_GROWN_6MIB.text,
      MSG_DONE.text};
  using region = std::pair<uint32_t, bytes>;
  struct size_case {
    const char* name;
    size_t rom_size;
    bytes patch;
    std::vector<std::string> boxes;
    size_t length_after;
    std::vector<region> written;  // bytes the ROM must hold afterwards
  };
  const size_case cases[] = {
      {"empty ROM",
       0,
       ips_builder().record(0x10, {1, 2}).end().data,
       done,
       0x12,
       {{0x10, {1, 2}}}},
      {"ROM of one byte",
       1,
       ips_builder().record(0, {9}).end().data,
       done,
       1,
       {{0, {9}}}},
      // Longer than 6 MiB: the expansion is refused and the patch written.
      {"ROM of 16 MiB",
       16 * MIB,
       ips_builder().record(0x500000, {1, 2, 3}).end().data,
       done,
       16 * MIB,
       {{0x500000, {1, 2, 3}}}},
      {"patch of 0 bytes", 0x1000, {}, {MSG_BAD_PATCH_HEADER.text}, 0x1000, {}},
      {"patch of 5 bytes", 0x1000, ips_builder().data, done, 0x1000, {}},
      {"patch of 16 MiB",
       0x300200,
       sixteen_mib_patch(),
       grown_and_done,
       256 * size_t{LARGEST_SIZE},
       {{0, sixteen_mib_patched()}}},
      {"records at the largest offset",
       0x1000,
       ips_builder()
           .run(LARGEST_OFFSET - 0x0F, LARGEST_SIZE, 0xAB)
           .record(LARGEST_OFFSET, fixture_bytes(LARGEST_SIZE, 5))
           .end()
           .data,
       grown_and_done,
       LARGEST_OFFSET + size_t{LARGEST_SIZE},
       {{LARGEST_OFFSET - 0x0F, bytes(0x0F, 0xAB)},
        {LARGEST_OFFSET, fixture_bytes(LARGEST_SIZE, 5)}}},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.name);
    const bytes original = fixture_bytes(c.rom_size, 1);
    write_file(rom, original);
    write_file(path("patch.ips"), c.patch);
    reset_script();
    script.answer_yes = true;
    rom_path = rom;
    patch_path = path("patch.ips");
    run_patch_command();

    EXPECT_TRUE(boxes_are(shown_texts(), c.boxes));
    const bytes after = read_file(rom);
    if (after.size() != c.length_after) {
      ADD_FAILURE() << "the ROM is " << after.size() << " bytes long";
      continue;
    }
    // What the records did not reach is the ROM's own (or, past its end,
    // the expansion's); each record holds what the patch says.
    size_t first_written = after.size();
    for (const region& r : c.written) {
      first_written = std::min<size_t>(first_written, r.first);
      EXPECT_TRUE(
          std::equal(r.second.begin(), r.second.end(), after.begin() + r.first))
          << "record at " << r.first;
    }
    EXPECT_TRUE(std::equal(
        after.begin(), after.begin() + std::min(first_written, original.size()),
        original.begin()));
    if (c.boxes.size() > 1) {
      EXPECT_EQ(read_file(rom + ".bak"), original);
    }
  }
}

}  // namespace
