#include "command/patch_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "command/messages.h"
#include "command/selections.h"
#include "engine/ips_patch.h"
#include "engine/rom_file.h"
#include "tests/fault_child.h"
#include "tests/scripted_seam.h"
#include "tests/test_files.h"

namespace {

const char* const LOOKS_FINE = MSG_LOOKS_FINE.text;
const char* const QUESTION = MSG_BACKUP_QUESTION.text;
const char* const DONE = MSG_DONE.text;

using texts_t = std::vector<std::string>;

class patch_command_test : public temp_folder_test {
 protected:
  void SetUp() override {
    temp_folder_test::SetUp();
    reset_script();
    rom_ = path("game.smc");
    patch_ = path("hack.ips");
    rom_path.clear();
    patch_path.clear();
  }

  void choose(const std::string& rom, const std::string& patch) {
    rom_path = rom;
    patch_path = patch;
  }

  bool selections_kept() const {
    return rom_path == rom_ && patch_path == patch_;
  }
  bool selections_cleared() const {
    return rom_path.empty() && patch_path.empty();
  }

  std::string rom_, patch_;
};

TEST_F(patch_command_test, whole_run_shows_each_box_in_order) {
  write_file(rom_, patterned(0x300200));
  write_file(patch_, ips_builder().record(0x300300, {1, 2, 3}).end().data);
  choose(rom_, patch_);
  script.answer_yes = true;
  run_patch_command();

  const std::string saved = backup_saved_text(rom_);
  const box_message expected[] = {
      MSG_LOOKS_FINE,
      MSG_BACKUP_QUESTION,
      {saved.c_str(), PROGRAM_NAME, BOX_OK},
      MSG_GROWN_4MIB,
      MSG_DONE,
  };
  ASSERT_EQ(script.shown.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(script.shown[i].text, expected[i].text) << i;
    EXPECT_EQ(script.shown[i].caption, expected[i].caption) << i;
    EXPECT_EQ(script.shown[i].flags, expected[i].flags) << i;
  }
  EXPECT_EQ(script.sounds_played, 1);
  EXPECT_TRUE(selections_cleared());
  EXPECT_EQ(read_file(rom_ + ".bak"), patterned(0x300200));
  bytes patched = read_file(rom_);
  ASSERT_EQ(patched.size(), 0x400200u);
  EXPECT_EQ(patched[0x300300], 1);
  EXPECT_EQ(patched[0x300302], 3);
  EXPECT_EQ(patched[0x3002FF], 0x02);
}

TEST_F(patch_command_test, checks_the_choices_first_and_keeps_them) {
  write_file(rom_, patterned(0x100));
  const struct {
    const char* name;
    std::string rom, patch;
    const box_message& box;
  } cases[] = {
      {"nothing chosen", "", "", MSG_NO_ROM},
      {"no ROM, a patch", "", patch_, MSG_NO_ROM},
      {"a ROM, no patch", rom_, "", MSG_NO_PATCH},
      {"the same file twice", rom_, rom_, MSG_SAME_FILE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script();
    choose(c.rom, c.patch);
    run_patch_command();
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, c.box.text);
    EXPECT_EQ(script.shown[0].caption, c.box.caption);
    EXPECT_EQ(script.shown[0].flags, c.box.flags);
    EXPECT_EQ(rom_path, c.rom);
    EXPECT_EQ(patch_path, c.patch);
  }
  EXPECT_EQ(read_file(rom_), patterned(0x100));
}

TEST_F(patch_command_test, one_file_under_two_names_is_the_same_file) {
  const bytes patch = ips_builder().record(0x10, {1}).end().data;
  write_file(patch_, patch);
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(patch_.c_str(), path("link.smc").c_str()), 0);
  ASSERT_EQ(link(patch_.c_str(), path("hard.smc").c_str()), 0);
  const struct {
    const char* name;
    std::string rom;
  } cases[] = {
      {"through ./", folder_ + "/./hack.ips"},
      {"another spelling", folder_ + "/sub/..//hack.ips"},
      {"a symbolic link", path("link.smc")},
      {"a hard link", path("hard.smc")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script();
    choose(c.rom, patch_);
    run_patch_command();
    EXPECT_EQ(shown_texts(), texts_t{MSG_SAME_FILE.text});
    EXPECT_EQ(rom_path, c.rom);
    EXPECT_EQ(patch_path, patch_);
    EXPECT_EQ(read_file(patch_), patch);
  }
}

TEST_F(patch_command_test, paths_differing_only_in_case_are_different_files) {
  write_file(rom_, patterned(0x100));
  choose(rom_, path("GAME.smc"));
  run_patch_command();
  EXPECT_EQ(shown_texts(), texts_t{MSG_PATCH_OPEN_FAILED.text});
}

TEST_F(patch_command_test, failed_dry_pass_shows_its_box_and_clears) {
  const struct {
    const char* name;
    bytes patch;  // empty: no patch file at all
    const box_message& box;
  } cases[] = {
      {"no patch file", {}, MSG_PATCH_OPEN_FAILED},
      {"not an IPS file", {'P', 'K', 3, 4, 0, 0}, MSG_BAD_PATCH_HEADER},
      {"a cut record",
       ips_builder().record(0x10, {1}).raw({0, 0, 0x20, 0, 9, 1}).data,
       MSG_TRUNCATED_PATCH},
      {"a BPS patch", {'B', 'P', 'S', '1', 0x80, 0x81}, MSG_BPS_PATCH},
      {"a UPS patch", {'U', 'P', 'S', '1', 0x80, 0x81}, MSG_UPS_PATCH},
      {"just the BPS magic", {'B', 'P', 'S', '1'}, MSG_BPS_PATCH},
      {"a BPS magic cut short", {'B', 'P', 'S'}, MSG_BAD_PATCH_HEADER},
      {"a lower-case magic", {'u', 'p', 's', '1', 0x80}, MSG_BAD_PATCH_HEADER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script();
    write_file(rom_, patterned(0x100));
    std::remove(patch_.c_str());
    if (!c.patch.empty()) write_file(patch_, c.patch);
    choose(rom_, patch_);
    run_patch_command();
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, c.box.text);
    EXPECT_EQ(script.shown[0].caption, c.box.caption);
    EXPECT_EQ(script.shown[0].flags, c.box.flags);
    EXPECT_EQ(c.box.flags, BOX_ICON_ERROR);
    EXPECT_TRUE(selections_cleared());
    EXPECT_EQ(read_file(rom_), patterned(0x100));
  }
}

TEST_F(patch_command_test, every_failure_of_the_walk_has_its_own_box) {
  const struct {
    int32_t code;
    const box_message& box;
  } cases[] = {
      {PATCH_OPEN_FAILED, MSG_PATCH_OPEN_FAILED},
      {ROM_OPEN_FAILED, MSG_ROM_OPEN_FAILED},
      {BAD_PATCH_HEADER, MSG_BAD_PATCH_HEADER},
      {TRUNCATED_PATCH, MSG_TRUNCATED_PATCH},
      {ROM_WRITE_FAILED, MSG_ROM_WRITE_FAILED},
      {MISSING_END_MARKER, MSG_MISSING_END_MARKER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const box_message* box = message_for_pass_failure(c.code);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box, &c.box);
  }
  // A code the walk doesn't return has no box to fall into; the command
  // says so rather than telling of a failed write.
  for (int32_t code : {0, 1, -7, -100}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(message_for_pass_failure(code), nullptr);
  }
}

TEST_F(patch_command_test, read_only_rom_fails_to_load) {
  write_file(rom_, patterned(0x100));
  write_file(patch_, ips_builder().record(0x10, {1}).end().data);
  chmod(rom_.c_str(), 0444);
  chmod(folder_.c_str(), 0755);
  int status = run_unprivileged([&] {
    if (can_open_for_writing(rom_)) return 2;  // the test would prove nothing
    choose(rom_, patch_);
    run_patch_command();
    return shown_texts() == texts_t{MSG_ROM_OPEN_FAILED.text} &&
                   selections_cleared()
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0) << "2: the ROM was writable after all";
  EXPECT_EQ(read_file(rom_), patterned(0x100));
}

TEST_F(patch_command_test, declined_backup_goes_straight_on) {
  write_file(rom_, patterned(0x100));
  write_file(patch_, ips_builder().record(0x10, {0xAB}).end().data);
  choose(rom_, patch_);
  script.answer_yes = false;
  run_patch_command();
  EXPECT_EQ(shown_texts(), (texts_t{LOOKS_FINE, QUESTION, DONE}));
  EXPECT_FALSE(file_exists(rom_ + ".bak"));
  EXPECT_EQ(read_file(rom_)[0x10], 0xAB);
  EXPECT_TRUE(selections_cleared());
}

TEST_F(patch_command_test, failed_backup_stops_before_the_rom_changes) {
  write_file(rom_, patterned(0x300200));
  write_file(patch_, ips_builder().record(0x400300, {1}).end().data);
  // A folder in the backup's place can be neither replaced nor written.
  ASSERT_EQ(mkdir((rom_ + ".bak").c_str(), 0755), 0);
  write_file(rom_ + ".bak/keep", {1});
  choose(rom_, patch_);
  script.answer_yes = true;
  run_patch_command();
  EXPECT_EQ(shown_texts(),
            (texts_t{LOOKS_FINE, QUESTION, MSG_BACKUP_FAILED.text}));
  EXPECT_EQ(script.shown.back().flags, MSG_BACKUP_FAILED.flags);
  EXPECT_EQ(read_file(rom_), patterned(0x300200));
  EXPECT_EQ(read_file(rom_ + ".bak/keep"), bytes{1});
  EXPECT_TRUE(selections_kept());
  EXPECT_EQ(script.sounds_played, 0);
}

TEST_F(patch_command_test,
       a_backup_that_would_overwrite_the_patch_or_rom_fails) {
  const bytes rom = patterned(0x1000);
  const bytes patch = ips_builder().record(0x10, {1}).end().data;
  const struct {
    const char* name;
    std::string rom, patch;
    std::string link_to;  // when set, the ROM is a link to this name
  } cases[] = {
      {"the patch is named as the backup", rom_, rom_ + ".bak", ""},
      {"the ROM is a link to its own backup's name", rom_, patch_,
       rom_ + ".bak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    write_file(c.patch, patch);
    if (c.link_to.empty()) {
      write_file(c.rom, rom);
    } else {
      write_file(c.link_to, rom);
      ASSERT_EQ(symlink(c.link_to.c_str(), c.rom.c_str()), 0);
    }
    const std::vector<std::string> names_before = names_in(folder_);
    reset_script();
    choose(c.rom, c.patch);
    script.answer_yes = true;
    run_patch_command();
    EXPECT_EQ(shown_texts(),
              (texts_t{LOOKS_FINE, QUESTION, MSG_BACKUP_FAILED.text}));
    EXPECT_EQ(rom_path, c.rom);
    EXPECT_EQ(patch_path, c.patch);
    EXPECT_EQ(read_file(c.rom), rom);
    EXPECT_EQ(read_file(c.patch), patch);
    EXPECT_EQ(names_in(folder_), names_before) << "something was copied";
  }
}

TEST_F(patch_command_test, records_only_at_offset_zero_are_a_success) {
  write_file(rom_, patterned(0x100));
  for (const bytes& patch : {ips_builder().record(0, {0xEE}).end().data,
                             ips_builder().end().data, ips_builder().data}) {
    reset_script();
    write_file(patch_, patch);
    choose(rom_, patch_);
    run_patch_command();
    EXPECT_EQ(shown_texts(), (texts_t{LOOKS_FINE, QUESTION, DONE}));
    EXPECT_EQ(script.sounds_played, 1);
  }
  EXPECT_EQ(read_file(rom_)[0], 0xEE);
}

TEST_F(patch_command_test, a_run_in_progress_is_not_entered_again) {
  write_file(rom_, patterned(0x100));
  write_file(path("other.smc"), patterned(0x100));
  write_file(patch_, ips_builder().record(0x10, {0xCD}).end().data);
  choose(rom_, patch_);
  script.trigger_prefix = LOOKS_FINE;
  script.trigger = [&] {
    EXPECT_TRUE(patch_command_running());
    // A click on a load button, then on "Patch the ROM", inside the box.
    rom_path = path("other.smc");
    run_patch_command();
  };
  run_patch_command();
  EXPECT_FALSE(patch_command_running());
  EXPECT_EQ(shown_texts(), (texts_t{LOOKS_FINE, QUESTION, DONE}));
  EXPECT_EQ(read_file(rom_)[0x10], 0xCD);
  EXPECT_EQ(read_file(path("other.smc")), patterned(0x100));
  EXPECT_TRUE(selections_cleared());
}

// One run per ROM: another run, in this process or another, holds the lock
// for as long as it works on the ROM.
TEST_F(patch_command_test, a_rom_another_run_holds_is_refused) {
  const bytes rom = patterned(0x300200);
  write_file(rom_, rom);
  write_file(patch_, ips_builder().record(0x300300, {1}).end().data);
  {
    owned_file other_run;
    ASSERT_EQ(lock_rom_for_run(rom_, other_run), RUN_LOCK_TAKEN);
    choose(rom_, patch_);
    script.answer_yes = true;
    run_patch_command();
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, MSG_ROM_BUSY.text);
    EXPECT_EQ(script.shown[0].caption, MSG_ROM_BUSY.caption);
    EXPECT_EQ(script.shown[0].flags, MSG_ROM_BUSY.flags);
    EXPECT_TRUE(selections_kept());
    EXPECT_EQ(read_file(rom_), rom);
    EXPECT_FALSE(file_exists(rom_ + ".bak"));

    // And from another process.
    child_report report = run_command_in_child(command_run(rom_, patch_, true));
    ASSERT_EQ(report.setup_error, "");
    EXPECT_EQ(report.boxes, texts_t{MSG_ROM_BUSY.text});
    EXPECT_EQ(read_file(rom_), rom);
    EXPECT_FALSE(file_exists(rom_ + ".bak"));
  }
  // Once that run is over, the ROM is free again.
  reset_script();
  run_patch_command();
  EXPECT_EQ(shown_texts(),
            (texts_t{LOOKS_FINE, QUESTION, MSG_GROWN_4MIB.text, DONE}));
}

TEST_F(patch_command_test, a_run_holds_its_rom_from_first_box_to_last) {
  write_file(rom_, patterned(0x300200));
  write_file(patch_, ips_builder().record(0x300300, {1}).end().data);
  std::vector<int32_t> tries;
  script.trigger = [&] {
    owned_file second_run;
    tries.push_back(lock_rom_for_run(rom_, second_run));
  };
  choose(rom_, patch_);
  run_patch_command();  // every box starts with the empty prefix
  EXPECT_EQ(tries, std::vector<int32_t>(4, RUN_LOCK_BUSY));
  owned_file after;
  EXPECT_EQ(lock_rom_for_run(rom_, after), RUN_LOCK_TAKEN);
}

// The header guard: a ROM exactly 3, 4 or 6 MiB long is the game without
// its copier header, and only the user knows what the patch was made for.
TEST_F(patch_command_test, header_guard_asks_only_at_the_three_lengths) {
  const struct {
    size_t size;
    int megabytes;  // 0: not asked
  } cases[] = {
      {0x300000, 3}, {0x400000, 4}, {0x600000, 6}, {0x2FFFFF, 0}, {0x300001, 0},
      {0x3FFFFF, 0}, {0x400001, 0}, {0x5FFFFF, 0}, {0x600001, 0}, {0x300200, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.size);
    reset_script();
    const bytes rom = patterned(c.size);
    write_file(rom_, rom);
    write_file(patch_, ips_builder().record(0x10, {0xAB}).end().data);
    choose(rom_, patch_);
    script.answer_yes = true;
    run_patch_command();
    if (c.megabytes == 0) {
      EXPECT_EQ(shown_texts(),
                (texts_t{LOOKS_FINE, QUESTION, backup_saved_text(rom_), DONE}));
      continue;
    }
    ASSERT_EQ(script.shown.size(), 3u);
    EXPECT_EQ(script.shown[0].text, LOOKS_FINE);
    EXPECT_EQ(script.shown[1].text, header_question_text(c.megabytes));
    EXPECT_EQ(script.shown[1].caption, PROGRAM_NAME);
    EXPECT_EQ(script.shown[1].flags, HEADER_QUESTION_FLAGS);
    EXPECT_EQ(script.shown[2].text, MSG_HEADER_CANCELLED.text);
    EXPECT_EQ(script.shown[2].caption, MSG_HEADER_CANCELLED.caption);
    EXPECT_EQ(script.shown[2].flags, MSG_HEADER_CANCELLED.flags);
    EXPECT_TRUE(selections_kept());
    EXPECT_EQ(read_file(rom_), rom);
    EXPECT_FALSE(file_exists(rom_ + ".bak"));
  }
}

TEST_F(patch_command_test, any_answer_but_yes_or_no_cancels_the_run) {
  const bytes rom = patterned(0x300000);
  write_file(rom_, rom);
  write_file(patch_, ips_builder().record(0x10, {0xAB}).end().data);
  for (int answer : {BOX_ANSWER_CANCEL, BOX_ANSWER_OK, 0, -1}) {
    SCOPED_TRACE(answer);
    reset_script();
    script.header_answer = answer;
    script.answer_yes = true;
    choose(rom_, patch_);
    run_patch_command();
    EXPECT_EQ(shown_texts(), (texts_t{LOOKS_FINE, header_question_text(3),
                                      MSG_HEADER_CANCELLED.text}));
    EXPECT_TRUE(selections_kept());
    EXPECT_EQ(read_file(rom_), rom);
    EXPECT_FALSE(file_exists(rom_ + ".bak"));
  }
}

TEST_F(patch_command_test, yes_adds_a_blank_header_after_the_backup) {
  const bytes rom = patterned(0x300000);
  const struct {
    const char* name;
    uint32_t offset;  // of the patch's one record, in the headered image
    size_t final_size;
    const char* grown;  // null: no growth
  } cases[] = {
      {"inside the ROM", 0x200, 0x300200, nullptr},
      {"past 3 MiB of ROM data", 0x300300, 0x400200, MSG_GROWN_4MIB.text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script();
    write_file(rom_, rom);
    write_file(patch_, ips_builder().record(c.offset, {0xAB, 0xCD}).end().data);
    choose(rom_, patch_);
    script.header_answer = BOX_ANSWER_YES;
    script.answer_yes = true;
    run_patch_command();
    texts_t expected{LOOKS_FINE, header_question_text(3), QUESTION,
                     backup_saved_text(rom_)};
    if (c.grown) expected.push_back(c.grown);
    expected.push_back(DONE);
    EXPECT_EQ(shown_texts(), expected);
    EXPECT_EQ(read_file(rom_ + ".bak"), rom) << "the backup is the ROM chosen";

    bytes want(0x200, 0x00);
    want.insert(want.end(), rom.begin(), rom.end());
    // The headered image grows by its own rule: 0x02 at the last byte of
    // each 256-byte page of ROM data.
    for (size_t f = want.size(); f < c.final_size; ++f)
      want.push_back((f - 0x200 + 1) % 0x100 == 0 ? 0x02 : 0x00);
    want[c.offset] = 0xAB;
    want[c.offset + 1] = 0xCD;
    const bytes after = read_file(rom_);
    EXPECT_EQ(after.size(), c.final_size);
    EXPECT_TRUE(after == want) << "not the headered image, patched";
    EXPECT_TRUE(selections_cleared());
  }
}

// The growth follows the dry pass's largest offset and the ROM's length,
// counted in offsets of ROM data: after the copier header, or, when the user
// says a ROM of 3, 4 or 6 MiB has none, from the file's first byte.
TEST_F(patch_command_test, growth_follows_the_largest_offset_and_the_size) {
  const std::string none;
  const struct {
    size_t size;
    uint32_t largest_offset;
    bool headerless;  // the guard asks and is answered No
    size_t final_size;
    std::string grown;
  } cases[] = {
      {0x300200, 0x300200, false, 0x300200, none},
      {0x300200, 0x300201, false, 0x400200, MSG_GROWN_4MIB.text},
      {0x300200, 0x400200, false, 0x400200, MSG_GROWN_4MIB.text},
      {0x300200, 0x400201, false, 0x600200, MSG_GROWN_6MIB.text},
      {0x300200, 0xFFFFFF, false, 0x600200, MSG_GROWN_6MIB.text},
      {0x400200, 0x300201, false, 0x400200, none},
      {0x400200, 0x400201, false, 0x600200, MSG_GROWN_6MIB.text},
      // Longer than the target: it has room for the patch already.
      {0x500000, 0x300201, false, 0x500000, none},
      {0x600200, 0x400201, false, 0x600200, none},
      {0x700000, 0x400201, false, 0x700000, none},
      {0x100, 0x300201, false, 0x400200, MSG_GROWN_4MIB.text},
      {0x300000, 0x300000, true, 0x300000, none},
      {0x300000, 0x300001, true, 0x400000, MSG_GROWN_4MIB.text},
      {0x300000, 0x300100, true, 0x400000, MSG_GROWN_4MIB.text},
      {0x300000, 0x400000, true, 0x400000, MSG_GROWN_4MIB.text},
      {0x300000, 0x400001, true, 0x600000, MSG_GROWN_6MIB.text},
      {0x400000, 0x300001, true, 0x400000, none},
      {0x400000, 0x400001, true, 0x600000, MSG_GROWN_6MIB.text},
      {0x600000, 0x500000, true, 0x600000, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << c.size << " " << c.largest_offset << " "
                 << (c.headerless ? "headerless" : ""));
    reset_script();
    const bytes rom = patterned(c.size, 3);
    write_file(rom_, rom);
    // A run of length 0 counts toward the largest offset and writes nothing,
    // so the ROM's final length is the expansion's alone.
    write_file(patch_, ips_builder()
                           .record(0x200, {0x99})
                           .run(c.largest_offset, 0, 0)
                           .end()
                           .data);
    choose(rom_, patch_);
    script.header_answer = BOX_ANSWER_NO;
    run_patch_command();
    texts_t expected{LOOKS_FINE};
    if (c.headerless)
      expected.push_back(header_question_text(static_cast<int>(c.size >> 20)));
    expected.push_back(QUESTION);
    if (!c.grown.empty()) expected.push_back(c.grown);
    expected.push_back(DONE);
    EXPECT_EQ(shown_texts(), expected);

    // The growth by its rules written out, then the patch's one byte.
    const size_t header = c.headerless ? 0 : 0x200;
    bytes want =
        grown_image(rom, c.final_size, c.grown == MSG_GROWN_6MIB.text, header);
    want[0x200] = 0x99;  // the patch is written in every case
    const bytes after = read_file(rom_);
    EXPECT_EQ(after.size(), c.final_size);
    EXPECT_TRUE(after == want) << "not grown by the rule";
  }
}

// Real failures in a forked child: a file size limit fills the disk at a
// chosen length, and the backup can be swapped for a folder meanwhile so
// that putting it back fails too.
TEST_F(patch_command_test, a_failure_after_the_backup_puts_it_back) {
  const bytes small_patch =
      ips_builder().record(0x100, {1, 2}).record(0x30000, {3}).end().data;
  const bytes growing_patch = ips_builder().record(0x300300, {1}).end().data;
  const bytes headered_patch = ips_builder().record(0x200, {1}).end().data;
  enum step { growth, write_pass, header };
  const struct {
    const char* name;
    step fails;
    bool backup;
    bool spoil_backup;
    const char* note;
  } cases[] = {
      {"growth, restored", growth, true, false, RESTORED_NOTE},
      {"growth, the restore fails too", growth, true, true,
       RESTORE_FAILED_NOTE},
      {"growth, no backup", growth, false, false, ""},
      {"write pass, restored", write_pass, true, false, RESTORED_NOTE},
      {"write pass, the restore fails too", write_pass, true, true,
       RESTORE_FAILED_NOTE},
      {"write pass, no backup", write_pass, false, false, ""},
      {"header insert, restored", header, true, false, RESTORED_NOTE},
      {"header insert, no backup", header, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(rom_ + ".bak");
    // Each limit leaves room for the ROM and its backup, not for the step.
    struct {
      bytes rom;
      const bytes& patch;
      rlim_t limit;
      const box_message& box;
    } const setups[] = {
        {patterned(0x300200), growing_patch, 0x380000, MSG_EXPAND_FAILED},
        // The second record lies past what the child may write.
        {patterned(0x10000), small_patch, 0x20000, MSG_ROM_WRITE_FAILED},
        // No room for the 512 bytes of the header.
        {patterned(0x300000), headered_patch, 0x300100, MSG_HEADER_FAILED},
    };
    const auto& setup = setups[c.fails];
    write_file(rom_, setup.rom);
    write_file(patch_, setup.patch);

    child_run child = command_run(rom_, patch_, c.backup);
    child.setup.file_size_limit = setup.limit;
    const std::string backup = rom_ + ".bak";
    if (c.fails == header) {
      child.at_box = LOOKS_FINE;
      child.during_box = [] {
        script.header_answer = BOX_ANSWER_YES;
        return std::vector<std::string>{};
      };
    } else if (c.spoil_backup) {
      // Once made, the backup can't be read back: a folder has its name.
      child.at_box = backup_saved_text(rom_);
      child.during_box = [backup] {
        std::filesystem::remove(backup);
        std::filesystem::create_directory(backup);
        return std::vector<std::string>{};
      };
    }
    child_report report = run_command_in_child(child);
    ASSERT_EQ(report.setup_error, "");

    texts_t expected{LOOKS_FINE};
    if (c.fails == header) expected.push_back(header_question_text(3));
    expected.push_back(QUESTION);
    if (c.backup) expected.push_back(backup_saved_text(rom_));
    expected.push_back(std::string(setup.box.text) + c.note);
    EXPECT_EQ(report.boxes, expected);
    EXPECT_EQ(report.sounds_played, 0);
    if (c.note == RESTORED_NOTE) {
      EXPECT_TRUE(read_file(rom_) == setup.rom) << "not the ROM before the run";
      EXPECT_TRUE(read_file(backup) == setup.rom);
    }
  }
}

}  // namespace
