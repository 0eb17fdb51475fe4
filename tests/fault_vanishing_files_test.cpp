// The ROM or the patch disappears, is replaced or changes length while one of
// the command's boxes is open (the user is free to use other programs then).
// Every run must end in the box that says what happened, and nothing may be
// written that is neither the ROM's own bytes, the expansion filler nor the
// patch's records.
#include <filesystem>

#include "command/messages.h"
#include "command/patch_command.h"
#include "command/selections.h"
#include "fault_child.h"
#include "scripted_seam.h"
#include "test_files.h"

namespace {

constexpr size_t SMALL_ROM = 0x10000;
// Past 3 MiB of ROM data, so a 3 MiB image is grown to 4 MiB first.
constexpr uint32_t GROWING_OFFSET = 0x300300;

const char* const LOOKS_FINE = MSG_LOOKS_FINE.text;
const char* const QUESTION = MSG_BACKUP_QUESTION.text;
const char* const SAVED = MSG_BACKUP_SAVED_START.text;
const char* const GROWN = MSG_GROWN_4MIB.text;

enum class rom_after {
  untouched,  // as it was once the box's action was done
  absent,     // gone, and not made again
  patched,    // what was there, grown if needed, with the records written
  grown_only  // grown to 4 MiB, the records not written
};

class vanishing_files_test : public temp_folder_test {
 protected:
  std::string rom() const { return path("game.smc"); }
  std::string patch() const { return path("patch.ips"); }
  std::string backup() const { return rom() + ".bak"; }

  // The patch's records: a data record and a run inside a small ROM, and
  // one past 3 MiB when the ROM is to be grown.
  struct record {
    uint32_t offset;
    bytes content;
    bool is_run;  // written as a run record of content's one value
  };
  std::vector<record> records(bool growing) const {
    std::vector<record> all{{0x100, {1, 2, 3, 4}, false},
                            {0x200, bytes(16, 0xEE), true}};
    if (growing) all.push_back({GROWING_OFFSET, {5, 6}, false});
    return all;
  }
  bytes patch_for(bool growing) const {
    ips_builder builder;
    for (const record& r : records(growing)) {
      if (r.is_run)
        builder.run(r.offset, static_cast<uint16_t>(r.content.size()),
                    r.content[0]);
      else
        builder.record(r.offset, r.content);
    }
    return builder.end().data;
  }
};

// Changes a file in the test's folder; growing says which ROM size is in use.
using file_action = void (*)(const std::string& folder, bool growing);

void delete_rom(const std::string& folder, bool) {
  std::filesystem::remove(folder + "/game.smc");
}
void delete_patch(const std::string& folder, bool) {
  std::filesystem::remove(folder + "/patch.ips");
}
void replace_rom(const std::string& folder, bool growing) {
  write_file(folder + "/other.smc",
             patterned(growing ? 0x300200 : SMALL_ROM, 9));
  std::filesystem::rename(folder + "/other.smc", folder + "/game.smc");
}
void shorten_rom(const std::string& folder, bool) {
  std::filesystem::resize_file(folder + "/game.smc", 0x200000);
}
void lengthen_rom(const std::string& folder, bool) {
  bytes longer = read_file(folder + "/game.smc");
  longer.resize(longer.size() + 0x400, 0x77);
  write_file(folder + "/game.smc", longer);
}
// The patch loses its last byte: its last record is cut.
void cut_patch(const std::string& folder, bool) {
  bytes shorter = read_file(folder + "/patch.ips");
  shorter.resize(shorter.size() - 4);
  write_file(folder + "/patch.ips", shorter);
}
void replace_patch_with_other_file(const std::string& folder, bool) {
  write_file(folder + "/patch.ips", {'N', 'O', 'T', ' ', 'I', 'P', 'S'});
}

TEST_F(vanishing_files_test, a_file_changed_between_boxes_ends_in_its_box) {
  struct change_case {
    const char* name;
    const char* box;  // the box during which the file changes
    file_action action;
    bool answer_yes;
    bool growing;  // a 3 MiB ROM and a patch that needs it grown
    const char* last_box;
    rom_after rom;
  };
  const change_case cases[] = {
      {"ROM deleted before the backup", LOOKS_FINE, delete_rom, true, false,
       MSG_BACKUP_FAILED.text, rom_after::absent},
      {"ROM deleted, no backup", QUESTION, delete_rom, false, false,
       MSG_ROM_OPEN_FAILED.text, rom_after::absent},
      {"ROM deleted before it is grown", QUESTION, delete_rom, false, true,
       MSG_ROM_OPEN_FAILED.text, rom_after::absent},
      {"ROM deleted after the backup", SAVED, delete_rom, true, true,
       MSG_ROM_OPEN_FAILED.text, rom_after::absent},
      {"ROM deleted after it was grown", GROWN, delete_rom, false, true,
       MSG_ROM_OPEN_FAILED.text, rom_after::absent},
      {"ROM replaced before the backup", LOOKS_FINE, replace_rom, true, false,
       MSG_DONE.text, rom_after::patched},
      {"ROM replaced before it is grown", SAVED, replace_rom, true, true,
       MSG_DONE.text, rom_after::patched},
      {"ROM shortened before it is grown", QUESTION, shorten_rom, false, true,
       MSG_DONE.text, rom_after::patched},
      {"ROM lengthened before it is grown", SAVED, lengthen_rom, true, true,
       MSG_DONE.text, rom_after::patched},
      {"patch deleted", QUESTION, delete_patch, true, false,
       MSG_PATCH_OPEN_FAILED.text, rom_after::untouched},
      {"patch deleted after the ROM was grown", GROWN, delete_patch, false,
       true, MSG_PATCH_OPEN_FAILED.text, rom_after::grown_only},
      {"patch cut short", LOOKS_FINE, cut_patch, false, false,
       MSG_TRUNCATED_PATCH.text, rom_after::untouched},
      {"patch cut short after the ROM was grown", GROWN, cut_patch, true, true,
       MSG_TRUNCATED_PATCH.text, rom_after::grown_only},
      {"patch replaced by another file", SAVED, replace_patch_with_other_file,
       true, false, MSG_BAD_PATCH_HEADER.text, rom_after::untouched},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(backup());
    const bytes original = patterned(c.growing ? 0x300200 : SMALL_ROM, 1);
    write_file(rom(), original);
    write_file(patch(), patch_for(c.growing));

    reset_script();
    script.answer_yes = c.answer_yes;
    bytes rom_then;  // the ROM once the action was done
    script.trigger_prefix = c.box;
    script.trigger = [&] {
      c.action(folder_, c.growing);
      if (file_exists(rom())) rom_then = read_file(rom());
    };
    rom_path = rom();
    patch_path = patch();
    run_patch_command();

    std::vector<std::string> shown;
    for (const shown_box& box : script.shown) shown.push_back(box.text);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().rfind(c.last_box, 0), 0u)
        << boxes_are(shown, {c.last_box}).message();
    EXPECT_EQ(script.sounds_played, c.last_box == MSG_DONE.text ? 1 : 0);

    const bytes after = file_exists(rom()) ? read_file(rom()) : bytes{};
    switch (c.rom) {
      case rom_after::absent:
        EXPECT_FALSE(file_exists(rom())) << "a vanished ROM was made again";
        break;
      case rom_after::untouched: EXPECT_EQ(after, rom_then); break;
      case rom_after::grown_only:
      case rom_after::patched: {
        size_t length = c.growing ? 0x400200 : rom_then.size();
        if (after.size() != length) {
          ADD_FAILURE() << "grown from a size measured before the ROM changed: "
                        << after.size() << " bytes";
          continue;
        }
        bytes expected = rom_then;
        expected.resize(length, 0);
        for (size_t f = rom_then.size(); f < length; ++f)
          expected[f] = (f + 1) % 0x100 == 0 ? 0x02 : 0x00;
        if (c.rom == rom_after::patched)
          for (const record& r : records(c.growing))
            std::copy(r.content.begin(), r.content.end(),
                      expected.begin() + r.offset);
        EXPECT_TRUE(after == expected) << "the ROM holds bytes of no origin";
        break;
      }
    }
    // The backup, when one was made, is the ROM as it was when it was taken.
    if (file_exists(backup())) {
      EXPECT_TRUE(c.answer_yes);
      bool changed_before_backup = c.box == LOOKS_FINE || c.box == QUESTION;
      EXPECT_TRUE(read_file(backup()) ==
                  (changed_before_backup ? rom_then : original));
    }
    EXPECT_FALSE(file_exists(backup() + ".tmp"));
  }
}

}  // namespace
