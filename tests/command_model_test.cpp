// The whole patch command over random ROM lengths and random patches, cut
// ones included, checked against the tests' model of patching: how an IPS
// patch reads, when and how the ROM grows, and that the records land one
// after another in file order.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "command/messages.h"
#include "command/patch_command.h"
#include "engine/rom_file.h"
#include "tests/scripted_seam.h"
#include "tests/test_files.h"

namespace {

constexpr size_t H = MODEL_HEADER_SIZE;

struct model_outcome {
  bytes rom;
  bool backup = false;
  std::vector<std::string> boxes;
};

const char* box_for_refused(model_patch_kind kind) {
  switch (kind) {
    case model_patch_kind::bad_header: return MSG_BAD_PATCH_HEADER.text;
    case model_patch_kind::cut_in_a_record: return MSG_TRUNCATED_PATCH.text;
    case model_patch_kind::missing_end_marker:
      return MSG_MISSING_END_MARKER.text;
    case model_patch_kind::bytes_after_end:
      return MSG_BYTES_AFTER_END_MARKER.text;
    case model_patch_kind::whole: break;
  }
  return "";
}

model_outcome expected_run(const bytes& rom, const bytes& patch,
                           const std::string& rom_path, bool backup) {
  model_outcome out{rom, false, {}};
  const model_patch read = read_ips_patch(patch);
  if (read.kind != model_patch_kind::whole) {
    out.boxes = {box_for_refused(read.kind)};
    return out;
  }
  const bytes patched = model_patched_rom(rom, read);
  if (patched == rom) {
    out.boxes = {MSG_ALREADY_PATCHED.text};
    return out;
  }
  out.boxes = {looks_fine_for(rom), MSG_BACKUP_QUESTION.text};
  if (backup) {
    out.backup = true;
    out.boxes.push_back(backup_saved_text(rom_path));
  }
  const size_t grown = model_grown_length(rom, read);
  if (grown != 0)
    out.boxes.push_back(
        grown_text(grown >= MODEL_6MIB ? 6 : 4, patched.size()));
  out.rom = patched;
  out.boxes.push_back(done_for(patched));
  return out;
}

// Lengths around the ones the rules turn on: the three layouts with a
// header, ROMs between them and past them. None is one of the headerless
// lengths the add question is asked for, nor too short for a ROM (the
// plan's tests cover those).
size_t random_rom_length(std::mt19937& random) {
  const size_t around[] = {MODEL_3MIB + H, 0x340000,       MODEL_4MIB + H,
                           0x500000,       MODEL_6MIB + H, 0x680000};
  size_t base = around[random() % std::size(around)];
  size_t step = random() % 9;
  return base + step >= 4 ? base + step - 4 : 0;
}

// Offsets near the thresholds, the header bytes and the mirror, inside and
// past the ROM.
uint32_t random_offset(std::mt19937& random, size_t rom_length) {
  const uint32_t near[] = {0x8200,   0x101D5,  0x102D0,  0x300200,
                           0x400200, 0x408200, 0x600200, 0x454F46};
  switch (random() % 3) {
    case 0: return static_cast<uint32_t>(random() % (rom_length + 0x100));
    case 1: {
      uint32_t base = near[random() % std::size(near)];
      return base - 0x20 + random() % 0x40;
    }
    default: return static_cast<uint32_t>(random() % (MODEL_6MIB + 0x400));
  }
}

bytes random_patch(std::mt19937& random, size_t rom_length) {
  std::vector<model_record> records;
  const int count = static_cast<int>(random() % 8);
  for (int i = 0; i < count; ++i) {
    uint32_t offset = random_offset(random, rom_length);
    if (random() % 4 == 0)
      records.push_back(run_record(offset,
                                   static_cast<uint16_t>(random() % 400),
                                   static_cast<unsigned char>(random())));
    else
      records.push_back(
          {offset,
           fixture_bytes(1 + random() % 40, static_cast<uint32_t>(random()))});
  }
  bytes patch = ips_patch_of(records);
  // A patch cut anywhere after its header: mid-record, between records, or
  // inside the end marker.
  if (random() % 4 == 0) patch.resize(5 + random() % (patch.size() - 5 + 1));
  return patch;
}

class command_model_test : public temp_folder_test {};

TEST_F(command_model_test, runs_match_the_model_of_growth_and_in_order_writes) {
  const std::string rom = path("game.smc");
  const std::string patch = path("hack.ips");
  const std::string backup = backup_path_for(rom);
  std::mt19937 random(20261221);
  for (int run = 0; run < 60; ++run) {
    const size_t length = random_rom_length(random);
    const bytes original = fixture_bytes(length, static_cast<uint32_t>(run));
    const bytes patch_bytes = random_patch(random, length);
    const bool backup_wanted = random() % 2 == 0;
    SCOPED_TRACE("run " + std::to_string(run) + ", ROM of " +
                 std::to_string(length) + " bytes, patch of " +
                 std::to_string(patch_bytes.size()) + " bytes");

    std::remove(backup.c_str());
    write_file(rom, original);
    write_file(patch, patch_bytes);
    reset_script();
    script.backup_answer = backup_wanted ? box_answer::yes : box_answer::no;
    // The remove question (a patch that looks made for a ROM without a
    // header) is answered No: the ROM is patched as it is.
    script.remove_header_answer = box_answer::no;
    run_patch_command(rom, patch);

    std::vector<std::string> shown;
    for (const shown_box& box : script.shown)
      if (box.kind != question_kind::remove_header) shown.push_back(box.text);
    const model_outcome expected =
        expected_run(original, patch_bytes, rom, backup_wanted);
    EXPECT_EQ(shown, expected.boxes);
    const bytes now = read_file(rom);
    EXPECT_EQ(now.size(), expected.rom.size());
    EXPECT_TRUE(now == expected.rom) << "the ROM differs from the model";
    EXPECT_EQ(file_exists(backup), expected.backup);
    if (expected.backup) {
      EXPECT_TRUE(read_file(backup) == original);
    }
    EXPECT_EQ(script.sounds_played, expected.rom != original ? 1 : 0);
  }
}

}  // namespace
