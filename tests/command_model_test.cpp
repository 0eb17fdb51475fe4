// The whole patch command over random ROM lengths and random patches, cut
// ones included, checked against a small model written here from the rules
// alone: how an IPS patch reads, when and how the ROM grows, and that the
// records land one after another in file order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "command/messages.h"
#include "command/patch_command.h"
#include "command/selections.h"
#include "engine/rom_file.h"
#include "tests/scripted_seam.h"
#include "tests/test_files.h"

namespace {

constexpr size_t HEADER = 0x200;
constexpr size_t ROM_3MIB = 0x300000 + HEADER;
constexpr size_t ROM_4MIB = 0x400000 + HEADER;
constexpr size_t ROM_6MIB = 0x600000 + HEADER;

// A record as the model reads it: count bytes at offset, data or a run.
struct model_record {
  size_t offset;
  bytes content;
};

struct model_patch {
  bool cut = false;  // a record runs past the end
  int32_t largest_offset = 0;
  std::vector<model_record> records;
};

size_t big_endian(const bytes& in, size_t at, size_t count) {
  size_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | in[at + i];
  return value;
}

// "PATCH", then records until "EOF" as the last three bytes or until fewer
// than three bytes are left.
model_patch read_patch(const bytes& patch) {
  model_patch out;
  auto cut = [&out] {
    out.cut = true;
    return out;
  };
  for (size_t at = 5;;) {
    size_t left = patch.size() - at;
    if (left < 3) return out;
    if (left == 3 && patch[at] == 'E' && patch[at + 1] == 'O' &&
        patch[at + 2] == 'F')
      return out;
    size_t offset = big_endian(patch, at, 3);
    out.largest_offset =
        std::max(out.largest_offset, static_cast<int32_t>(offset));
    at += 3;
    if (patch.size() - at < 2) return cut();
    size_t size = big_endian(patch, at, 2);
    at += 2;
    if (size == 0) {
      if (patch.size() - at < 3) return cut();
      out.records.push_back(
          {offset, bytes(big_endian(patch, at, 2), patch[at + 2])});
      at += 3;
    } else {
      if (patch.size() - at < size) return cut();
      out.records.push_back(
          {offset, bytes(patch.begin() + at, patch.begin() + at + size)});
      at += size;
    }
  }
}

// The growth: past 0x400200 the 6 MiB layout, past 0x300200 the 4 MiB one,
// each up to its length only; new bytes are the filler (0x02 on the last
// byte of each 256-byte page of ROM data up to 4 MiB, else 0); the 6 MiB
// layout then sets the header bytes 25 02 0D at 0x101D5 and copies the
// 32 KiB at 0x8200 to 0x408200. Returns the box that says so, or null.
const box_message* grow(bytes& rom, int32_t largest_offset) {
  size_t offset = static_cast<size_t>(largest_offset);
  size_t target = offset > ROM_4MIB   ? ROM_6MIB
                  : offset > ROM_3MIB ? ROM_4MIB
                                      : 0;
  if (target == 0 || rom.size() >= target) return nullptr;
  const size_t from = rom.size();
  rom.resize(target, 0x00);
  for (size_t f = from; f < target; ++f)
    if ((f + 1) % 0x100 == 0 && f + 1 <= 0x4002EF) rom[f] = 0x02;
  if (target == ROM_4MIB) return &MSG_GROWN_4MIB;
  const unsigned char layout[] = {0x25, 0x02, 0x0D};
  std::copy(std::begin(layout), std::end(layout), rom.begin() + 0x101D5);
  std::copy(rom.begin() + 0x8200, rom.begin() + 0x10200,
            rom.begin() + 0x408200);
  return &MSG_GROWN_6MIB;
}

void apply_in_order(bytes& rom, const std::vector<model_record>& records) {
  for (const model_record& r : records) {
    if (r.content.empty()) continue;
    if (rom.size() < r.offset + r.content.size())
      rom.resize(r.offset + r.content.size(), 0);
    std::copy(r.content.begin(), r.content.end(), rom.begin() + r.offset);
  }
}

struct model_outcome {
  bytes rom;
  bool backup = false;
  std::vector<std::string> boxes;
};

model_outcome expected_run(const bytes& rom, const bytes& patch,
                           const std::string& rom_path, bool backup) {
  model_outcome out{rom, false, {}};
  const model_patch read = read_patch(patch);
  if (read.cut) {
    out.boxes = {MSG_TRUNCATED_PATCH.text};
    return out;
  }
  out.boxes = {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text};
  if (backup) {
    out.backup = true;
    out.boxes.push_back(backup_saved_text(rom_path));
  }
  if (const box_message* grown = grow(out.rom, read.largest_offset))
    out.boxes.push_back(grown->text);
  apply_in_order(out.rom, read.records);
  out.boxes.push_back(MSG_DONE.text);
  return out;
}

// Lengths around the ones the rules turn on: empty, the mirrored block, the
// header bytes, the three layouts and a ROM between them. None is one of
// the headerless lengths the header guard asks about.
size_t random_rom_length(std::mt19937& random) {
  const size_t around[] = {0,        0x8200,   0x101D5, ROM_3MIB,
                           ROM_4MIB, 0x500000, ROM_6MIB};
  size_t base = around[random() % std::size(around)];
  size_t step = random() % 9;
  return base + step >= 4 ? base + step - 4 : 0;
}

// Offsets near the thresholds, the header bytes and the mirror, inside and
// past the ROM.
uint32_t random_offset(std::mt19937& random, size_t rom_length) {
  const uint32_t near[] = {0x8200,   0x101D5,  0x102D0,  ROM_3MIB,
                           ROM_4MIB, 0x408200, ROM_6MIB, 0x454F46};
  switch (random() % 3) {
    case 0: return static_cast<uint32_t>(random() % (rom_length + 0x100));
    case 1: {
      uint32_t base = near[random() % std::size(near)];
      return base - 2 + random() % 5;
    }
    default: return static_cast<uint32_t>(random() % (ROM_6MIB + 0x100));
  }
}

bytes random_patch(std::mt19937& random, size_t rom_length) {
  ips_builder patch;
  const int records = static_cast<int>(random() % 8);
  for (int i = 0; i < records; ++i) {
    uint32_t offset = random_offset(random, rom_length);
    if (random() % 4 == 0) {
      patch.run(offset, static_cast<uint16_t>(random() % 400),
                static_cast<unsigned char>(random()));
    } else {
      bytes data(1 + random() % 40);
      for (unsigned char& b : data) b = static_cast<unsigned char>(random());
      patch.record(offset, data);
    }
  }
  patch.end();
  // A patch cut anywhere after its header: mid-record, between records, or
  // inside the end marker.
  if (random() % 4 == 0)
    patch.data.resize(5 + random() % (patch.data.size() - 5 + 1));
  return patch.data;
}

class command_model_test : public temp_folder_test {};

TEST_F(command_model_test, runs_match_the_model_of_growth_and_in_order_writes) {
  const std::string rom = path("game.smc");
  const std::string patch = path("hack.ips");
  const std::string backup = backup_path_for(rom);
  std::mt19937 random(20261221);
  for (int run = 0; run < 60; ++run) {
    const size_t length = random_rom_length(random);
    const bytes original = patterned(length, static_cast<unsigned>(run));
    const bytes patch_bytes = random_patch(random, length);
    const bool backup_wanted = random() % 2 == 0;
    SCOPED_TRACE("run " + std::to_string(run) + ", ROM of " +
                 std::to_string(length) + " bytes, patch of " +
                 std::to_string(patch_bytes.size()) + " bytes");

    std::remove(backup.c_str());
    write_file(rom, original);
    write_file(patch, patch_bytes);
    reset_script();
    script.answer_yes = backup_wanted;
    rom_path = rom;
    patch_path = patch;
    run_patch_command();

    const model_outcome expected =
        expected_run(original, patch_bytes, rom, backup_wanted);
    EXPECT_EQ(shown_texts(), expected.boxes);
    const bytes now = read_file(rom);
    EXPECT_EQ(now.size(), expected.rom.size());
    EXPECT_TRUE(now == expected.rom) << "the ROM differs from the model";
    EXPECT_EQ(file_exists(backup), expected.backup);
    if (expected.backup) {
      EXPECT_TRUE(read_file(backup) == original);
    }
    EXPECT_EQ(script.sounds_played,
              expected.boxes.back() == MSG_DONE.text ? 1 : 0);
  }
}

}  // namespace
