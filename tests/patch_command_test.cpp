/*
 * Runs the whole patch command on real files in a temporary folder and checks the boxes it shows,
 * its outcome and the bytes left on disk. A test writes a ROM and a patch, puts answers into the
 * shared script, and calls run(), which hands both paths and options_ to run_patch_command. The
 * boxes land in script.shown, and the expected ROM comes from model_patched_rom, a second way to
 * the same result. The script outlives a run, so a test that runs the command again calls
 * reset_script() first, then sets its answers. Failures that need process-wide limits or another
 * user run in a child process.
 */
#include "command/patch_command.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "command/chosen_rom.h"
#include "command/messages.h"
#include "command/zip_patch.h"
#include "engine/crc32.h"
#include "engine/patch_format.h"
#include "engine/rom_file.h"
#include "engine/rom_recognition.h"
#include "tests/fault_child.h"
#include "tests/patch_encoders.h"
#include "tests/scripted_seam.h"
#include "tests/test_files.h"
#include "tests/zip_encoder.h"

namespace {

using texts_t = std::vector<std::string>;

// The backup question's text, compared whole. It comes after the header question, if there is one,
// and before the boxes for the backup, the growth and the end of the run.
const char* const QUESTION = MSG_BACKUP_QUESTION.text;

// The growth box a run shows for the model's growth, if any.
texts_t grown_box_for(const bytes& rom,
                      const std::vector<model_record>& records,
                      model_header header) {
  // Zero means the model's ROM does not grow. The empty list then adds nothing when it is joined
  // into the expected boxes, so callers need no special case.
  const size_t grown = model_grown_length(rom, records, header);
  if (grown == 0) return {};
  // The box names the layout, 4 or 6, and the final length, which can lie beyond that layout: 0x20
  // bytes written at 0xFFFFF0 end at 0x1000010, yet the layout named is still 6.
  return {grown_text(grown >= MODEL_6MIB ? 6 : 4,
                     model_patched_rom(rom, records, header).size())};
}

// Takes the left list by value and extends that copy, so a chain such as expected + boxes + more
// boxes leaves its operands as they were.
texts_t operator+(texts_t a, const texts_t& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds the text of a box that ends with the system's reason for an errno value, so a test
// expects the cause and not just the message.
std::string with_reason(const box_message& box, int code) {
  return box.text + system_reason_line(code);
}

// Names one ROM and one patch in the temporary folder and remembers the last report. The two names
// are only paths: a test writes the files it needs, and leaving one out is how a missing file is
// tested.
class patch_command_test : public temp_folder_test {
 protected:
  // The base class prepares the folder before the paths are formed in it, and the script is
  // cleared because it is shared by the tests.
  void SetUp() override {
    temp_folder_test::SetUp();
    reset_script();
    rom_ = path("game.smc");
    patch_ = path("hack.ips");
  }

  // Passes options_ as it stands at the call, so a test may change the options between two runs.
  // The report is also stored, which lets the helpers below judge a run whose return value was
  // ignored.
  patch_run_report run(const std::string& rom, const std::string& patch) {
    last_ = run_patch_command(rom, patch, options_);
    return last_;
  }
  patch_run_report run() { return run(rom_, patch_); }

  // What the last run told the front end to do with the choices.
  bool selections_kept() const { return !last_.clear_choices; }
  // The two helpers are exact opposites, so one of them is enough to check what a run said about
  // the choices.
  bool selections_cleared() const { return last_.clear_choices; }

  // Tests may point patch_ elsewhere, as the zip test does, before they call the short form of
  // run().
  std::string rom_, patch_;
  run_options options_;
  patch_run_report last_;
};

// The ROM is 3 MiB behind a 0x200 byte header, and the record starts at 0x300300, past its end at
// 0x300200. That, with an accepted backup, brings out all five boxes of a successful run.
TEST_F(patch_command_test, whole_run_shows_each_box_in_order) {
  const bytes rom = fixture_bytes(0x300200);
  const std::vector<model_record> records = {{0x300300, fixture_bytes(3, 1)}};
  write_file(rom_, rom);
  write_file(patch_, ips_patch_of(records));
  script.backup_answer = box_answer::yes;
  const patch_run_report report = run();

  const bytes patched = model_patched_rom(rom, records);
  const std::string looks_fine = looks_fine_for(rom);
  const std::string saved = backup_saved_text(rom_);
  const std::string done = done_for(patched);
  // Here the icon, buttons, kind and default answer of each box are pinned along with its text.
  // Tests further down mostly compare texts alone and lean on this one for the rest.
  const struct {
    std::string text;
    box_icon icon;
    box_buttons buttons;
    question_kind kind;
    box_answer default_answer;
  } expected[] = {
      {looks_fine, box_icon::none, box_buttons::ok_cancel, question_kind::go_on,
       box_answer::ok},
      {QUESTION, box_icon::question, box_buttons::yes_no_cancel,
       question_kind::backup, box_answer::yes},
      {saved, box_icon::none, box_buttons::ok, question_kind::message,
       box_answer::ok},
      {grown_text(4, patched.size()), box_icon::none, box_buttons::ok,
       question_kind::message, box_answer::ok},
      {done, box_icon::none, box_buttons::ok, question_kind::message,
       box_answer::ok},
  };
  // A fatal check, because the loop below indexes script.shown by the length of the expected
  // table.
  ASSERT_EQ(script.shown.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(script.shown[i].text, expected[i].text) << i;
    EXPECT_EQ(script.shown[i].caption, PROGRAM_NAME) << i;
    EXPECT_EQ(script.shown[i].icon, expected[i].icon) << i;
    EXPECT_EQ(script.shown[i].buttons, expected[i].buttons) << i;
    EXPECT_EQ(script.shown[i].kind, expected[i].kind) << i;
    EXPECT_EQ(script.shown[i].default_answer, expected[i].default_answer) << i;
  }
  // One sound for the run, not one for each of its five boxes.
  EXPECT_EQ(script.sounds_played, 1);
  EXPECT_TRUE(selections_cleared());
  EXPECT_EQ(report.outcome, patch_outcome::patched);
  EXPECT_EQ(report.rom_path, rom_);
  // The reported checksum leaves out the first 0x200 bytes, the copier header, so it describes the
  // game data whether or not a header stands before it.
  EXPECT_EQ(report.result_crc32,
            crc32(patched.data() + 0x200, patched.size() - 0x200));
  EXPECT_TRUE(read_file(rom_ + ".bak") == rom);
  EXPECT_TRUE(read_file(rom_) == patched);
  // The full listing also proves that no half-finished file was left beside the ROM and its
  // backup.
  EXPECT_EQ(names_in(folder_),
            (texts_t{"game.smc", "game.smc.bak", "hack.ips"}))
      << "the new file took the ROM's place";
}

// The patch is never written here, so the case with a patch but no ROM can only get its box if the
// choices are checked before either file is opened.
TEST_F(patch_command_test, checks_the_choices_first_and_keeps_them) {
  write_file(rom_, fixture_bytes(0x310000));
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
    EXPECT_EQ(run(c.rom, c.patch).outcome, patch_outcome::not_patched);
    // Exactly one box: the run stops at the first problem, so with nothing chosen only the missing
    // ROM is mentioned.
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, c.box.text);
    EXPECT_EQ(script.shown[0].caption, c.box.caption);
    EXPECT_EQ(script.shown[0].icon, c.box.icon);
    EXPECT_TRUE(selections_kept());
  }
  EXPECT_EQ(read_file(rom_), fixture_bytes(0x310000));
}

// The ROM's name differs from the patch's as a string in each case, so comparing the two paths as
// text would miss them all. The check has to find out which file a name leads to.
TEST_F(patch_command_test, one_file_under_two_names_is_the_same_file) {
  // The shared file holds a valid patch. Under a name of its own, such a file chosen as the ROM is
  // refused as not being a ROM, so the box expected here shows that the same-file check comes
  // first.
  const bytes patch = ips_builder().record(0x10, {1}).end().data;
  write_file(patch_, patch);
  // The folder has to exist, since the system walks through sub before it follows the two dots
  // back out.
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(patch_.c_str(), path("link.smc").c_str()), 0);
  // A hard link has no target to resolve: it is a second name of equal standing, told apart only
  // by the file's identity on its device.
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
    run(c.rom, patch_);
    EXPECT_EQ(shown_texts(), texts_t{MSG_SAME_FILE.text});
    EXPECT_TRUE(selections_kept());
    EXPECT_EQ(read_file(patch_), patch);
  }
}

// Whatever is wrong with either file is found before anything is asked:
// one box, both choices cleared, nothing written.
TEST_F(patch_command_test, a_file_that_cannot_be_patched_gets_one_box) {
  // This length is neither exactly 3, 4 or 6 MiB nor one of those plus a header, so tests that use
  // it meet no header question.
  const bytes rom = fixture_bytes(0x310000);
  const bytes good_patch = ips_builder().record(0x10, {1}).end().data;
  // Some cases sit close together. The two PATCX files differ in one byte: with a zero the header
  // is called bad, with an E the whole file reads as text. The cut record announces 9 bytes for
  // offset 0x20 and supplies one, while the next case stops cleanly after a record but has no end
  // marker.
  const struct {
    const char* name;
    bytes rom;    // empty: the ROM is not there
    bytes patch;  // empty: the patch is not there
    bool rom_is_folder;
    std::string box;
  } cases[] = {
      {"no patch file", rom, {}, false, with_reason(MSG_PATCH_MISSING, ENOENT)},
      {"no ROM file",
       {},
       good_patch,
       false,
       with_reason(MSG_ROM_MISSING, ENOENT)},
      {"a folder as the ROM",
       {},
       good_patch,
       true,
       with_reason(MSG_ROM_IS_FOLDER, EISDIR)},
      {"not an IPS file",
       rom,
       {'P', 'A', 'T', 'C', 'X', 0, 'O', 'F'},
       false,
       MSG_BAD_PATCH_HEADER.text},
      {"a text file as the patch",
       rom,
       {'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'},
       false,
       unknown_patch_text(unknown_patch::text, nullptr)},
      {"a cut record", rom,
       ips_builder().record(0x10, {1}).raw({0, 0, 0x20, 0, 9, 1}).data, false,
       MSG_TRUNCATED_PATCH.text},
      {"cut at a record's end", rom, ips_builder().record(0x10, {1}).data,
       false, MSG_MISSING_END_MARKER.text},
      {"bytes after the end marker", rom,
       ips_builder().record(0x10, {1}).end().raw({'\r', '\n'}).data, false,
       MSG_BYTES_AFTER_END_MARKER.text},
      {"a BPS patch",
       rom,
       {'B', 'P', 'S', '1', 0x80, 0x81},
       false,
       MSG_BPS_DAMAGED.text},
      {"a UPS patch",
       rom,
       {'U', 'P', 'S', '1', 0x80, 0x81},
       false,
       MSG_UPS_DAMAGED.text},
      {"a damaged zip as the patch",
       rom,
       {'P', 'K', 3, 4, 0, 0},
       false,
       zip_refusal_text(zip_result::damaged)},
      {"a 7z archive as the patch",
       rom,
       {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C},
       false,
       not_a_patch_text(file_kind::seven_zip_archive)},
      {"a patch as the ROM", good_patch, good_patch, false,
       not_a_rom_text(file_kind::ips_patch)},
      {"a gzip as the ROM",
       {0x1F, 0x8B, 8, 0, 1, 2},
       good_patch,
       false,
       not_a_rom_text(file_kind::gzip_archive)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for each case, or files of an earlier case would stand where this one
    // needs a missing ROM or patch.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    if (c.rom_is_folder) std::filesystem::create_directory(rom_);
    if (!c.rom.empty()) write_file(rom_, c.rom);
    if (!c.patch.empty()) write_file(patch_, c.patch);
    // Taken after the case's own files are in place and before the run, so any backup or new file
    // the run made would show up as a difference.
    const texts_t names_before = names_in(folder_);
    reset_script();
    EXPECT_EQ(run().outcome, patch_outcome::not_patched);
    EXPECT_EQ(shown_texts(), texts_t{c.box});
    EXPECT_EQ(script.shown[0].icon, box_icon::error);
    EXPECT_TRUE(selections_cleared());
    EXPECT_EQ(names_in(folder_), names_before);
    // Cases with an empty ROM have no file to compare: either nothing is there or a folder bears
    // the name.
    if (!c.rom.empty()) {
      EXPECT_TRUE(read_file(rom_) == c.rom);
    }
  }
}

// Both limits are checked from the file's length, before it is read: sparse
// files show it without the memory.
TEST_F(patch_command_test, files_beyond_their_limits_are_refused) {
  // A length of zero leaves that file at its ordinary size, so each case breaks one limit only,
  // and by a single byte.
  const struct {
    const char* name;
    uint64_t rom_length, patch_length;
    const box_message& box;
  } cases[] = {
      {"a ROM over 32 MiB", ROM_SIZE_LIMIT + 1, 0, MSG_ROM_TOO_LARGE},
      {"a patch over 64 MiB", 0, PATCH_SIZE_LIMIT + 1, MSG_PATCH_TOO_LARGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(rom_, fixture_bytes(0x310000));
    write_file(patch_, ips_builder().record(0x10, {1}).end().data);
    // Extending keeps the valid beginning of the file, so the refusal can't come from its
    // contents. The added part is a hole that takes up no disk space on file systems with sparse
    // files.
    if (c.rom_length) std::filesystem::resize_file(rom_, c.rom_length);
    if (c.patch_length) std::filesystem::resize_file(patch_, c.patch_length);
    reset_script();
    run();
    EXPECT_EQ(shown_texts(), texts_t{c.box.text});
    // The refused ROM is checked by its length alone, which avoids reading a file of more than 32
    // MiB back into memory.
    EXPECT_EQ(std::filesystem::file_size(rom_),
              c.rom_length ? c.rom_length : 0x310000);
  }
}

// A way out before anything changes: Cancel (or Escape, or a closed box) at
// "This patch looks fine." with its warning, or at the backup question, ends
// the run with the ROM as it was and the choices kept.
TEST_F(patch_command_test, cancel_at_either_box_changes_nothing) {
  const bytes rom = fixture_bytes(0x300200, 16);
  // Exactly 3 MiB, which brings up the header question. The other ROM has a header and goes
  // straight from the first box to the backup question.
  const bytes exact = fixture_bytes(0x300000, 17);
  const std::vector<model_record> records = {{0x300300, {1, 2}}};
  const std::string cancelled = MSG_HEADER_CANCELLED.text;
  // The answers after the cancelled box are set to yes, so a run that carried on regardless would
  // patch the ROM and be caught by the checks on its bytes and on the folder.
  const struct {
    const char* name;
    bytes rom;
    box_answer go_on, header, backup;
    texts_t boxes;
  } cases[] = {
      {"Cancel at the warning", rom, box_answer::cancel, box_answer::yes,
       box_answer::yes, texts_t{looks_fine_for(rom), cancelled}},
      {"Cancel at the backup question", rom, box_answer::ok, box_answer::yes,
       box_answer::cancel, texts_t{looks_fine_for(rom), QUESTION, cancelled}},
      {"Cancel at the backup question after the header question", exact,
       box_answer::ok, box_answer::yes, box_answer::cancel,
       texts_t{looks_fine_for(exact), header_question_text(3), QUESTION,
               cancelled}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(rom_, c.rom);
    write_file(patch_, ips_patch_of(records));
    reset_script();
    script.go_on_answer = c.go_on;
    script.header_answer = c.header;
    script.backup_answer = c.backup;
    EXPECT_EQ(run().outcome, patch_outcome::cancelled);
    EXPECT_EQ(shown_texts(), c.boxes);
    // The first box is the warning, and it must offer Cancel: it is the only way out for a run
    // that is asked nothing else before the backup.
    EXPECT_EQ(script.shown[0].kind, question_kind::go_on);
    EXPECT_EQ(script.shown[0].buttons, box_buttons::ok_cancel);
    EXPECT_EQ(script.sounds_played, 0);
    EXPECT_TRUE(selections_kept());
    EXPECT_TRUE(read_file(rom_) == c.rom);
    // No backup and no new file, even when the cancel came as late as the backup question.
    EXPECT_EQ(names_in(folder_), (texts_t{"game.smc", "hack.ips"}));
  }
}

// A path the system refuses as too long says so, whatever the platform's
// limit is.
TEST_F(patch_command_test, a_rom_path_too_long_for_the_system_is_said_so) {
  write_file(patch_, ips_builder().record(0x10, {1}).end().data);
  // With its suffix the name has 304 characters, over the 255 that common Linux file systems allow
  // for one name. The patch exists, so only the ROM can be at fault.
  const std::string rom = folder_ + "/" + std::string(300, 'r') + ".smc";
  reset_script();
  run(rom, patch_);
  EXPECT_EQ(shown_texts(),
            texts_t{with_reason(MSG_ROM_PATH_TOO_LONG, ENAMETOOLONG)});
}

// A refused backup is not a cancel: the run goes on and patches. The record at 0x10 lies within
// the ROM, so there is no growth box, and three boxes remain.
TEST_F(patch_command_test, declined_backup_goes_straight_on) {
  const bytes rom = fixture_bytes(0x310000);
  const std::vector<model_record> records = {{0x10, {0xAB}}};
  write_file(rom_, rom);
  write_file(patch_, ips_patch_of(records));
  script.backup_answer = box_answer::no;
  run();
  const bytes patched = model_patched_rom(rom, records);
  EXPECT_EQ(shown_texts(),
            (texts_t{looks_fine_for(rom), QUESTION, done_for(patched)}));
  EXPECT_FALSE(file_exists(rom_ + ".bak"));
  EXPECT_TRUE(read_file(rom_) == patched);
  EXPECT_TRUE(selections_cleared());
}

TEST_F(patch_command_test, failed_backup_stops_before_the_rom_changes) {
  const bytes rom = fixture_bytes(0x300200);
  write_file(rom_, rom);
  // The record lies past the ROM's end and would make it grow. No growth box is expected below,
  // which shows that the backup is settled before the growth is announced.
  write_file(patch_, ips_builder().record(0x400300, {1}).end().data);
  // A folder in the backup's place can be neither replaced nor written.
  ASSERT_EQ(mkdir((rom_ + ".bak").c_str(), 0755), 0);
  // The file inside keeps the folder from being empty, so it can't be replaced by a rename, and it
  // shows afterwards that nothing in the folder was removed.
  write_file(rom_ + ".bak/keep", {1});
  script.backup_answer = box_answer::yes;
  EXPECT_EQ(run().outcome, patch_outcome::not_patched);
  EXPECT_TRUE(boxes_are(
      shown_texts(), {looks_fine_for(rom), QUESTION, MSG_BACKUP_FAILED.text}));
  EXPECT_EQ(script.shown.back().icon, MSG_BACKUP_FAILED.icon);
  EXPECT_TRUE(read_file(rom_) == rom);
  EXPECT_EQ(read_file(rom_ + ".bak/keep"), bytes{1});
  // The files themselves are fine, so unlike a bad ROM or patch, a failed backup leaves the
  // choices standing.
  EXPECT_TRUE(selections_kept());
  EXPECT_EQ(script.sounds_played, 0);
}

TEST_F(patch_command_test,
       a_backup_that_would_overwrite_the_patch_or_rom_fails) {
  const bytes rom = fixture_bytes(0x310000);
  const bytes patch = ips_builder().record(0x10, {1}).end().data;
  // In the first case, copying the ROM to its backup name would destroy the patch. In the second
  // the ROM's name leads to that very backup name, so the copy would be written over its own
  // source.
  const struct {
    const char* name;
    std::string rom, patch;
    std::string link_to;  // when set, the ROM is a link to this name
    const char* box;
  } cases[] = {
      {"the patch is named as the backup", rom_, rom_ + ".bak", "",
       MSG_BACKUP_IS_THE_PATCH.text},
      {"the ROM is a link to its own backup's name", rom_, patch_,
       rom_ + ".bak", MSG_BACKUP_IS_THE_ROM.text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases put different kinds of files under the same names, so each starts from an empty
    // folder.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    // The patch is written under the case's own name, which in the first case is the name the
    // backup would take.
    write_file(c.patch, patch);
    if (c.link_to.empty()) {
      write_file(c.rom, rom);
    } else {
      write_file(c.link_to, rom);
      ASSERT_EQ(symlink(c.link_to.c_str(), c.rom.c_str()), 0);
    }
    const texts_t names_before = names_in(folder_);
    reset_script();
    script.backup_answer = box_answer::yes;
    run(c.rom, c.patch);
    EXPECT_TRUE(
        boxes_are(shown_texts(), {looks_fine_for(rom), QUESTION, c.box}));
    EXPECT_TRUE(selections_kept());
    // In the link case this reads through the link, so it checks the file under the backup's name.
    EXPECT_TRUE(read_file(c.rom) == rom);
    EXPECT_EQ(read_file(c.patch), patch);
    EXPECT_EQ(names_in(folder_), names_before) << "something was copied";
  }
}

// A backup never replaces a different one: the earlier backup is kept
// aside, and the box says where.
TEST_F(patch_command_test, a_second_backup_keeps_the_first_aside) {
  // Three states of the ROM are followed: as it began, with the first patch, and with both. After
  // the second run they must lie in .bak.1, .bak and the ROM itself, in that order.
  const bytes rom = fixture_bytes(0x310000, 9);
  const std::vector<model_record> first = {{0x10, {1}}};
  const std::vector<model_record> second = {{0x20, {2}}};
  write_file(rom_, rom);
  write_file(patch_, ips_patch_of(first));
  script.backup_answer = box_answer::yes;
  run();
  const bytes once = model_patched_rom(rom, first);
  write_file(patch_, ips_patch_of(second));
  // Clearing the script also restarts script.shown, so the index used below counts the boxes of
  // the second run alone.
  reset_script();
  script.backup_answer = box_answer::yes;
  EXPECT_EQ(run().outcome, patch_outcome::patched);
  // Box 0 is the first message, box 1 the backup question and box 2 the note on where the backup
  // went, here with the place the earlier one was moved to.
  EXPECT_EQ(script.shown[2].text, backup_saved_text(rom_, rom_ + ".bak.1"));
  EXPECT_TRUE(read_file(rom_ + ".bak.1") == rom);
  EXPECT_TRUE(read_file(rom_ + ".bak") == once);
  EXPECT_TRUE(read_file(rom_) == model_patched_rom(once, second));
}

// A patch already in the ROM: no backup question, nothing written, the
// backup of an earlier run kept, no sound.
TEST_F(patch_command_test, a_patch_already_in_the_rom_changes_nothing) {
  const bytes rom = fixture_bytes(0x300200, 4);
  // The second record covers 0x300210 to 0x300217, past the end at 0x300200, so the patched ROM is
  // also longer. The last case needs that: it must be recognised after growth too.
  const std::vector<model_record> records = {{0x100, fixture_bytes(0x40, 5)},
                                             {0x300210, fixture_bytes(8, 6)}};
  const bytes patched = model_patched_rom(rom, records);
  // Each case leaves the ROM's bytes as they are for another reason: no records, records without
  // length, or equal bytes. The empty run at 0x700000 lies far past the end and still must not
  // count as growth, because it writes no byte.
  const struct {
    const char* name;
    bytes rom;
    bytes patch;
  } cases[] = {
      {"PATCHEOF", rom, ips_builder().end().data},
      {"runs of zero length", rom,
       ips_builder().run(0x10, 0, 1).run(0x700000, 0, 2).end().data},
      {"records that write what is there", rom,
       ips_patch_of({{0x20, bytes(rom.begin() + 0x20, rom.begin() + 0x60)},
                     run_record(0x80, 1, rom[0x80])})},
      {"the patch grown and written already", patched, ips_patch_of(records)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(rom_, c.rom);
    write_file(patch_, c.patch);
    // An earlier backup with contents of its own. At 0x100 bytes it can't be mistaken for a copy
    // of the ROM.
    write_file(rom_ + ".bak", fixture_bytes(0x100, 7));
    reset_script();
    // Answered yes so that a backup question asked by mistake would lead to a backup and fail the
    // checks below.
    script.backup_answer = box_answer::yes;
    EXPECT_EQ(run().outcome, patch_outcome::already_patched);
    EXPECT_EQ(shown_texts(), (texts_t{MSG_ALREADY_PATCHED.text}));
    EXPECT_EQ(script.shown.back().icon, box_icon::none);
    EXPECT_EQ(script.sounds_played, 0);
    EXPECT_TRUE(selections_cleared());
    EXPECT_TRUE(read_file(rom_) == c.rom);
    EXPECT_TRUE(read_file(rom_ + ".bak") == fixture_bytes(0x100, 7));
  }
}

// The rerun of a command whose run finished keeps the backup of the
// original.
TEST_F(patch_command_test, a_rerun_keeps_the_backup_of_the_original) {
  const bytes rom = fixture_bytes(0x300000, 8);
  // The offset counts the header. With one added, the 4 MiB layout ends at 0x400200, so the bytes
  // at 0x400010 still fit in it.
  const std::vector<model_record> records = {{0x400010, {1, 2}}};
  write_file(rom_, rom);
  write_file(patch_, ips_patch_of(records));
  script.backup_answer = box_answer::yes;
  script.header_answer = box_answer::yes;
  // The first run makes both the patched ROM and the backup that the second run must leave alone.
  EXPECT_EQ(run().outcome, patch_outcome::patched);
  const bytes patched = model_patched_rom(rom, records, model_header::add);
  ASSERT_TRUE(read_file(rom_) == patched);

  reset_script();
  // No answer is given for the header question: the run has to end before it gets there.
  script.backup_answer = box_answer::yes;
  EXPECT_EQ(run().outcome, patch_outcome::already_patched);
  EXPECT_EQ(shown_texts(), (texts_t{MSG_ALREADY_PATCHED.text}));
  EXPECT_TRUE(read_file(rom_) == patched);
  // Had the rerun made a backup, this name would now hold the patched ROM and the original would
  // have been moved aside.
  EXPECT_TRUE(read_file(rom_ + ".bak") == rom);
}

// Whatever the first run was answered, the rerun, answered the same or
// with every default, finds the result in the ROM before it asks anything.
TEST_F(patch_command_test, every_rerun_ends_as_applied_before_any_question) {
  const bytes headered = fixture_bytes(0x300200, 18);
  const bytes headerless = fixture_bytes(0x300000, 19);
  // In the first two cases later data covers earlier data. The records at 0x1000 and 0x1010 share
  // the bytes 0x1010 to 0x103F, where only the second one's remain. A check of each record against
  // the ROM would find the first one missing, so the finished images have to be compared.
  const struct {
    const char* name;
    bytes rom;
    std::vector<model_record> records;
    model_header header;
    box_answer header_answer;  // to the add or the remove question
  } cases[] = {
      {"records that overlap",
       headered,
       {{0x1000, fixture_bytes(0x40, 20)}, {0x1010, fixture_bytes(0x40, 21)}},
       model_header::as_is,
       box_answer::cancel},
      {"a run with data inside it",
       headered,
       {run_record(0x2000, 0x200, 0xA5), {0x2100, fixture_bytes(8, 22)}},
       model_header::as_is,
       box_answer::cancel},
      {"grown to 6 MiB",
       headered,
       {{0x500000, fixture_bytes(4, 23)}},
       model_header::as_is,
       box_answer::cancel},
      {"a header added",
       headerless,
       {{0x101C0, fixture_bytes(0x20, 24)}},
       model_header::add,
       box_answer::yes},
      {"the header removed",
       headered,
       {{0xFFC0, fixture_bytes(0x20, 25)}},
       model_header::remove,
       box_answer::yes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the backup of the previous case, or this one's backup would have to set it aside
    // under another name.
    std::filesystem::remove(rom_ + ".bak");
    write_file(rom_, c.rom);
    write_file(patch_, ips_patch_of(c.records));
    reset_script();
    script.backup_answer = box_answer::yes;
    script.header_answer = c.header_answer;
    // One answer serves both header questions, because a ROM either has a header to remove or
    // lacks one to add.
    script.remove_header_answer = c.header_answer;
    // Fatal, since the reruns below mean nothing unless the first run patched the ROM.
    ASSERT_EQ(run().outcome, patch_outcome::patched);
    const bytes patched = model_patched_rom(c.rom, c.records, c.header);
    ASSERT_TRUE(read_file(rom_) == patched);
    // Both reruns work on the same patched ROM. The first of them must change nothing, so the
    // second finds it in the same state.
    for (bool same_answers : {true, false}) {
      SCOPED_TRACE(same_answers ? "the same answers" : "the defaults");
      reset_script();
      if (same_answers) {
        script.backup_answer = box_answer::yes;
        script.header_answer = c.header_answer;
        script.remove_header_answer = c.header_answer;
      }
      EXPECT_EQ(run().outcome, patch_outcome::already_patched);
      EXPECT_EQ(shown_texts(), (texts_t{MSG_ALREADY_PATCHED.text}));
      EXPECT_TRUE(selections_cleared());
      EXPECT_TRUE(read_file(rom_) == patched);
      // The original ROM is still the backup after either rerun, even when the backup was answered
      // with yes.
      EXPECT_TRUE(read_file(rom_ + ".bak") == c.rom);
    }
  }
}

// One run per ROM: another run, in this process or another, holds the lock
// for as long as it works on the ROM.
TEST_F(patch_command_test, a_rom_another_run_holds_is_refused) {
  const bytes rom = fixture_bytes(0x300200);
  write_file(rom_, rom);
  write_file(patch_, ips_builder().record(0x300300, {1}).end().data);
  {
    // The lock lasts as long as this object, so the closing brace below frees the ROM for the last
    // run of the test.
    owned_file other_run;
    ASSERT_EQ(lock_rom_for_run(rom_, other_run), run_lock_result::taken);
    script.backup_answer = box_answer::yes;
    run();
    // The busy box stands alone: the lock is tried before the first question, so no one answers
    // boxes for a run that can't go on.
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, MSG_ROM_BUSY.text);
    EXPECT_EQ(script.shown[0].caption, MSG_ROM_BUSY.caption);
    EXPECT_EQ(script.shown[0].icon, MSG_ROM_BUSY.icon);
    // The ROM is only busy for now, so the choices stay and the same command can be given again.
    EXPECT_TRUE(selections_kept());
    EXPECT_TRUE(read_file(rom_) == rom);
    EXPECT_FALSE(file_exists(rom_ + ".bak"));

    // And from another process.
    child_report report = run_command_in_child(command_run(rom_, patch_, true));
    // An empty setup_error means that the child got as far as the command. Otherwise its list of
    // boxes would say nothing about the lock.
    ASSERT_EQ(report.setup_error, "");
    EXPECT_EQ(report.boxes, texts_t{MSG_ROM_BUSY.text});
    EXPECT_TRUE(read_file(rom_) == rom);
    EXPECT_FALSE(file_exists(rom_ + ".bak"));
  }
  // Once that run is over, the ROM is free again.
  reset_script();
  EXPECT_EQ(run().outcome, patch_outcome::patched);
}

TEST_F(patch_command_test, a_run_holds_its_rom_from_first_box_to_last) {
  write_file(rom_, fixture_bytes(0x300200));
  write_file(patch_, ips_builder().record(0x300300, {1}).end().data);
  std::vector<run_lock_result> tries;
  script.trigger = [&] {
    // Local to the trigger, so a lock it did get is dropped again before the run goes on and does
    // not disturb the later boxes.
    owned_file second_run;
    tries.push_back(lock_rom_for_run(rom_, second_run));
  };
  run();  // every box starts with the empty prefix
  // Held through the boxes before the swap; after it the ROM's name is the
  // new file's, which this run no longer touches.
  ASSERT_EQ(tries.size(), 4u);
  EXPECT_EQ(tries[0], run_lock_result::busy);
  EXPECT_EQ(tries[1], run_lock_result::busy);
  // A fresh attempt once the command has returned must succeed, or the run would have kept its
  // lock beyond its end.
  owned_file after;
  EXPECT_EQ(lock_rom_for_run(rom_, after), run_lock_result::taken);
}

// The add question: a ROM exactly 3, 4 or 6 MiB long is the game without
// its copier header, and only the user (or the patch) knows what it was
// made for. Without a hint from the patch, Enter cancels.
TEST_F(patch_command_test,
       the_add_question_is_asked_only_at_the_three_lengths) {
  // Each of the three lengths is paired with neighbours one byte away, so a check for a range or a
  // rounded size would fail. The last row is 3 MiB with a header, which already has what the
  // question would add.
  const struct {
    size_t size;
    int megabytes;  // 0: not asked
  } cases[] = {
      {0x300000, 3}, {0x400000, 4}, {0x600000, 6}, {0x300001, 0}, {0x3FFFFF, 0},
      {0x400001, 0}, {0x5FFFFF, 0}, {0x600001, 0}, {0x300200, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.size);
    reset_script();
    const bytes rom = fixture_bytes(c.size);
    write_file(rom_, rom);
    write_file(patch_, ips_builder().record(0x10, {0xAB}).end().data);
    // The header question is left unanswered, which counts as a cancel, so the asked cases end
    // there while the others go on to patch.
    const patch_run_report report = run();
    if (c.megabytes == 0) {
      EXPECT_EQ(report.outcome, patch_outcome::patched);
      // The backup question follows the first box directly when no header question comes between
      // them.
      EXPECT_EQ(script.shown[1].text, QUESTION);
      continue;
    }
    EXPECT_EQ(report.outcome, patch_outcome::cancelled);
    // Three boxes: the first message, the question and the note that the run was cancelled. The
    // backup question must not be among them.
    ASSERT_EQ(script.shown.size(), 3u);
    EXPECT_EQ(script.shown[0].text, looks_fine_for(rom));
    EXPECT_EQ(script.shown[1].text, header_question_text(c.megabytes));
    EXPECT_EQ(script.shown[1].caption, PROGRAM_NAME);
    EXPECT_EQ(script.shown[1].icon, box_icon::warning);
    EXPECT_EQ(script.shown[1].buttons, box_buttons::yes_no_cancel);
    EXPECT_EQ(script.shown[1].default_answer, box_answer::cancel);
    EXPECT_EQ(script.shown[1].kind, question_kind::add_header);
    EXPECT_EQ(script.shown[2].text, MSG_HEADER_CANCELLED.text);
    EXPECT_EQ(script.shown[2].icon, MSG_HEADER_CANCELLED.icon);
    EXPECT_TRUE(selections_kept());
    EXPECT_TRUE(read_file(rom_) == rom);
    EXPECT_FALSE(file_exists(rom_ + ".bak"));
  }
}

TEST_F(patch_command_test, any_answer_but_yes_or_no_cancels_the_run) {
  const bytes rom = fixture_bytes(0x300000);
  write_file(rom_, rom);
  write_file(patch_, ips_builder().record(0x10, {0xAB}).end().data);
  // The question offers Yes, No and Cancel, so ok is an answer it has no button for. It must count
  // as a cancel and not as consent.
  for (box_answer answer : {box_answer::cancel, box_answer::ok}) {
    SCOPED_TRACE(answer_label(answer));
    reset_script();
    script.header_answer = answer;
    // Consent to the backup is set so that a run which wrongly continued would leave one behind.
    script.backup_answer = box_answer::yes;
    EXPECT_EQ(run().outcome, patch_outcome::cancelled);
    EXPECT_EQ(shown_texts(),
              (texts_t{looks_fine_for(rom), header_question_text(3),
                       MSG_HEADER_CANCELLED.text}));
    EXPECT_TRUE(selections_kept());
    EXPECT_TRUE(read_file(rom_) == rom);
    EXPECT_FALSE(file_exists(rom_ + ".bak"));
  }
}

// What the patch writes tells which kind of ROM it was made for: the
// question then says so, and Enter takes that answer. A headered ROM with a
// patch for one without gets the remove question; without such a hint, a
// headered ROM is asked nothing.
TEST_F(patch_command_test, the_header_questions_follow_the_patchs_evidence) {
  // The two offsets name the same byte of the game: 0x101D5 minus the 0x200 bytes of a header is
  // 0xFFD5. Which of them a patch writes therefore tells what kind of ROM its offsets were counted
  // in.
  const std::vector<model_record> headered_header = {{0x101D5, {0x31}}};
  const std::vector<model_record> unheadered_header = {{0xFFD5, {0x31}}};
  // Sixteen bytes from 0x3FFFF0 end exactly at 0x400000, the end of a 4 MiB ROM without a header.
  // With a header that end would lie at 0x400200.
  const std::vector<model_record> ends_at_4mib = {{0x3FFFF0, bytes(0x10, 9)}};
  // An offset that fits either kind of ROM, so the question has no evidence line and its default
  // stays Cancel.
  const std::vector<model_record> no_evidence = {{0x8000, {0x31}}};
  // The default answer and the given answer are separate columns, since evidence may only suggest:
  // the remove case with a 4 MiB end has Yes as its default, is answered No, and keeps its header.
  const struct {
    const char* name;
    size_t rom_length;
    std::vector<model_record> records;
    question_kind question;  // message: not asked
    std::string evidence;    // the question's last line; empty: none
    box_answer default_answer;
    box_answer answer;
    model_header header;  // what the answer makes of the ROM
  } cases[] = {
      {"add, points to Yes", 0x300000, headered_header,
       question_kind::add_header, header_evidence_line(true, true, 0),
       box_answer::yes, box_answer::yes, model_header::add},
      {"add, points to No, answered No", 0x300000, unheadered_header,
       question_kind::add_header, header_evidence_line(false, false, 0),
       box_answer::no, box_answer::no, model_header::no_header},
      {"add, a 4 MiB end without a header", 0x300000, ends_at_4mib,
       question_kind::add_header, header_evidence_line(false, false, 4),
       box_answer::no, box_answer::no, model_header::no_header},
      {"add, no evidence, answered Yes", 0x400000, no_evidence,
       question_kind::add_header, "", box_answer::cancel, box_answer::yes,
       model_header::add},
      {"remove, answered Yes", 0x300200, unheadered_header,
       question_kind::remove_header, header_evidence_line(true, false, 0),
       box_answer::yes, box_answer::yes, model_header::remove},
      {"remove, a 4 MiB end, answered No", 0x300200, ends_at_4mib,
       question_kind::remove_header, header_evidence_line(true, false, 4),
       box_answer::yes, box_answer::no, model_header::as_is},
      {"headered ROM, headered patch", 0x300200, headered_header,
       question_kind::message, "", box_answer::ok, box_answer::ok,
       model_header::as_is},
      {"headered ROM, no evidence", 0x300200, no_evidence,
       question_kind::message, "", box_answer::ok, box_answer::ok,
       model_header::as_is},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytes rom = fixture_bytes(c.rom_length, 3);
    write_file(rom_, rom);
    write_file(patch_, ips_patch_of(c.records));
    reset_script();
    // Only the question that fits the ROM is asked, so both can be given the same answer. In the
    // last two cases neither should come up.
    script.header_answer = c.answer;
    script.remove_header_answer = c.answer;
    EXPECT_EQ(run().outcome, patch_outcome::patched);

    const bytes patched = model_patched_rom(rom, c.records, c.header);
    EXPECT_TRUE(read_file(rom_) == patched);
    texts_t expected{looks_fine_for(rom)};
    if (c.question != question_kind::message) {
      // The megabytes come from the length: 0x400000 shifted right by 20 bits is 4. The remove
      // question has a fixed text with no size in it.
      std::string question =
          c.question == question_kind::add_header
              ? header_question_text(static_cast<int>(c.rom_length >> 20))
              : MSG_REMOVE_HEADER_QUESTION.text;
      // The evidence follows the question after a blank line, and it is also recorded on its own,
      // which the check on shown[1].evidence covers.
      if (!c.evidence.empty()) question += "\n\n" + c.evidence;
      expected.push_back(question);
      // Fatal, so that a run without the question fails here and shown[1] is not read past the
      // end.
      ASSERT_GT(script.shown.size(), 1u);
      EXPECT_EQ(script.shown[1].kind, c.question);
      EXPECT_EQ(script.shown[1].icon, box_icon::warning);
      EXPECT_EQ(script.shown[1].buttons, box_buttons::yes_no_cancel);
      EXPECT_EQ(script.shown[1].default_answer, c.default_answer);
      EXPECT_EQ(script.shown[1].evidence, c.evidence);
    }
    // The growth box is worked out from the header as the answer left it, because adding or
    // removing one moves the boundaries the records are measured against.
    expected = expected + texts_t{QUESTION} +
               grown_box_for(rom, c.records, c.header) +
               texts_t{done_for(patched)};
    EXPECT_EQ(shown_texts(), expected);
  }
}

// Growth by the last byte any record writes: records that end on, straddle
// and start at each boundary, behind a header and without one.
TEST_F(patch_command_test, growth_follows_the_last_byte_written) {
  // The rows come in pairs around each boundary. Behind a header, 0x10 bytes at 0x3001F0 end at
  // 0x3001FF, the ROM's last byte, and nothing grows. One byte more reaches 0x300200, and the ROM
  // grows to the next layout.
  const struct {
    size_t rom_length;
    uint32_t offset;
    size_t count;
    bool as_run;
  } cases[] = {
      {0x300200, 0x3001F0, 0x10, false},  // ends at 0x3001FF
      {0x300200, 0x3001F0, 0x11, false},  // ends at 0x300200
      {0x300200, 0x3001F0, 0x20, true},   // straddles
      {0x300200, 0x300200, 1, false},     // starts at the boundary
      {0x300200, 0x4001F0, 0x10, false},
      {0x300200, 0x4001F0, 0x11, false},
      {0x300200, 0x4001F0, 0x20, true},
      {0x300200, 0x400200, 1, false},
      {0x400200, 0x4001FF, 1, false},
      {0x400200, 0x400200, 1, false},
      {0x300000, 0x2FFFF0, 0x10, false},
      {0x300000, 0x2FFFF0, 0x11, false},
      {0x300000, 0x300000, 1, true},
      {0x300000, 0x3FFFFF, 1, false},
      {0x300000, 0x3FFFF0, 0x20, false},
      {0x300000, 0x400000, 1, false},
      // Already as long as the layout, or longer: no growth.
      {0x500000, 0x300300, 1, false},
      {0x600200, 0x400300, 1, false},
      {0x700000, 0x400300, 0x10, true},
      // Past the 6 MiB layout: grown to it, then on to the last byte.
      {0x300200, 0xFFFFF0, 0x20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.rom_length << ": "
                                      << c.count << " at " << c.offset);
    const bytes rom = fixture_bytes(c.rom_length, 2);
    // Of the lengths in the table only this one is exactly 3, 4 or 6 MiB, so only here does the
    // header question appear.
    const bool unheadered = c.rom_length == 0x300000;
    // A run stores one fill value and a 16-bit count. The table's counts are at most 0x20, so the
    // narrowing loses nothing.
    const model_record record =
        c.as_run ? run_record(c.offset, static_cast<uint16_t>(c.count), 0x5A)
                 : model_record{c.offset, fixture_bytes(c.count, 11)};
    const std::vector<model_record> records = {record};
    const model_header header =
        unheadered ? model_header::no_header : model_header::as_is;
    write_file(rom_, rom);
    write_file(patch_, ips_patch_of(records));
    reset_script();
    // No keeps the ROM without a header, so the offsets in the table hold as written. Rows that
    // are not asked ignore this answer.
    script.header_answer = box_answer::no;
    run();
    const bytes patched = model_patched_rom(rom, records, header);
    EXPECT_TRUE(read_file(rom_) == patched) << "not grown by the rule";
    texts_t expected{looks_fine_for(rom)};
    // Some of these ends are evidence too: the question is matched by its
    // start.
    if (unheadered) expected.push_back(header_question_text(3));
    // The box and the bytes are checked against the same model, so a ROM that grew without saying
    // so would fail, as would a box without growth.
    expected = expected + texts_t{QUESTION} +
               grown_box_for(rom, records, header) + texts_t{done_for(patched)};
    EXPECT_TRUE(boxes_are(shown_texts(), expected));
  }
}

// The patch is read once: a patch replaced while a box is open changes
// nothing of the run, which goes on with the bytes it read.
TEST_F(patch_command_test, a_patch_replaced_during_the_run_is_not_read_again) {
  const bytes rom = fixture_bytes(0x300200);
  const std::vector<model_record> records = {{0x1000, {1, 2, 3}}};
  write_file(rom_, rom);
  write_file(patch_, ips_patch_of(records));
  // Fires at the first box, when the patch has been read and judged but nothing has been written.
  script.trigger_prefix = MSG_LOOKS_FINE.text;
  script.trigger = [&] {
    write_file(path("other.ips"),
               ips_builder().record(0x500000, {9}).end().data);
    // Renaming puts a different file under the patch's name in one step. The new patch writes at
    // 0x500000, so reading it again would bring up a growth box and give a much longer ROM.
    std::filesystem::rename(path("other.ips"), patch_);
  };
  run();
  const bytes patched = model_patched_rom(rom, records);
  EXPECT_EQ(shown_texts(),
            (texts_t{looks_fine_for(rom), QUESTION, done_for(patched)}));
  EXPECT_TRUE(read_file(rom_) == patched);
}

TEST_F(patch_command_test, a_rom_changed_during_the_run_is_left_alone) {
  const bytes rom = fixture_bytes(0x300200);
  // The same length as the first ROM, so a check of the size alone would not notice the exchange.
  const bytes changed = fixture_bytes(0x300200, 1);
  write_file(rom_, rom);
  write_file(patch_, ips_builder().record(0x1000, {1, 2, 3}).end().data);
  // Fires at the backup question, after the ROM was read and before anything is saved. Patching
  // now would replace a file the run has never looked at.
  script.trigger_prefix = QUESTION;
  script.trigger = [&] {
    write_file(path("other.smc"), changed);
    std::filesystem::rename(path("other.smc"), rom_);
  };
  EXPECT_EQ(run().outcome, patch_outcome::not_patched);
  EXPECT_EQ(shown_texts(), (texts_t{looks_fine_for(rom), QUESTION,
                                    MSG_ROM_CHANGED_MEANWHILE.text}));
  // The newer ROM stays in place. Writing the result would have thrown it away in favour of one
  // made from the older bytes.
  EXPECT_TRUE(read_file(rom_) == changed);
  EXPECT_EQ(names_in(folder_), (texts_t{"game.smc", "hack.ips"}));
  // What was checked no longer matches the file under that name, so the choices are cleared,
  // unlike after a cancel.
  EXPECT_TRUE(selections_cleared());
}

// A failure while the new image is saved leaves the ROM as it was, and the
// box names the cause with the system's own words.
TEST_F(patch_command_test, a_failed_save_names_its_cause) {
  const bytes rom = fixture_bytes(0x300200);
  const bytes patch = ips_builder().record(0x300300, {1}).end().data;
  write_file(rom_, rom);
  write_file(patch_, patch);

  // The folder may not be written by the user the run is, the ROM may.
  hand_to_unprivileged(rom_);
  chmod(rom_.c_str(), 0644);
  // Without write permission on the folder no new name can be made in it, whatever the ROM's own
  // mode allows. The new image is written beside the ROM first, so the save fails there.
  chmod(folder_.c_str(), 0555);
  child_run unwritable = command_run(rom_, patch_, false);
  unwritable.setup.unprivileged = true;
  // Runs in the child and tries to create a file itself. Root is not held back by a folder's mode,
  // and the box expected below would then not appear for a reason unrelated to the command.
  unwritable.probe = [&] {
    const std::string probe = path("probe");
    int fd = open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd >= 0) close(fd), unlink(probe.c_str());
    return std::vector<std::string>{fd >= 0 ? "writable" : ""};
  };
  child_report report = run_command_in_child(unwritable);
  // Put back before the first fatal check, which would otherwise leave the test with a folder that
  // can't be emptied.
  chmod(folder_.c_str(), 0755);
  ASSERT_EQ(report.setup_error, "");
  EXPECT_EQ(report.probe, texts_t{""}) << "the folder was writable after all";
  EXPECT_EQ(report.boxes.back(), with_reason(MSG_FOLDER_NOT_WRITABLE, EACCES));

  // A name that leaves no room for the new file's suffix.
  const std::string long_rom = path(std::string(250, 'r') + ".smc");
  write_file(long_rom, rom);
  reset_script();
  run(long_rom, patch_);
  EXPECT_EQ(shown_texts().back(), with_reason(MSG_NAME_TOO_LONG, ENAMETOOLONG));
  EXPECT_TRUE(read_file(long_rom) == rom);

  EXPECT_TRUE(read_file(rom_) == rom);
  // The two ROMs and the patch are all that is left: neither failure leaves part of a new file
  // behind.
  EXPECT_EQ(names_in(folder_),
            (texts_t{"game.smc", "hack.ips", std::string(250, 'r') + ".smc"}));
}

// A result the memory can't hold: its own box, the ROM as it was. The child
// may map only a little more than it holds when the run starts: room for
// the 3 MiB ROM it reads, none for the 16 MiB the patch reaches.
TEST_F(patch_command_test, running_out_of_memory_is_said_so) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator aborts where new would throw";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer's allocator aborts where new would throw";
#endif
#endif
  const bytes rom = fixture_bytes(0x300200);
  write_file(rom_, rom);
  // One byte near the end of the 24-bit offsets that IPS can express makes a result of almost 16
  // MiB out of a tiny patch.
  write_file(patch_, ips_builder().record(0xFFFF00, {1}).end().data);
  child_run tight = command_run(rom_, patch_, false);
  // The limit applies to the whole process and would hit later tests too, so it is set in the
  // child, just before the command runs there.
  tight.probe = [] {
    // Earlier tests' freed memory handed back, and large blocks mapped
    // afresh each time, so that the limit below is what the run meets.
    malloc_trim(0);
    // Setting this threshold, here 128 KiB, also stops glibc from raising it by itself as large
    // blocks are freed.
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    std::ifstream file("/proc/self/status");
    const std::string status((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    const size_t at = status.find("VmSize:");
    // Any text but an empty one fails the check on report.probe, so a limit that could not be set
    // is not taken for a result.
    if (at == std::string::npos) return std::vector<std::string>{"no VmSize"};
    // Skips the seven characters of the label. The conversion passes over the spaces before the
    // number and stops at the unit after it.
    const rlim_t kib = std::stoull(status.substr(at + 7));
    // The status gives KiB, so the shift by 10 turns it into bytes, and 12 MiB are added as
    // headroom. That is enough for reading the ROM and too little for the 16 MiB result.
    const rlimit limit{(kib << 10) + (12u << 20), RLIM_INFINITY};
    return std::vector<std::string>{
        setrlimit(RLIMIT_AS, &limit) == 0 ? "" : "no limit"};
  };
  const child_report report = run_command_in_child(tight);
  ASSERT_EQ(report.setup_error, "");
  EXPECT_EQ(report.probe, texts_t{""});
  // Memory runs out only after the backup question, when the result is built. The new image never
  // reached the disk, so the ROM and the folder are unchanged.
  EXPECT_EQ(report.boxes,
            (texts_t{looks_fine_for(rom), QUESTION, MSG_NO_MEMORY.text}));
  EXPECT_TRUE(read_file(rom_) == rom);
  EXPECT_EQ(names_in(folder_), (texts_t{"game.smc", "hack.ips"}));
}

// Every name for the new file held by live runs: said as that.
TEST_F(patch_command_test, all_names_for_the_new_file_taken_is_said_so) {
  const bytes rom = fixture_bytes(0x310000);
  write_file(rom_, rom);
  write_file(patch_, ips_builder().record(0x10, {1}).end().data);
  std::vector<owned_file> held;
  // Takes the candidate names in the order of their attempt number, so the run finds none of them
  // free.
  for (int attempt = 0; attempt < NEW_FILE_NAME_COUNT; ++attempt) {
    const std::string name = new_file_name(rom_ + NEW_FILE_SUFFIX, attempt);
    write_file(name, {1});
    // Kept in the vector because the lock goes when its file is closed: a local object would free
    // each name again at the end of its turn.
    held.push_back(open_regular_file(name, file_access::read_write));
    // A lock taken with flock belongs to the opened file and not to the process, so these count as
    // other runs although the test holds them itself. LOCK_NB makes a failure show at once instead
    // of waiting.
    ASSERT_EQ(flock(held.back().get(), LOCK_EX | LOCK_NB), 0);
  }
  EXPECT_EQ(run().outcome, patch_outcome::not_patched);
  EXPECT_EQ(shown_texts().back(), MSG_NEW_FILE_NAMES_TAKEN.text);
  EXPECT_TRUE(read_file(rom_) == rom);
}

// The clean game is recognised by its data's checksum, with or without a
// copier header; a stand-in checksum plays the clean game's part.
TEST_F(patch_command_test,
       the_clean_game_is_recognised_with_or_without_header) {
  const bytes data = fixture_bytes(0x300000, 12);
  const uint32_t stand_in = crc32(data.data(), data.size());
  // Makes the checksum of the test data the one that is taken for the clean game, so no real ROM
  // is needed.
  options_.clean_crc32 = stand_in;
  // The same data behind a header. Its checksum over the whole file would differ, so both cases
  // pass only if the header is left out of the sum.
  const bytes headered = model_with_header(data, model_header::add);
  const struct {
    const char* name;
    bytes rom;
    std::string looks_fine;
    std::string described;
  } cases[] = {
      {"without a header", data, looks_fine_text(true, false, stand_in),
       "clean, no header"},
      {"with a header", headered, looks_fine_text(true, true, stand_in),
       "clean, with header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(rom_, c.rom);
    write_file(patch_, ips_builder().record(0x8000, {1}).end().data);
    // Asked before the run, which patches the ROM with a header and so changes its checksum.
    EXPECT_EQ(rom_line_of_file(rom_, stand_in), c.described);
    reset_script();
    run();
    // Only the first box is compared, because the runs part after it: the ROM of exactly 3 MiB
    // gets the header question, left unanswered, and the other one is patched.
    EXPECT_EQ(script.shown[0].text, c.looks_fine);
  }
  // With the default options the test data is no longer the clean game, so the line falls back to
  // showing its checksum.
  options_ = run_options{};
  // Written again because the last run above changed it.
  write_file(rom_, headered);
  EXPECT_EQ(CLEAN_EARTHBOUND_CRC32, 0xDC9BB451u);
  EXPECT_EQ(
      rom_line_of_file(rom_), "CRC32 " + [&] {
        // Eight hexadecimal digits and the terminating zero. The value is padded with zeros, so a
        // small checksum keeps its full width.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", stand_in);
        return std::string(hex);
      }());
  // A ROM that can't be read gives an empty line and not an error text.
  EXPECT_EQ(rom_line_of_file(path("nothing.smc")), "");
}

// BPS and UPS patches are checked whole against the ROM, as it is or after
// its copier header, and decide the header and the layout themselves: no
// header question, no growth box.
TEST_F(patch_command_test, bps_and_ups_patches_are_checked_and_applied) {
  const bytes source = fixture_bytes(0x308000, 13);
  bytes target = source;
  // The target differs from its source inside the old length and then goes on to 0x310000, so both
  // changed and added bytes are tested.
  target[0x100] ^= 0x5A;
  target.resize(0x310000, 0x11);
  const bytes headered_source = model_with_header(source, model_header::add);
  // The BPS patch knows nothing of a header. It has to be applied to the data after it, with the
  // header kept in front of the result.
  const bytes headered_target = model_with_header(target, model_header::add);
  const bytes exact = fixture_bytes(0x300000, 14);  // a length asked about
  bytes exact_output = exact;
  exact_output[0x2000] ^= 0x33;
  const bytes other = fixture_bytes(0x308000, 15);
  const bytes bps = bps_patch_between(source, target);
  const bytes ups = ups_patch_between(exact, exact_output);
  const std::string wrong_rom = wrong_rom_text(
      crc32(source.data(), source.size()), crc32(other.data(), other.size()));
  // The plan still builds the right target but claims a checksum with one bit flipped. The patch
  // therefore fits its ROM, and the fault shows only once the result has been made and summed.
  bps_plan lying = bps_plan_between(source, target);
  lying.target_crc32 ^= 1;
  const uint32_t target_crc = crc32(target.data(), target.size());
  // A refused or already patched ROM is listed with its own bytes as the result, so one comparison
  // covers the cases that write and those that must not.
  const struct {
    const char* name;
    bytes rom, patch;
    patch_outcome outcome;
    bytes after;          // the ROM after the run
    std::string failure;  // the one box of a refused patch
  } cases[] = {
      {"BPS on its source", source, bps, patch_outcome::patched, target, ""},
      {"BPS after a copier header", headered_source, bps,
       patch_outcome::patched, headered_target, ""},
      {"BPS on its target", target, bps, patch_outcome::already_patched, target,
       ""},
      {"BPS on another ROM", other, bps, patch_outcome::not_patched, other,
       wrong_rom},
      {"BPS whose result fails its CRC32", source, bps_patch_of(lying),
       patch_outcome::not_patched, source,
       wrong_result_text(target_crc, target_crc ^ 1)},
      {"UPS on its input, 3 MiB", exact, ups, patch_outcome::patched,
       exact_output, ""},
      {"UPS on its output", exact_output, ups, patch_outcome::already_patched,
       exact_output, ""},
      {"UPS on another ROM", other, ups, patch_outcome::not_patched, other,
       wrong_rom_text(crc32(exact.data(), exact.size()),
                      crc32(other.data(), other.size()))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(rom_, c.rom);
    write_file(patch_, c.patch);
    reset_script();
    EXPECT_EQ(run().outcome, c.outcome);
    texts_t expected;
    // The boxes follow from the outcome. A patched ROM gets no header question even at exactly 3
    // MiB and no growth box even when it gets longer, and a refusal is a single box without any
    // question.
    switch (c.outcome) {
      case patch_outcome::patched:
        // The patch's own check proved the ROM right.
        expected = {
            std::string(MSG_LOOKS_FINE.text) + "\n\n" + MADE_FOR_THIS_ROM_LINE,
            QUESTION, done_for(c.after)};
        break;
      case patch_outcome::already_patched:
        expected = {MSG_ALREADY_PATCHED.text};
        break;
      default: expected = {c.failure};
    }
    EXPECT_EQ(shown_texts(), expected);
    EXPECT_TRUE(read_file(rom_) == c.after);
  }
}

// A zip archive as the patch: the entry the ROM decides on, or the one the
// front end's chooser takes; a front end that cannot ask is told the
// archive's patches, and nothing changes.
TEST_F(patch_command_test, a_zip_archive_gives_the_patch_that_fits) {
  const bytes game = fixture_bytes(0x310000, 31);
  // The hack keeps the first 0x304000 bytes of the game and adds 0x9000 of its own, 0x30D000 in
  // all. It is shorter than the game's 0x310000, so the ROM must also be cut to the new length.
  const bytes hack =
      joined({slice(game, 0, 0x304000), fixture_bytes(0x9000, 32)});
  // Made for another ROM: a hack of its own.
  const bytes other_game = fixture_bytes(0x310000, 33);
  const bytes other = bps_patch_between(
      other_game, joined({slice(other_game, 0, 0x304000),
                          slice(hack, 0x304000, hack.size())}));
  zip_plan plan;
  // The patch for the other ROM comes first in the archive, so taking the first entry would fail
  // where choosing by the ROM succeeds.
  for (const auto& file :
       {std::make_pair("Hack (other).bps", other),
        std::make_pair("Hack v1.bps", bps_patch_between(game, hack))}) {
    plan.entries.push_back(deflated_entry(file.first, file.second));
  }
  patch_ = path("Hack v1.zip");
  write_file(patch_, zip_archive_of(plan));
  std::vector<std::string> told;
  // Collects what the front end is told about the entry in use. The list is not cleared between
  // the runs, so later checks look at its last element.
  options_.entry_taken = [&](const std::string& status) {
    told.push_back(status);
  };

  write_file(rom_, game);
  EXPECT_EQ(run().outcome, patch_outcome::patched);
  // Told once, with the entry's name and the reason for it: this patch was made from the chosen
  // ROM. No chooser is set yet, so the ROM alone decided.
  EXPECT_EQ(told, (std::vector<std::string>{zip_patch_status_text(
                      "Hack v1.bps", patch_, zip_pick::made_from_rom, false)}));
  EXPECT_TRUE(read_file(rom_) == hack);

  // Made for neither: the chooser is asked, or the archive refused.
  const bytes neither = fixture_bytes(0x310000, 34);
  // Neither patch was made from this ROM, so its bytes can't settle the choice.
  write_file(rom_, neither);
  reset_script();
  EXPECT_EQ(run().outcome, patch_outcome::not_patched);
  EXPECT_TRUE(selections_cleared());
  // Without a chooser the run ends in one box that lists the patches by name, in the archive's
  // order.
  EXPECT_TRUE(boxes_are(
      shown_texts(),
      {zip_unchosen_text(patch_, {"Hack (other).bps", "Hack v1.bps"})}));
  EXPECT_TRUE(read_file(rom_) == neither);

  options_.choose_entry = [](const std::string&,
                             const std::vector<std::string>& names) {
    // Takes the first name if exactly two are offered. Any other count gives -1, which takes none
    // and would fail the checks below.
    return names.size() == 2 ? 0 : -1;
  };
  reset_script();
  EXPECT_EQ(run().outcome, patch_outcome::not_patched);
  // The entry is reported when it is taken, before it is checked against the ROM, so the status
  // arrives even though the patch is then refused.
  EXPECT_EQ(told.back(), zip_patch_status_text("Hack (other).bps", patch_,
                                               zip_pick::only_patch, false));
  // The checksums in the real box are not worked out here. Only the text before the first line
  // break is compared, which leaves them out.
  const std::string wrong_rom = wrong_rom_text(0, 0);
  EXPECT_TRUE(
      boxes_are(shown_texts(), {wrong_rom.substr(0, wrong_rom.find('\n'))}));
}

}  // namespace
