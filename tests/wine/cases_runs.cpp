// Runs through the window: whole runs, the questions and their answers,
// BPS and UPS patches, backups, leftovers, a second run.
#include "tests/wine/driver.h"

namespace {

// The whole road: both files through the pickers, a backup, the 4 MiB
// expansion, the patch written, and both choices used up.
void case_whole_run(dovrel& app) {
  case_files files = make_game_files(app);
  choose_files(app, files.rom, files.patch);
  expect_whole_run(app, files, IDYES);

  // Both choices are gone: first the ROM is missing, then, with a ROM
  // chosen again, the patch.
  press(app, ID_PATCH);
  expect_box(app, NO_ROM);
  choose_file(app, ID_LOAD_ROM, files.rom);
  press(app, ID_PATCH);
  expect_box(app, NO_PATCH);
}

// While a run's box is open, every button of the main window does nothing,
// and the run then ends as it would have.
void case_buttons_inert_during_run(dovrel& app) {
  case_files files = make_game_files(app);
  choose_files(app, files.rom, files.patch);
  press(app, ID_PATCH);
  shown_box first_box = expect_box(app, looks_fine(files.original), 0);
  for (int id : {ID_HELP, ID_LOAD_ROM, ID_LOAD_PATCH, ID_PATCH}) {
    std::string which = "button " + std::to_string(id) + " during a run";
    check(press_and_wait(app, id), which + " returns at once");
    check(dialogs_of(app, true).empty() && dialogs_of(app, false).size() == 1,
          which + " opens nothing");
  }
  answer_box(first_box, IDOK);
  expect_box(app, BACKUP_QUESTION, IDNO);
  expect_run_end(app, files, IDNO);
  press(app, ID_PATCH);
  expect_box(app, NO_ROM);
}

void case_same_file(dovrel& app) {
  case_files files = make_game_files(app);
  choose_files(app, files.rom, files.rom);
  press(app, ID_PATCH);
  expect_box(app, SAME_FILE);
  press(app, ID_PATCH);  // both choices kept
  expect_box(app, SAME_FILE);
  check(read_file(files.rom) == files.original, "the ROM is untouched");
}

// A file that isn't a patch, and BPS and UPS patches cut short, are refused
// before anything is written; both choices are cleared.
void case_bad_patch(dovrel& app) {
  case_files files = make_game_files(app);
  struct {
    const char* start;
    expected_box box;
  } const cases[] = {
      {"Not a patch", expected(unknown_patch_text(unknown_patch::text, nullptr),
                               box_icon::error)},
      {"BPS1 and the rest of a BPS patch", expected(MSG_BPS_DAMAGED)},
      {"UPS1 and the rest of a UPS patch", expected(MSG_UPS_DAMAGED)},
  };
  for (const auto& c : cases) {
    std::string other = app.path("other.ips");
    write_file(other, bytes(c.start, c.start + std::strlen(c.start)));
    choose_files(app, files.rom, other);
    press(app, ID_PATCH);
    expect_box(app, c.box);
    check(read_file(files.rom) == files.original, "the ROM is untouched");
    press(app, ID_PATCH);  // both choices cleared
    expect_box(app, NO_ROM);
  }
}

// A way out before anything changes: the first box ("This patch looks
// fine." with its warning) has OK and Cancel, OK the default; the backup
// question Yes, No and Cancel, Yes the default. Cancel, by its button or by
// Escape, ends the run with nothing written.
void case_cancel_before_anything_changes(dovrel& app) {
  const case_files files = make_game_files(app);
  for (bool at_backup : {false, true})
    for (bool escape : {false, true}) {
      const std::string which =
          std::string(escape ? "Escape" : "Cancel") +
          (at_backup ? " at the backup question" : " at the first box");
      choose_files(app, files.rom, files.patch);
      press(app, ID_PATCH);
      shown_box asked = expect_box(app, looks_fine(files.original), 0);
      if (at_backup) {
        answer_box(asked, IDOK);
        asked = expect_box(app, BACKUP_QUESTION, 0);
      }
      if (escape)
        answer_with_key(asked, VK_ESCAPE);
      else
        answer_box(asked, IDCANCEL);
      expect_box(app, expected(MSG_HEADER_CANCELLED));
      check(read_file(files.rom) == files.original, which + ": ROM untouched");
      check_equal(files_in_folder(app), 2L,
                  which + ": files in the folder (ROM, patch)");
      check_outcome_line(app, wide_to_utf8(OUTCOME_CANCELLED));
    }
}

// Closing the window while a run asks its question leaves the window and
// the question in place; the run ends as the user answers.
void case_close_during_run(dovrel& app) {
  case_files files = make_game_files(app);
  choose_files(app, files.rom, files.patch);
  press(app, ID_PATCH);
  expect_box(app, looks_fine(files.original));
  shown_box question = expect_box(app, BACKUP_QUESTION, 0);
  DWORD_PTR result;
  SendMessageTimeoutA(app.main, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_ABORTIFHUNG,
                      SEND_MS, &result);
  check(IsWindow(app.main) && IsWindow(question.window),
        "the window and the question stay");
  check(read_file(files.rom) == files.original,
        "the ROM is untouched while the question waits");
  answer_box(question, IDYES);
  expect_run_end(app, files, IDYES);
}

// A copy that a killed run left beside the ROM is removed by the next run;
// a file of the user's at a name Dovrel doesn't make is left alone.
void case_leftovers(dovrel& app) {
  case_files files = make_game_files(app);
  const bytes mine = fixture_bytes(32, 4);
  const std::string users = files.rom + ".bak.tmp";
  write_file(users, mine);
  for (const char* leftover :
       {".dovrel-new", ".dovrel-new.1", ".bak.dovrel-new"})
    write_file(files.rom + leftover, fixture_bytes(100, 5));
  choose_files(app, files.rom, files.patch);
  expect_whole_run(app, files, IDYES);
  check(read_file(users) == mine, "the user's file is left as it was");
  check(!file_exists(files.rom + ".dovrel-new") &&
            !file_exists(files.rom + ".dovrel-new.1") &&
            !file_exists(files.rom + ".bak.dovrel-new"),
        "the killed runs' copies are gone");
  // The ROM, the patch, the backup and the user's file.
  check_equal(files_in_folder(app), 4L, "files in the folder after the run");
}

// While one Dovrel.exe runs on a ROM, another one on the same ROM is
// refused before it changes anything; the first ends as usual.
void case_second_run_refused(dovrel& app) {
  case_files files = make_game_files(app);
  choose_files(app, files.rom, files.patch);
  press(app, ID_PATCH);
  shown_box first_box = expect_box(app, looks_fine(files.original), 0);
  {
    dovrel second = start_dovrel(app.folder, "game.smc hack.ips");
    press(second, ID_PATCH);
    expect_box(second, expected(MSG_ROM_BUSY));
    check(!file_exists(files.rom + ".bak"), "the second run made no backup");
    check(read_file(files.rom) == files.original,
          "the second run left the ROM as it was");
    stop_dovrel(second);
  }
  answer_box(first_box, IDOK);
  expect_box(app, BACKUP_QUESTION, IDYES);
  expect_run_end(app, files, IDYES);
}

// The file system's own number for the file at path, or 0.
uint64_t file_index_of(const std::string& path) {
  HANDLE file =
      CreateFileW(utf8_to_wide(path).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool known =
      file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return known ? (uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow) : 0;
}

// The patched ROM takes the original's place in one move: the name then
// belongs to another file, a new one, which holds the result. A program
// that holds the ROM open (an emulator, say) makes the move fail with the
// system's reason, and the ROM stays as it was, with no new file left
// beside it.
void case_move_over_rom(dovrel& app) {
  case_files files = make_game_files(app);
  choose_files(app, files.rom, files.patch);
  const uint64_t before = file_index_of(files.rom);
  expect_whole_run(app, files, IDNO);
  const uint64_t after = file_index_of(files.rom);
  check(before != 0 && after != 0 && before != after,
        "the ROM's name belongs to a new file: the result was moved over the "
        "original, not written into it");
  check_equal(files_in_folder(app), 2L, "files in the folder (ROM, patch)");

  // Held open, sharing reading and writing, once the ROM has been read.
  write_file(files.rom, files.original);
  choose_files(app, files.rom, files.patch);
  press(app, ID_PATCH);
  expect_box(app, looks_fine(files.original));
  shown_box question = expect_box(app, BACKUP_QUESTION, 0);
  {
    held_file holder(files.rom, FILE_SHARE_READ | FILE_SHARE_WRITE);
    answer_box(question, IDNO);
    expect_box(app, with_any_reason(MSG_ROM_MOVE_FAILED));
  }
  check(read_file(files.rom) == files.original, "the ROM is as it was");
  check_equal(files_in_folder(app), 2L,
              "files in the folder after the failed move (ROM, patch)");
  check_outcome_line(app, wide_to_utf8(OUTCOME_NOT_PATCHED));

  // Held for a moment only, as a virus scanner or an indexer holds a file:
  // the move is tried again, and goes through.
  write_file(files.rom, files.original);
  choose_files(app, files.rom, files.patch);
  press(app, ID_PATCH);
  expect_box(app, looks_fine(files.original));
  shown_box briefly = expect_box(app, BACKUP_QUESTION, 0);
  {
    held_file holder(files.rom, FILE_SHARE_READ | FILE_SHARE_WRITE);
    answer_box(briefly, IDNO);
    const std::string new_file = files.rom + ".dovrel-new";
    for (int wait = 0; wait < 400 && !file_exists(new_file); ++wait) Sleep(5);
    check(file_exists(new_file), "the new file was made while the ROM is held");
    // Past the first tries of the move, within the last.
    Sleep(250);
    holder.release();
  }
  expect_run_end(app, files, IDNO);
  check_equal(files_in_folder(app), 2L,
              "files in the folder after the retried move (ROM, patch)");
}

// The header questions, each answered with Enter: the default button is
// the answer the patch points to, or Cancel when it points nowhere.
void case_header_questions(dovrel& app) {
  // Writing the game's internal header where a ROM with, or without, a
  // copier header has it.
  const std::vector<model_record> for_headered = {
      {0x101C0, fixture_bytes(0x20, 6)}, {0x400, fixture_bytes(8, 7)}};
  const std::vector<model_record> for_unheadered = {
      {0xFFC0, fixture_bytes(0x20, 6)}, {0x400, fixture_bytes(8, 7)}};
  struct {
    const char* what;
    size_t rom_length;
    std::vector<model_record> records;
    std::string question;
    box_answer default_answer;
    model_header header;  // what Yes does; cancel: nothing
    bool cancel;
  } const cases[] = {
      {"no header, a patch that points nowhere", 0x300000, GROWING_RECORDS,
       header_question_text(3), box_answer::cancel, model_header::add, true},
      {"no header, a patch made for a ROM with one", 0x300000, for_headered,
       header_question_text(3) + "\n\n" + header_evidence_line(true, true, 0),
       box_answer::yes, model_header::add, false},
      {"a header, a patch made for a ROM without one", 0x300200, for_unheadered,
       std::string(MSG_REMOVE_HEADER_QUESTION.text) + "\n\n" +
           header_evidence_line(true, false, 0),
       box_answer::yes, model_header::remove, false},
  };
  for (const auto& c : cases) {
    const case_files files =
        make_case_files(app.path("game.smc"), app.path("hack.ips"),
                        fixture_bytes(c.rom_length), ips_patch_of(c.records));
    choose_files(app, files.rom, files.patch);
    press(app, ID_PATCH);
    expect_box(app, looks_fine(files.original));
    const bool adds = c.header == model_header::add;
    expected_box asked{
        question_of(adds ? MSG_ADD_HEADER_QUESTION : MSG_REMOVE_HEADER_QUESTION,
                    c.question)};
    asked.want.default_answer = c.default_answer;
    shown_box question = expect_box(app, asked, 0);
    answer_with_enter(question);
    if (c.cancel) {
      expect_box(app, expected(MSG_HEADER_CANCELLED));
      check(read_file(files.rom) == files.original,
            std::string(c.what) + ": the ROM is untouched");
      check_outcome_line(app, wide_to_utf8(OUTCOME_CANCELLED));
      continue;
    }
    expect_box(app, BACKUP_QUESTION, IDNO);
    const bytes result = model_patched_rom(files.original, c.records, c.header);
    expect_box(app, done(result));
    check_bytes(read_file(files.rom), result,
                std::string(c.what) + ": the patched ROM");
  }
}

// A second patch on a ROM with a backup of the first: the earlier backup,
// which differs, is kept under the next numbered name, and the box names
// both.
void case_two_backups(dovrel& app) {
  case_files files = make_game_files(app);
  choose_files(app, files.rom, files.patch);
  expect_whole_run(app, files, IDYES);
  const bytes first_result = read_file(files.rom);

  const std::vector<model_record> second_records = {
      {0x300, fixture_bytes(5, 8)}};
  const std::string second_patch = app.path("second.ips");
  write_file(second_patch, ips_patch_of(second_records));
  choose_files(app, files.rom, second_patch);
  press(app, ID_PATCH);
  expect_box(app, looks_fine(first_result));
  expect_box(app, BACKUP_QUESTION, IDYES);
  expect_box(app, backup_saved(files.rom, files.rom + ".bak.1"));
  const bytes second_result = model_patched_rom(first_result, second_records);
  expect_box(app, done(second_result));
  check_bytes(read_file(files.rom), second_result, "the twice patched ROM");
  check(read_file(files.rom + ".bak") == first_result,
        "the backup holds the ROM before the second patch");
  check(read_file(files.rom + ".bak.1") == files.original,
        "the earlier backup still holds the original");

  // The first patch again: the ROM has it, and nothing changes.
  choose_files(app, files.rom, files.patch);
  write_file(files.rom, first_result);
  press(app, ID_PATCH);
  expect_box(app, expected(MSG_ALREADY_PATCHED));
  check(read_file(files.rom) == first_result, "the ROM is unchanged");
  check_outcome_line(app, wide_to_utf8(OUTCOME_ALREADY_PATCHED));
}

// BPS and UPS patches through the real window, on a ROM without a copier
// header and on one with it (the patch matched after the header, which
// stays): checked, backed up, swapped in, its checksum given; the same patch
// again finds the ROM patched already.
void case_bps_and_ups_patches(dovrel& app) {
  struct {
    const char* name;
    bytes (*made)(const bytes& from, const bytes& to);
  } const formats[] = {
      {"hack.bps", [](const bytes& from,
                      const bytes& to) { return bps_patch_between(from, to); }},
      {"hack.ups", ups_patch_between},
  };
  for (const auto& format : formats)
    for (size_t header : {size_t{0}, size_t{COPIER_HEADER_SIZE}}) {
      const std::string which =
          std::string(format.name) +
          (header ? " with a header" : " without a header");
      const bytes data = fixture_bytes(0x308000, 13);
      bytes target = data;
      const bytes changed = fixture_bytes(0x40, 14);
      std::copy(changed.begin(), changed.end(), target.begin() + 0x1234);
      // Grown too: a header then stays, though the length no longer shows it.
      target.insert(target.end(), changed.begin(), changed.end());
      bytes rom = fixture_bytes(header, 15);
      rom.insert(rom.end(), data.begin(), data.end());
      bytes result = fixture_bytes(header, 15);
      result.insert(result.end(), target.begin(), target.end());
      const case_files files =
          make_case_files(app.path("game.sfc"), app.path(format.name), rom,
                          format.made(data, target));
      choose_files(app, files.rom, files.patch);
      press(app, ID_PATCH);
      expect_box(app, looks_fine_made_for_it());
      expect_box(app, BACKUP_QUESTION, IDYES);
      expect_box(app, backup_saved(files.rom));
      expect_box(app, done(result, header != 0));
      check_bytes(read_file(files.rom), result, "the ROM, " + which);
      check(read_file(files.rom + ".bak") == rom,
            which + ": the backup holds the original");
      check_outcome_line(app, patched_line(files.rom, result, header != 0));

      choose_files(app, files.rom, files.patch);
      press(app, ID_PATCH);
      expect_box(app, expected(MSG_ALREADY_PATCHED));
      check(read_file(files.rom) == result, which + ": patched once only");
      check_outcome_line(app, wide_to_utf8(OUTCOME_ALREADY_PATCHED));
      DeleteFileW(utf8_to_wide(files.rom + ".bak").c_str());
      DeleteFileW(utf8_to_wide(files.patch).c_str());
    }
  // Made for another ROM: refused, with both checksums.
  const bytes data = fixture_bytes(0x308000, 13);
  const bytes other = fixture_bytes(0x308000, 16);
  const case_files files =
      make_case_files(app.path("other.sfc"), app.path("hack.bps"), other,
                      bps_patch_between(data, fixture_bytes(0x308000, 17)));
  choose_files(app, files.rom, files.patch);
  press(app, ID_PATCH);
  expect_box(app, expected(wrong_rom_text(crc32(data.data(), data.size()),
                                          crc32(other.data(), other.size())),
                           box_icon::error));
  check(read_file(files.rom) == other, "the other ROM is untouched");
}

}  // namespace

using Runs = dovrel_case;

TEST_F(Runs, WholeRunThroughThePickers) { case_whole_run(app); }
TEST_F(Runs, ButtonsInertDuringARun) { case_buttons_inert_during_run(app); }
TEST_F(Runs, SameFileTwice) { case_same_file(app); }
TEST_F(Runs, BadPatch) { case_bad_patch(app); }
TEST_F(Runs, CancelledBeforeAnythingChanges) {
  case_cancel_before_anything_changes(app);
}
TEST_F(Runs, ClosingTheWindowDuringARun) { case_close_during_run(app); }
TEST_F(Runs, LeftoversOfKilledRuns) { case_leftovers(app); }
TEST_F(Runs, ASecondDovrelOnTheSameRom) { case_second_run_refused(app); }
TEST_F(Runs, ThePatchedRomTakesTheOriginalsPlace) { case_move_over_rom(app); }
TEST_F(Runs, HeaderQuestionsAnsweredWithEnter) { case_header_questions(app); }
TEST_F(Runs, TwoPatchesTwoBackups) { case_two_backups(app); }
TEST_F(Runs, BpsAndUpsPatches) { case_bps_and_ups_patches(app); }
