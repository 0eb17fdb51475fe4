// Runs that meet a fault of the disk or of another program: held files, a
// read-only ROM, a deleted one, a file size limit.
#include "tests/wine/driver.h"

namespace {

// The backup file is open in another program that won't share writing: the
// backup fails with the system's reason, the ROM is left as it was, and the
// choices stay.
void case_backup_held_open(dovrel& app) {
  case_files files = make_game_files(app);
  const bytes old_backup = fixture_bytes(64, 9);
  const std::string backup = files.rom + ".bak";
  for (DWORD sharing : {DWORD{FILE_SHARE_READ}, DWORD{0}}) {
    std::string which =
        sharing ? "backup shared for reading only" : "backup not shared at all";
    write_file(files.rom, files.original);
    write_file(backup, old_backup);
    choose_files(app, files.rom, files.patch);
    held_file holder(backup, sharing);
    press(app, ID_PATCH);
    expect_box(app, looks_fine(files.original));
    expect_box(app, BACKUP_QUESTION, IDYES);
    expect_box(app, with_any_reason(MSG_BACKUP_FAILED));
    holder.release();
    check(read_file(files.rom) == files.original, which + ": ROM untouched");
    check(read_file(backup) == old_backup, which + ": old backup kept");
    check_equal(files_in_folder(app), 3L,
                which + ": files in the folder (ROM, patch, old backup)");
    check_outcome_line(app, wide_to_utf8(OUTCOME_NOT_PATCHED));
    expect_whole_run(app, files, IDNO);  // the choices were kept
  }
}

// The ROM is open in another program that shares it for reading at most:
// Dovrel can't open it to patch it, says so with the system's reason before
// anything else, and changes nothing.
void case_rom_held_open(dovrel& app) {
  case_files files = make_game_files(app);
  for (DWORD sharing : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
    std::string which =
        sharing ? "ROM shared for reading only" : "ROM not shared at all";
    write_file(files.rom, files.original);
    choose_files(app, files.rom, files.patch);
    held_file holder(files.rom, sharing);
    press(app, ID_PATCH);
    expect_box(app, with_reason(MSG_ROM_OPEN_FAILED, ERROR_SHARING_VIOLATION));
    holder.release();
    check(read_file(files.rom) == files.original, which + ": ROM untouched");
    check_equal(files_in_folder(app), 2L,
                which + ": files in the folder (ROM, patch)");
    press(app, ID_PATCH);  // both choices cleared
    expect_box(app, NO_ROM);
  }
}

// A ROM marked read-only is refused before "This patch looks fine.", with
// the box that says so; it is left as it was.
void case_read_only_rom(dovrel& app) {
  case_files files = make_game_files(app);
  choose_files(app, files.rom, files.patch);
  SetFileAttributesW(utf8_to_wide(files.rom).c_str(), FILE_ATTRIBUTE_READONLY);
  HANDLE writer = CreateFileW(utf8_to_wide(files.rom).c_str(), GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  check(writer == INVALID_HANDLE_VALUE,
        "precondition: the read-only file refuses writers");
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  press(app, ID_PATCH);
  expect_box(app, with_reason(MSG_ROM_READ_ONLY, ERROR_ACCESS_DENIED));
  check(read_file(files.rom) == files.original, "the ROM is untouched");
  check_equal(files_in_folder(app), 2L, "files in the folder (ROM, patch)");
  SetFileAttributesW(utf8_to_wide(files.rom).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A ROM deleted after it was chosen gets the box that says it is gone.
void case_missing_rom(dovrel& app) {
  case_files files = make_game_files(app);
  choose_files(app, files.rom, files.patch);
  DeleteFileW(utf8_to_wide(files.rom).c_str());
  press(app, ID_PATCH);
  expect_box(app, with_any_reason(MSG_ROM_MISSING));
  check_equal(files_in_folder(app), 1L, "files in the folder (the patch)");
  check_outcome_line(app, wide_to_utf8(OUTCOME_NOT_PATCHED));
}

// The next case runs only under the file size limit (RLIMIT_FSIZE, 8 MiB)
// that scripts/test_wine.sh sets for it: its ROM, patch and backup fit under
// the limit, and only the new ROM's write crosses it.
constexpr long PAST_LIMIT_AT = 0xF00000;

// Whether this process can't write a byte at PAST_LIMIT_AT of a new file at
// path; Dovrel.exe, started from here, inherits the limit.
bool writes_past_limit_fail(const std::string& path) {
  HANDLE file =
      CreateFileW(utf8_to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) abort_case("could not make " + path);
  OVERLAPPED where = {};
  where.Offset = PAST_LIMIT_AT;
  const unsigned char byte = 0;
  DWORD put = 0;
  bool written = WriteFile(file, &byte, 1, &put, &where) && put == 1;
  CloseHandle(file);
  DeleteFileW(utf8_to_wide(path).c_str());
  return !written;
}

// A real write fails: the new ROM, which the patch makes 15 MiB long, can't
// be written past the limit. The box gives the system's reason, the ROM and
// the backup made in this run hold the original, and the new file is gone.
void case_write_past_limit(dovrel& app) {
  if (!check(writes_past_limit_fail(app.path("probe")),
             "precondition: a write at 0xF00000 fails (this case needs the "
             "file size limit scripts/test_wine.sh runs it under)"))
    return;
  const bytes patch = ips_patch_of(
      {{0x200, fixture_bytes(3, 1)}, {PAST_LIMIT_AT, fixture_bytes(4, 3)}});
  const case_files files =
      make_case_files(app.path("game.smc"), app.path("hack.ips"),
                      fixture_bytes(HEADERED_6MIB), patch);
  choose_files(app, files.rom, files.patch);
  press(app, ID_PATCH);
  expect_box(app, looks_fine(files.original));
  expect_box(app, BACKUP_QUESTION, IDYES);
  expect_box(app, backup_saved(files.rom));
  expect_box(app, with_any_reason(MSG_ROM_WRITE_FAILED));
  check(read_file(files.rom) == files.original, "the ROM is the original");
  check(read_file(files.rom + ".bak") == files.original,
        "the backup holds the original");
  check_equal(files_in_folder(app), 3L,
              "files in the folder after the run (ROM, patch, backup)");
  press(app, ID_PATCH);  // both choices cleared
  expect_box(app, NO_ROM);
}

}  // namespace

using Faults = dovrel_case;

TEST_F(Faults, BackupHeldOpenByAnotherProgram) { case_backup_held_open(app); }
TEST_F(Faults, RomHeldOpenByAnotherProgram) { case_rom_held_open(app); }
TEST_F(Faults, ReadOnlyRom) { case_read_only_rom(app); }
TEST_F(Faults, ARomDeletedAfterItWasChosen) { case_missing_rom(app); }

// Run only under the file size limit scripts/test_wine.sh sets for it, and
// so only when named (--gtest_filter=UnderFileSizeLimit.*).
using UnderFileSizeLimit = dovrel_case;

TEST_F(UnderFileSizeLimit, AWritePastItFails) { case_write_past_limit(app); }
