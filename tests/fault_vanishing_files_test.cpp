// The ROM or the patch disappears, is replaced, rewritten, touched or
// changes length before the run or while one of the command's boxes is open
// (the user is free to use other programs then). The run reads both files
// once, at its start, so a patch changed later changes nothing; a ROM changed
// before the swap is not replaced, whatever the change, and a ROM changed
// after it is left to the user. Every run ends in the box that says what
// happened and leaves the choices as that box means.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "command/messages.h"
#include "command/patch_command.h"
#include "tests/scripted_seam.h"
#include "tests/test_files.h"

namespace {

constexpr size_t SMALL_ROM = 0x310000;
constexpr size_t GROWING_ROM = 0x300200;

const char* const LOOKS_FINE = MSG_LOOKS_FINE.text;
const char* const QUESTION = MSG_BACKUP_QUESTION.text;
const char* const GROWN = MSG_GROWN_4MIB.text;
const char* const DONE = MSG_DONE.text;

enum class rom_after {
  untouched,  // as the other program left it
  absent,     // gone, and not made again
  patched,    // the ROM as the run read it, patched
};

enum class choices_after { kept, cleared };

class vanishing_files_test : public temp_folder_test {
 protected:
  std::string rom() const { return path("game.smc"); }
  std::string patch() const { return path("patch.ips"); }
  std::string backup() const { return rom() + ".bak"; }

  // A data record and a run inside a small ROM, and one past 3 MiB when the
  // ROM is to be grown.
  static std::vector<model_record> records(bool growing) {
    std::vector<model_record> all{{0x100, fixture_bytes(4, 5)},
                                  run_record(0x200, 16, 0xEE)};
    if (growing) all.push_back({0x300300, fixture_bytes(2, 6)});
    return all;
  }
};

// Changes a file in the test's folder; growing says which ROM size is in use.
using file_action = void (*)(const std::string& folder, bool growing);

// Another program's writes get a modification time of their own.
void a_moment_later() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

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
             fixture_bytes(growing ? GROWING_ROM : SMALL_ROM, 9));
  std::filesystem::rename(folder + "/other.smc", folder + "/game.smc");
}
// The same file, the same length, other bytes.
void rewrite_rom(const std::string& folder, bool growing) {
  a_moment_later();
  write_file(folder + "/game.smc",
             fixture_bytes(growing ? GROWING_ROM : SMALL_ROM, 10));
}
// Only the modification time moves.
void touch_rom(const std::string& folder, bool) {
  a_moment_later();
  ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/game.smc").c_str(), nullptr, 0), 0);
}
void shorten_rom(const std::string& folder, bool) {
  std::filesystem::resize_file(folder + "/game.smc", 0x200000);
}
void lengthen_rom(const std::string& folder, bool) {
  bytes longer = read_file(folder + "/game.smc");
  const bytes more = fixture_bytes(0x400, 11);
  longer.insert(longer.end(), more.begin(), more.end());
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
    int system_error;  // the reason the last box gives, 0 for none
    choices_after choices;
    rom_after rom;
  };
  const std::string saved_text = backup_saved_text(rom());
  const char* const SAVED = saved_text.c_str();
  const box_message& changed = MSG_ROM_CHANGED_MEANWHILE;
  const box_message& changed_after_backup = MSG_ROM_CHANGED_AFTER_BACKUP;
  const box_message& done = MSG_DONE;
  const auto cleared = choices_after::cleared;
  const auto untouched = rom_after::untouched;
  const auto absent = rom_after::absent;
  const auto patched = rom_after::patched;
  // One case a row.
  // clang-format off
  const change_case cases[] = {
      {"ROM gone before the run", nullptr, delete_rom, true, false,
       {}, MSG_ROM_MISSING, ENOENT, cleared, absent},
      {"ROM and patch gone before the run", nullptr, delete_rom_and_patch, true, false,
       {}, MSG_PATCH_MISSING, ENOENT, cleared, absent},
      {"ROM rewritten before the run", nullptr, rewrite_rom, false, false,
       {LOOKS_FINE, QUESTION}, done, 0, cleared, patched},
      {"ROM deleted before the backup", LOOKS_FINE, delete_rom, true, false,
       {LOOKS_FINE, QUESTION}, changed, 0, cleared, absent},
      {"ROM deleted, no backup", QUESTION, delete_rom, false, false,
       {LOOKS_FINE, QUESTION}, changed, 0, cleared, absent},
      {"ROM deleted after the backup", SAVED, delete_rom, true, true,
       {LOOKS_FINE, QUESTION, SAVED}, changed_after_backup, 0, cleared, absent},
      {"ROM replaced by another file", LOOKS_FINE, replace_rom, true, false,
       {LOOKS_FINE, QUESTION}, changed, 0, cleared, untouched},
      {"ROM replaced before it is grown", SAVED, replace_rom, true, true,
       {LOOKS_FINE, QUESTION, SAVED}, changed_after_backup, 0, cleared,
       untouched},
      {"ROM rewritten with its own length", QUESTION, rewrite_rom, false, false,
       {LOOKS_FINE, QUESTION}, changed, 0, cleared, untouched},
      // Checked before the backup is made: no backup of what the ROM was,
      // no earlier backup moved aside.
      {"ROM rewritten while the backup question waits", QUESTION, rewrite_rom,
       true, false,
       {LOOKS_FINE, QUESTION}, changed, 0, cleared, untouched},
      {"ROM rewritten with its own length after the backup", SAVED, rewrite_rom,
       true, true,
       {LOOKS_FINE, QUESTION, SAVED}, changed_after_backup, 0, cleared,
       untouched},
      {"ROM touched", LOOKS_FINE, touch_rom, false, false,
       {LOOKS_FINE, QUESTION}, changed, 0, cleared, untouched},
      {"ROM shortened before it is grown", QUESTION, shorten_rom, false, true,
       {LOOKS_FINE, QUESTION}, changed, 0, cleared, untouched},
      {"ROM lengthened before it is grown", SAVED, lengthen_rom, true, true,
       {LOOKS_FINE, QUESTION, SAVED}, changed_after_backup, 0, cleared,
       untouched},
      {"ROM deleted after the swap", GROWN, delete_rom, false, true,
       {LOOKS_FINE, QUESTION, GROWN}, done, 0, cleared, absent},
      {"patch deleted", QUESTION, delete_patch, true, false,
       {LOOKS_FINE, QUESTION, SAVED}, done, 0, cleared, patched},
      {"patch deleted before the ROM is grown", QUESTION, delete_patch, false, true,
       {LOOKS_FINE, QUESTION, GROWN}, done, 0, cleared, patched},
      {"patch cut short", LOOKS_FINE, cut_patch, false, false,
       {LOOKS_FINE, QUESTION}, done, 0, cleared, patched},
      {"patch cut short after the backup", SAVED, cut_patch, true, true,
       {LOOKS_FINE, QUESTION, SAVED, GROWN}, done, 0, cleared, patched},
      {"patch replaced by another file", SAVED, replace_patch_with_other_file,
       true, false,
       {LOOKS_FINE, QUESTION, SAVED}, done, 0, cleared, patched},
      {"patch replaced by a BPS patch", QUESTION, replace_patch_with_bps, false,
       false,
       {LOOKS_FINE, QUESTION}, done, 0, cleared, patched},
  };
  // clang-format on

  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(backup());
    const bytes original =
        fixture_bytes(c.growing ? GROWING_ROM : SMALL_ROM, 1);
    write_file(rom(), original);
    write_file(patch(), ips_patch_of(records(c.growing)));

    reset_script();
    script.backup_answer = c.answer_yes ? box_answer::yes : box_answer::no;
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
    const patch_run_report report = run_patch_command(rom(), patch());

    const std::vector<std::string> shown = shown_texts();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(
        boxes_are(std::vector<std::string>(shown.begin(), shown.end() - 1),
                  c.boxes_before));
    if (&c.last_box == &MSG_DONE) {
      EXPECT_TRUE(boxes_are({shown.back()}, {DONE}));
    } else {
      EXPECT_EQ(shown.back(),
                c.last_box.text +
                    (c.system_error ? system_reason_line(c.system_error) : ""));
    }
    EXPECT_EQ(script.shown.back().caption, c.last_box.caption);
    EXPECT_EQ(script.shown.back().icon, c.last_box.icon);
    EXPECT_EQ(script.sounds_played, &c.last_box == &MSG_DONE ? 1 : 0);
    if (c.choices == choices_after::kept) {
      EXPECT_FALSE(report.clear_choices) << "the choices were not kept";
    } else {
      EXPECT_TRUE(report.clear_choices) << "the choices were not cleared";
    }

    const bytes after = file_exists(rom()) ? read_file(rom()) : bytes{};
    switch (c.rom) {
      case rom_after::absent:
        EXPECT_FALSE(file_exists(rom())) << "a vanished ROM was made again";
        break;
      case rom_after::untouched:
        EXPECT_TRUE(after == rom_then) << "the other program's ROM changed";
        break;
      case rom_after::patched:
        EXPECT_TRUE(after == model_patched_rom(c.box ? original : rom_then,
                                               records(c.growing)))
            << "not the ROM as read, patched";
        break;
    }
    // The backup, when one was made, is the ROM as the run read it.
    if (file_exists(backup())) {
      EXPECT_TRUE(c.answer_yes);
      EXPECT_TRUE(read_file(backup()) == original);
    }
    // Nothing else is left behind: no new file, no ROM made anew.
    const std::set<std::string> allowed{"game.smc", "patch.ips",
                                        "game.smc.bak"};
    for (const std::string& name : names_in(folder_))
      EXPECT_EQ(allowed.count(name), 1u) << path(name);
  }
}

// A file system whose clock steps in whole seconds (ext4 made with 128-byte
// inodes, mounted for real in the child's own mount namespace): another
// program's change of the same length, in the same second as the run read
// the ROM, leaves the stamp as it was. The bytes tell, and the run ends as
// for any change.
TEST_F(vanishing_files_test, a_change_within_the_clocks_step_is_seen) {
  const std::string image = path("coarse.img");
  const std::string mounted = path("coarse");
  std::filesystem::create_directory(mounted);
  write_file(image, {});
  std::filesystem::resize_file(image, 16 << 20);
  ASSERT_EQ(
      std::system(("mkfs.ext4 -q -F -I 128 " + image + " 2>/dev/null").c_str()),
      0)
      << "no ext4 with 128-byte inodes could be made";
  const std::string rom = mounted + "/game.smc";
  const std::string patch = mounted + "/patch.ips";
  const std::string saved = backup_saved_text(rom);
  const struct {
    const char* name;
    const char* box;  // the box during which the ROM changes
    bool answer_yes;
    const box_message& last_box;
  } cases[] = {
      {"while the backup question waits", QUESTION, false,
       MSG_ROM_CHANGED_MEANWHILE},
      {"after the backup", saved.c_str(), true, MSG_ROM_CHANGED_AFTER_BACKUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const child_result result =
        run_in_child({}, [&](std::vector<std::string>& lines) {
          if (unshare(CLONE_NEWNS) != 0 ||
              mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 2;
          if (std::system(("mount -o loop " + image + " " + mounted).c_str()) !=
              0)
            return 3;
          // A few tries: the read and the change must fall in one second.
          for (int attempt = 0; attempt < 3; ++attempt) {
            for (const std::string& name : names_in(mounted))
              std::filesystem::remove_all(mounted + "/" + name);
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            // Soon after a second begins (by the kernel's coarse clock too,
            // which file times come from), so all of it falls in that second.
            timespec wait{0, 1000000000 - now.tv_nsec + 50000000};
            if (wait.tv_nsec >= 1000000000) wait.tv_nsec -= 1000000000;
            nanosleep(&wait, nullptr);
            write_file(rom, fixture_bytes(SMALL_ROM, 1));
            write_file(patch, ips_patch_of(records(false)));
            struct stat read_stamp {};
            stat(rom.c_str(), &read_stamp);
            bool same_stamp = false;
            reset_script();
            script.backup_answer =
                c.answer_yes ? box_answer::yes : box_answer::no;
            script.trigger_prefix = c.box;
            script.trigger = [&] {
              write_file(rom, fixture_bytes(SMALL_ROM, 10));
              struct stat changed {};
              stat(rom.c_str(), &changed);

              same_stamp =
                  changed.st_ino == read_stamp.st_ino &&
                  changed.st_mtim.tv_sec == read_stamp.st_mtim.tv_sec &&
                  changed.st_mtim.tv_nsec == read_stamp.st_mtim.tv_nsec;
            };
            run_patch_command(rom, patch);
            if (!same_stamp) continue;
            lines = shown_texts();
            lines.push_back(read_file(rom) == fixture_bytes(SMALL_ROM, 10)
                                ? "the other program's ROM"
                                : "another ROM");
            return 0;
          }
          return 4;
        });
    ASSERT_EQ(result.setup_error, "");
    ASSERT_NE(result.status, 2) << "no mount namespace of its own";
    ASSERT_NE(result.status, 3) << "the ext4 image could not be mounted";
    ASSERT_NE(result.status, 4) << "no try kept the stamp as it was";
    ASSERT_EQ(result.status, 0);
    ASSERT_FALSE(result.lines.empty());
    EXPECT_EQ(result.lines[result.lines.size() - 2], c.last_box.text);
    EXPECT_EQ(result.lines.back(), "the other program's ROM");
  }
}

}  // namespace
