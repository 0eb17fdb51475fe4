// The ROM or the patch disappears, is replaced or changes length before the
// run or while one of the command's boxes is open (the user is free to use
// other programs then). Every run must end in the box that says what
// happened, leave the choices as that box means, and write nothing that is
// neither the ROM's own bytes, the expansion filler nor the patch's records.
#include <filesystem>
#include <set>

#include "command/messages.h"
#include "command/patch_command.h"
#include "command/selections.h"
#include "tests/scripted_seam.h"
#include "tests/test_files.h"

namespace {

constexpr size_t SMALL_ROM = 0x10000;
// Past 3 MiB of ROM data, so a 3 MiB image is grown to 4 MiB first.
constexpr uint32_t GROWING_OFFSET = 0x300300;

const char* const LOOKS_FINE = MSG_LOOKS_FINE.text;
const char* const QUESTION = MSG_BACKUP_QUESTION.text;
const char* const GROWN = MSG_GROWN_4MIB.text;

enum class rom_after {
  untouched,   // as it was once the box's action was done
  absent,      // gone, and not made again
  patched,     // what was there, grown if needed, with the records written
  grown_only,  // grown to 4 MiB, the records not written
  restored,    // put back from this run's backup: the ROM before the run
};

enum class choices_after { kept, cleared };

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
void delete_rom_and_patch(const std::string& folder, bool) {
  std::filesystem::remove(folder + "/game.smc");
  std::filesystem::remove(folder + "/patch.ips");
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
// The patch loses its last bytes: its last record is cut.
void cut_patch(const std::string& folder, bool) {
  bytes shorter = read_file(folder + "/patch.ips");
  shorter.resize(shorter.size() - 4);
  write_file(folder + "/patch.ips", shorter);
}
void replace_patch_with_other_file(const std::string& folder, bool) {
  write_file(folder + "/patch.ips", {'N', 'O', 'T', ' ', 'I', 'P', 'S'});
}
void replace_patch_with_bps(const std::string& folder, bool) {
  write_file(folder + "/patch.ips", {'B', 'P', 'S', '1', 0x80, 0x80, 0x80});
}

// The filler of a grown image at file offset f, written out from the rule:
// the last byte of every 256-byte page of ROM data up to 4 MiB is 0x02.
unsigned char filler_at(size_t f) {
  size_t r = f - 0x200;
  return (r + 1) % 0x100 == 0 && r < 0x400000 ? 0x02 : 0x00;
}

TEST_F(vanishing_files_test, a_file_changed_between_boxes_ends_in_its_box) {
  struct change_case {
    const char* name;
    const char* box;  // the box during which the file changes; null: before
                      // the run
    file_action action;
    bool answer_yes;
    bool growing;  // a 3 MiB ROM and a patch that needs it grown
    std::vector<std::string> boxes_before;  // by their starts
    const box_message& last_box;
    const char* note;  // what the last box ends with after its text
    choices_after choices;
    rom_after rom;
  };
  const std::string saved_text = backup_saved_text(rom());
  const char* const SAVED = saved_text.c_str();
  const box_message& backup_failed = MSG_BACKUP_FAILED;
  const box_message& rom_failed = MSG_ROM_OPEN_FAILED;
  const box_message& patch_failed = MSG_PATCH_OPEN_FAILED;
  const box_message& truncated = MSG_TRUNCATED_PATCH;
  const box_message& bad_header = MSG_BAD_PATCH_HEADER;
  const box_message& done = MSG_DONE;
  const auto kept = choices_after::kept;
  const auto cleared = choices_after::cleared;
  // One case a row.
  // clang-format off
  const change_case cases[] = {
      {"ROM gone before the run", nullptr, delete_rom, true, false,
       {}, MSG_SIZE_FAILED, "", kept, rom_after::absent},
      {"ROM and patch gone before the run", nullptr, delete_rom_and_patch, true, false,
       {}, MSG_SIZE_FAILED, "", kept, rom_after::absent},
      {"ROM deleted before the backup", LOOKS_FINE, delete_rom, true, false,
       {LOOKS_FINE, QUESTION}, backup_failed, "", kept, rom_after::absent},
      {"ROM deleted at the backup question", QUESTION, delete_rom, true, false,
       {LOOKS_FINE, QUESTION}, backup_failed, "", kept, rom_after::absent},
      {"ROM deleted, no backup", QUESTION, delete_rom, false, false,
       {LOOKS_FINE, QUESTION}, rom_failed, "", cleared, rom_after::absent},
      {"ROM deleted before it is grown", QUESTION, delete_rom, false, true,
       {LOOKS_FINE, QUESTION}, rom_failed, "", cleared, rom_after::absent},
      {"ROM deleted after the backup", SAVED, delete_rom, true, true,
       {LOOKS_FINE, QUESTION, SAVED}, rom_failed, "", cleared, rom_after::absent},
      {"ROM deleted after it was grown", GROWN, delete_rom, false, true,
       {LOOKS_FINE, QUESTION, GROWN}, rom_failed, "", cleared, rom_after::absent},
      {"ROM replaced before the backup", LOOKS_FINE, replace_rom, true, false,
       {LOOKS_FINE, QUESTION, SAVED}, done, "", cleared, rom_after::patched},
      {"ROM replaced before it is grown", SAVED, replace_rom, true, true,
       {LOOKS_FINE, QUESTION, SAVED, GROWN}, done, "", cleared, rom_after::patched},
      {"ROM shortened before it is grown", QUESTION, shorten_rom, false, true,
       {LOOKS_FINE, QUESTION, GROWN}, done, "", cleared, rom_after::patched},
      {"ROM lengthened before it is grown", SAVED, lengthen_rom, true, true,
       {LOOKS_FINE, QUESTION, SAVED, GROWN}, done, "", cleared, rom_after::patched},
      {"patch deleted", QUESTION, delete_patch, true, false,
       {LOOKS_FINE, QUESTION, SAVED}, patch_failed, "", cleared, rom_after::untouched},
      {"patch deleted, no backup", QUESTION, delete_patch, false, false,
       {LOOKS_FINE, QUESTION}, patch_failed, "", cleared, rom_after::untouched},
      {"patch deleted after the ROM was grown", GROWN, delete_patch, false, true,
       {LOOKS_FINE, QUESTION, GROWN}, patch_failed, "", cleared, rom_after::grown_only},
      {"patch deleted after the backup and the growth", GROWN, delete_patch, true, true,
       {LOOKS_FINE, QUESTION, SAVED, GROWN}, patch_failed, RESTORED_NOTE, cleared,
       rom_after::restored},
      {"patch cut short", LOOKS_FINE, cut_patch, false, false,
       {LOOKS_FINE, QUESTION}, truncated, "", cleared, rom_after::untouched},
      {"patch cut at the backup question", QUESTION, cut_patch, false, false,
       {LOOKS_FINE, QUESTION}, truncated, "", cleared, rom_after::untouched},
      {"patch cut short after the ROM was grown", GROWN, cut_patch, false, true,
       {LOOKS_FINE, QUESTION, GROWN}, truncated, "", cleared, rom_after::grown_only},
      {"patch cut short after the backup and the growth", GROWN, cut_patch, true, true,
       {LOOKS_FINE, QUESTION, SAVED, GROWN}, truncated, RESTORED_NOTE, cleared,
       rom_after::restored},
      {"patch replaced by another file", SAVED, replace_patch_with_other_file, true,
       false,
       {LOOKS_FINE, QUESTION, SAVED}, bad_header, "", cleared, rom_after::untouched},
      {"patch replaced by another file at the first box", LOOKS_FINE,
       replace_patch_with_other_file, false, false,
       {LOOKS_FINE, QUESTION}, bad_header, "", cleared, rom_after::untouched},
      {"patch replaced by a BPS patch", QUESTION, replace_patch_with_bps, false, false,
       {LOOKS_FINE, QUESTION}, MSG_BPS_PATCH, "", cleared, rom_after::untouched},
  };
  // clang-format on

  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(backup());
    const bytes original = patterned(c.growing ? 0x300200 : SMALL_ROM, 1);
    write_file(rom(), original);
    write_file(patch(), patch_for(c.growing));

    reset_script();
    script.answer_yes = c.answer_yes;
    bytes rom_then = original;  // the ROM once the action was done
    auto act = [&] {
      c.action(folder_, c.growing);
      rom_then = file_exists(rom()) ? read_file(rom()) : bytes{};
    };
    if (c.box) {
      script.trigger_prefix = c.box;
      script.trigger = act;
    } else {
      act();
    }
    rom_path = rom();
    patch_path = patch();
    run_patch_command();

    const std::vector<std::string> shown = shown_texts();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(
        boxes_are(std::vector<std::string>(shown.begin(), shown.end() - 1),
                  c.boxes_before));
    EXPECT_EQ(shown.back(), std::string(c.last_box.text) + c.note);
    EXPECT_EQ(script.shown.back().caption, c.last_box.caption);
    EXPECT_EQ(script.shown.back().flags, c.last_box.flags);
    EXPECT_EQ(script.sounds_played, &c.last_box == &MSG_DONE ? 1 : 0);
    if (c.choices == choices_after::kept) {
      EXPECT_TRUE(rom_path == rom() && patch_path == patch())
          << "the choices were not kept";
    } else {
      EXPECT_TRUE(rom_path.empty() && patch_path.empty())
          << "the choices were not cleared";
    }

    const bytes after = file_exists(rom()) ? read_file(rom()) : bytes{};
    switch (c.rom) {
      case rom_after::absent:
        EXPECT_FALSE(file_exists(rom())) << "a vanished ROM was made again";
        break;
      case rom_after::untouched: EXPECT_TRUE(after == rom_then); break;
      case rom_after::restored:
        EXPECT_TRUE(after == original) << "not the ROM before the run";
        break;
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
          expected[f] = filler_at(f);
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
      bool changed_before_backup =
          !c.box || c.box == LOOKS_FINE || c.box == QUESTION;
      EXPECT_TRUE(read_file(backup()) ==
                  (changed_before_backup ? rom_then : original));
    }
    // Nothing else is left behind: no temporary copy, no ROM made anew.
    const std::set<std::string> allowed{"game.smc", "patch.ips",
                                        "game.smc.bak"};
    for (const std::string& name : names_in(folder_))
      EXPECT_EQ(allowed.count(name), 1u) << path(name);
  }
}

}  // namespace
