// Works Dovrel.exe under Wine the way a person would: it starts the program,
// finds its window, presses its buttons and keys, fills in the real file
// pickers, drops files on the window and reads and answers the real message
// boxes, then checks the files on disk.
//
//   dovrel_wine_driver <path to Dovrel.exe> [folder for failure screenshots
//                      [part of a case's name: only those cases]]
//                      [--only NAME: only the case of that whole name]...
//
// A case that needs the caller's set-up (a file size limit) runs only when
// named with --only.
// The hooks' DLL (dovrel_hooks.dll) must be beside the driver.
// Each case starts a fresh Dovrel.exe in a folder of its own. Every wait is
// bounded; a case that fails prints what was on screen and, given a folder,
// saves a screenshot there. Ends with "N passed, N failed" and exit code 1
// when anything failed.
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "command/messages.h"
#include "command/zip_patch.h"
#include "engine/crc32.h"
#include "engine/patch_format.h"
#include "engine/rom_image.h"
#include "resources/resource_ids.h"
#include "shell/win32_text.h"
#include "shell/win32_window_texts.h"
#include "tests/patch_encoders.h"
#include "tests/rom_model.h"
#include "tests/wine/dovrel_hooks.h"
#include "tests/wine/driver_support.h"

namespace {

constexpr int BOX_TEXT_ID = 0xFFFF, BOX_ICON_ID = 0x440;
constexpr int PICKER_FILE_NAME_ID = 0x47C, PICKER_FILTER_ID = 0x470;
constexpr int PICKER_FILE_LIST_ID = 1, PICKER_FOLDER_ID = 0x471;
constexpr int PICKER_READ_ONLY_ID = 0x410;

// Whole files: the ROM's data (engine/rom_image.h) behind a copier header.
constexpr uint32_t HEADERED_3MIB = COPIER_HEADER_SIZE + ROM_3MIB;
constexpr uint32_t HEADERED_6MIB = COPIER_HEADER_SIZE + ROM_6MIB;

// A 3 MiB game image with its copier header.
bytes unexpanded_rom() { return fixture_bytes(HEADERED_3MIB); }

// A run record and two data records, the last one written past 3 MiB of ROM
// data, so the ROM must grow to the 4 MiB layout.
const std::vector<model_record> GROWING_RECORDS = {
    run_record(0x100, 16, 0x55),
    {0x200, fixture_bytes(3, 1)},
    {HEADERED_3MIB + 0x10, fixture_bytes(4, 2)},
};

bytes growing_patch() { return ips_patch_of(GROWING_RECORDS); }

// want, byte for byte, or where it first differs.
void check_bytes(const bytes& got, const bytes& want, const std::string& what) {
  if (!check_equal(static_cast<long>(got.size()),
                   static_cast<long>(want.size()), what + ": length"))
    return;
  auto differ = std::mismatch(got.begin(), got.end(), want.begin());
  char at[16];
  std::snprintf(at, sizeof at, "0x%lX",
                static_cast<unsigned long>(differ.first - got.begin()));
  check(differ.first == got.end(), what + ": first difference at " + at);
}

// The ROM a run of the growing patch leaves on original, by the tests'
// model.
void check_patched_rom(const bytes& rom, const bytes& original,
                       model_header header = model_header::as_is) {
  check_bytes(rom, model_patched_rom(original, GROWING_RECORDS, header),
              "the patched ROM");
}

// ----------------------------------------------------------- Dovrel process

struct dovrel {
  PROCESS_INFORMATION process = {};
  HWND main = nullptr;
  HHOOK drop_hook = nullptr;  // set on the first drop
  std::string folder;         // its current folder, holding the case's files

  std::string path(const std::string& name) const {
    return folder + "\\" + name;
  }
};

std::string dovrel_exe;

// The hooks the driver sets on Dovrel's thread, from the DLL beside it.
HMODULE hooks_dll() {
  static HMODULE module = LoadLibraryW(HOOKS_DLL);
  if (!module) abort_case("could not load the hooks' DLL");
  return module;
}

HOOKPROC hook_proc(const char* name) {
  auto proc = reinterpret_cast<HOOKPROC>(
      reinterpret_cast<void*>(GetProcAddress(hooks_dll(), name)));
  if (!proc) abort_case(std::string("the hooks' DLL has no ") + name);
  return proc;
}

// Starts Dovrel.exe in folder (empty: the driver's own) with the arguments
// given (already quoted) and the creation flags.
PROCESS_INFORMATION launch_dovrel(const std::string& folder,
                                  const std::string& arguments, DWORD flags) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::wstring command = utf8_to_wide("\"" + dovrel_exe + "\" " + arguments);
  const std::wstring wide_folder = utf8_to_wide(folder);
  if (!CreateProcessW(utf8_to_wide(dovrel_exe).c_str(), &command[0], nullptr,
                      nullptr, FALSE, flags, nullptr,
                      folder.empty() ? nullptr : wide_folder.c_str(), &startup,
                      &process))
    abort_case("Dovrel.exe did not start (error " +
               std::to_string(GetLastError()) + ")");
  return process;
}

// Starts Dovrel.exe in folder, with the arguments given (already quoted),
// and waits for its window and the end of its start.
dovrel start_dovrel(const std::string& folder,
                    const std::string& arguments = "") {
  dovrel app;
  app.folder = folder;
  app.process = launch_dovrel(folder, arguments, 0);
  wait_until([&] {
    for (HWND window : windows_of(app.process.dwProcessId))
      if (class_name(window) == "Dovrel") app.main = window;
    return app.main != nullptr;
  });
  if (!app.main) abort_case("no main window appeared");
  // Shown, activated and waiting for input: its start is over.
  if (WaitForInputIdle(app.process.hProcess, WAIT_MS) != 0)
    abort_case("Dovrel did not come to wait for input");
  return app;
}

// Closes the program the way its user would, through the system menu.
// Returns the exit code, or -1 when it didn't end by itself.
long close_dovrel(dovrel& app) {
  PostMessageA(app.main, WM_SYSCOMMAND, SC_CLOSE, 0);
  DWORD exit_code = STILL_ACTIVE;
  if (WaitForSingleObject(app.process.hProcess, WAIT_MS) == WAIT_OBJECT_0)
    GetExitCodeProcess(app.process.hProcess, &exit_code);
  return exit_code == STILL_ACTIVE ? -1 : static_cast<long>(exit_code);
}

void stop_dovrel(dovrel& app) {
  if (app.drop_hook) UnhookWindowsHookEx(app.drop_hook);
  app.drop_hook = nullptr;
  if (!app.process.hProcess) return;
  if (WaitForSingleObject(app.process.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(app.process.hProcess, 1);
    WaitForSingleObject(app.process.hProcess, WAIT_MS);
  }
  CloseHandle(app.process.hThread);
  CloseHandle(app.process.hProcess);
  app.process = {};
}

HWND button(const dovrel& app, int id) { return GetDlgItem(app.main, id); }

// A click that doesn't wait for what the button starts.
void press(const dovrel& app, int id) {
  PostMessageA(button(app, id), BM_CLICK, 0, 0);
}

// A click that waits for the button's handler to return. False when it
// hadn't returned after SEND_MS, i.e. the handler is sitting in a box.
bool press_and_wait(const dovrel& app, int id) {
  DWORD_PTR result;
  return SendMessageTimeoutA(button(app, id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG,
                             SEND_MS, &result) != 0;
}

// ------------------------------------------------------------ message boxes

bool is_picker(HWND dialog) {
  return GetDlgItem(dialog, PICKER_FILE_NAME_ID) != nullptr;
}

std::vector<HWND> dialogs_of(const dovrel& app, bool pickers) {
  std::vector<HWND> found;
  for (HWND window : windows_of(app.process.dwProcessId))
    if (class_name(window) == "#32770" && is_picker(window) == pickers)
      found.push_back(window);
  return found;
}

struct shown_box {
  HWND window = nullptr;
  std::string caption, text, buttons;  // buttons: "OK" or "Yes|No"
  std::string default_button;          // the one Enter presses
  bool icon = false;
  HWND owner = nullptr;
};

shown_box read_box(HWND window) {
  shown_box box;
  box.window = window;
  box.caption = window_text(window);
  box.text = window_text(GetDlgItem(window, BOX_TEXT_ID));
  for (HWND child : children_of(window)) {
    if (class_name(child) != "Button" || !IsWindowVisible(child)) continue;
    std::string label;
    for (char c : window_text(child))
      if (c != '&') label += c;
    box.buttons += (box.buttons.empty() ? "" : "|") + label;
    if (GetWindowLongW(child, GWL_STYLE) & BS_DEFPUSHBUTTON)
      box.default_button = label;
  }
  // The icon control is always there; a box without an icon puts its text
  // over it instead of beside it.
  HWND icon = GetDlgItem(window, BOX_ICON_ID);
  RECT icon_place = {}, text_place = {};
  GetWindowRect(icon, &icon_place);
  GetWindowRect(GetDlgItem(window, BOX_TEXT_ID), &text_place);
  box.icon =
      icon && IsWindowVisible(icon) && text_place.left >= icon_place.right;
  box.owner = GetWindow(window, GW_OWNER);
  return box;
}

shown_box wait_for_box(const dovrel& app, const std::string& waiting_for) {
  HWND found = nullptr;
  wait_until([&] {
    std::vector<HWND> boxes = dialogs_of(app, false);
    if (boxes.size() == 1 &&
        !window_text(GetDlgItem(boxes[0], BOX_TEXT_ID)).empty())
      found = boxes[0];
    return found != nullptr;
  });
  if (!found) abort_case("no message box appeared, waiting for " + waiting_for);
  return read_box(found);
}

// Presses one of a box's or a picker's buttons and waits for it to close.
void press_to_close(HWND dialog, int button_id, const std::string& what) {
  PostMessageA(GetDlgItem(dialog, button_id), BM_CLICK, 0, 0);
  if (!wait_until([&] { return !IsWindow(dialog); }))
    abort_case(what + " did not close");
}

void answer_box(const shown_box& box, int button_id) {
  press_to_close(box.window, button_id, "the box " + quoted(box.text));
}

// A key, as the keyboard sends it, to a box brought to the front: Enter
// presses the box's default button, Escape answers Cancel.
void answer_with_key(const shown_box& box, WORD key) {
  SetForegroundWindow(box.window);
  if (!wait_until([&] { return GetForegroundWindow() == box.window; }))
    abort_case("the box " + quoted(box.text) + " did not come to the front");
  INPUT keys[2] = {};
  for (INPUT& input : keys) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
  }
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
  if (!wait_until([&] { return !IsWindow(box.window); }))
    abort_case("a key did not answer the box " + quoted(box.text));
}

void answer_with_enter(const shown_box& box) {
  answer_with_key(box, VK_RETURN);
}

// A box as the user should see it: the question value the command hands
// the seam (from the message table), and what MessageBox shows for it.
struct expected_box {
  question want;
  // The text ends in the system's reason, in whatever words it has for it.
  bool with_any_reason = false;
};

expected_box expected(const box_message& message) {
  return {question_of(message)};
}

expected_box expected(std::string text, box_icon icon = box_icon::none) {
  return {message_of(std::move(text), icon)};
}

// The labels of the buttons, in the order shown: "Yes|No|Cancel".
std::string buttons_for(const question& q) {
  const button_row row = buttons_of(q.buttons);
  std::string labels;
  for (int i = 0; i < row.count; ++i)
    labels += std::string(i > 0 ? "|" : "") + answer_label(row.answers[i]);
  return labels;
}

const expected_box NO_ROM = expected(MSG_NO_ROM);
const expected_box NO_PATCH = expected(MSG_NO_PATCH);
const expected_box SAME_FILE = expected(MSG_SAME_FILE);
// The backup question's text is the table's; its buttons, default and icon
// are as the user must see them, written here, so that a wrong one in the
// question value fails.
expected_box backup_question() {
  expected_box box = expected(MSG_BACKUP_QUESTION);
  box.want.buttons = box_buttons::yes_no_cancel;
  box.want.default_answer = box_answer::yes;
  box.want.icon = box_icon::question;
  return box;
}
const expected_box BACKUP_QUESTION = backup_question();
const expected_box GROWN_4MIB = expected(MSG_GROWN_4MIB);
const expected_box HELP = expected(wide_to_utf8(HELP_TEXT));

// A failure box that ends with the system's reason for code.
expected_box with_reason(const box_message& failure, DWORD code) {
  expected_box box = expected(failure);
  box.want.text += system_reason_line(static_cast<int>(code));
  return box;
}

// The same, whatever the system's code.
expected_box with_any_reason(const box_message& failure) {
  expected_box box = expected(failure);
  box.with_any_reason = true;
  return box;
}

// The ROM's data: its bytes after a copier header, when it has one.
// headered: a BPS or UPS patch may keep a header that the length hides.
uint32_t data_crc32(const bytes& rom, bool headered) {
  const size_t skipped = headered ? COPIER_HEADER_SIZE : 0;
  return crc32(rom.data() + skipped, rom.size() - skipped);
}

uint32_t data_crc32(const bytes& rom) {
  return data_crc32(rom, has_copier_header(rom.size()));
}

// "This patch looks fine." and what the ROM is: never the clean game here,
// whose image the tests don't have.
// Not the clean game, and nothing proved it right: OK goes on, Cancel stops.
expected_box looks_fine(const bytes& rom) {
  expected_box box{question_of(
      MSG_LOOKS_FINE,
      looks_fine_text(false, has_copier_header(rom.size()), data_crc32(rom)))};
  box.want.kind = question_kind::go_on;
  box.want.buttons = box_buttons::ok_cancel;
  box.want.default_answer = box_answer::ok;
  return box;
}

// A BPS or UPS patch whose own check proved the ROM right.
expected_box looks_fine_made_for_it() {
  return expected(std::string(MSG_LOOKS_FINE.text) + "\n\n" +
                  MADE_FOR_THIS_ROM_LINE);
}

// The congratulations with the patched ROM's checksums.
expected_box done(const bytes& result, bool headered) {
  return {
      question_of(MSG_DONE, done_text(data_crc32(result, headered), headered,
                                      crc32(result.data(), result.size())))};
}

expected_box done(const bytes& result) {
  return done(result, has_copier_header(result.size()));
}

expected_box backup_saved(const std::string& rom,
                          const std::string& earlier_moved_to = "") {
  return expected(backup_saved_text(rom, earlier_moved_to));
}

// Waits for the box, checks everything it shows, and presses answer. Returns
// the box, still open when answer is 0.
shown_box expect_box(const dovrel& app, const expected_box& expected_one,
                     int answer = IDOK) {
  const question& want = expected_one.want;
  shown_box box = wait_for_box(app, quoted(want.text));
  std::string which = "box " + quoted(want.text.substr(0, 30));
  if (expected_one.with_any_reason) {
    const std::string reason = "\n(The system said: ";
    const std::string start = want.text + reason;
    check(box.text.compare(0, start.size(), start) == 0 &&
              box.text.size() > start.size() + 2 &&
              box.text.compare(box.text.size() - 2, 2, ".)") == 0,
          "box text: got " + quoted(box.text) + ", want " + quoted(want.text) +
              " and the system's reason");
  } else {
    check_equal(box.text, want.text, "box text");
  }
  if (want.buttons != box_buttons::ok)
    check_equal(box.default_button, answer_label(want.default_answer),
                which + " default button");
  check_equal(box.caption, want.caption, which + " caption");
  check_equal(box.buttons, buttons_for(want), which + " buttons");
  const bool icon = want.icon != box_icon::none;
  check(box.icon == icon,
        which + (icon ? " should show an icon" : " should show no icon"));
  check(box.owner == nullptr, which + " should have no owner");
  check(IsWindowEnabled(app.main),
        which + ": the main window should stay enabled");
  if (answer) answer_box(box, answer);
  return box;
}

// -------------------------------------------------------------- file pickers

struct open_picker {
  HWND window = nullptr;
  HWND file_name = nullptr;  // the edit the name is typed into
};

// The "Files of type" entries. The combo box keeps Unicode text, which only
// the W message hands across processes whole.
std::vector<std::string> picker_filters(HWND picker) {
  std::vector<std::string> filters;
  HWND combo = GetDlgItem(picker, PICKER_FILTER_ID);
  LRESULT count = send(combo, CB_GETCOUNT, 0, 0, true);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = send(combo, CB_GETLBTEXTLEN, i, 0, true);
    if (length < 0) break;
    std::wstring text(length + 1, L'\0');
    send(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]), true);
    text.resize(length);
    filters.push_back(wide_to_utf8(text));
  }
  return filters;
}

long picker_file_count(HWND picker) {
  HWND list = child_of_class(picker, "SysListView32", PICKER_FILE_LIST_ID);
  return list ? static_cast<long>(send(list, LVM_GETITEMCOUNT, 0, 0)) : -1;
}

// Waits for a picker that something opened.
open_picker wait_for_picker(const dovrel& app) {
  open_picker picker;
  wait_until([&] {
    std::vector<HWND> pickers = dialogs_of(app, true);
    if (pickers.size() == 1) picker.window = pickers[0];
    return picker.window != nullptr;
  });
  if (!picker.window) abort_case("no file picker appeared");
  picker.file_name = child_of_class(picker.window, "Edit", PICKER_FILE_NAME_ID);
  if (!picker.file_name) abort_case("the picker has no file name field");
  return picker;
}

open_picker open_load_picker(const dovrel& app, int id) {
  press(app, id);
  return wait_for_picker(app);
}

void close_picker(const open_picker& picker, int button_id) {
  press_to_close(picker.window, button_id, "the file picker");
}

std::string folder_shown(const open_picker& picker) {
  return window_text(GetDlgItem(picker.window, PICKER_FOLDER_ID));
}

std::string last_part(const std::string& path) {
  return path.substr(path.find_last_of('\\') + 1);
}

// The edit is a wide control: a name in any script goes in whole.
void type_name(const open_picker& picker, const std::string& name) {
  std::wstring wide = utf8_to_wide(name);
  send(picker.file_name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
       true);
}

// Types a name and presses Open without waiting: a picker that takes it
// stays open only to refuse it or to show the folder it names.
void press_open(const open_picker& picker, const std::string& name) {
  type_name(picker, name);
  PostMessageA(GetDlgItem(picker.window, IDOK), BM_CLICK, 0, 0);
}

// Browses into a folder (a full path), as a person would before choosing.
void browse_to(const open_picker& picker, const std::string& folder) {
  press_open(picker, folder);
  if (!wait_until([&] { return folder_shown(picker) == last_part(folder); }))
    abort_case("the picker did not open the folder typed into it");
}

// Types a name (full or relative to the picker's folder) and presses Open.
void pick(const open_picker& picker, const std::string& name) {
  type_name(picker, name);
  close_picker(picker, IDOK);
}

void choose_file(const dovrel& app, int id, const std::string& name) {
  pick(open_load_picker(app, id), name);
}

// Both choices, through both pickers, ROM first.
void choose_files(const dovrel& app, const std::string& rom,
                  const std::string& patch) {
  choose_file(app, ID_LOAD_ROM, rom);
  choose_file(app, ID_LOAD_PATCH, patch);
}

// ----------------------------------------------------------------- the cases

std::string work_root;  // one folder per case inside it

struct case_files {
  std::string rom, patch;  // full Windows paths
  bytes original;
};

// Writes a case's ROM and patch at the full paths given.
case_files make_case_files(const std::string& rom, const std::string& patch,
                           const bytes& rom_content,
                           const bytes& patch_content) {
  case_files files{rom, patch, rom_content};
  if (!write_file(rom, rom_content) || !write_file(patch, patch_content))
    abort_case("could not write " + rom + " and " + patch);
  return files;
}

// The case's folder with a 3 MiB ROM "game.smc" and the growing patch
// "hack.ips".
case_files make_game_files(const dovrel& app) {
  return make_case_files(app.path("game.smc"), app.path("hack.ips"),
                         unexpanded_rom(), growing_patch());
}

std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// The status line after a run that patched rom into result.
std::string patched_line(const std::string& rom, const bytes& result,
                         bool headered) {
  return wide_to_utf8(OUTCOME_PATCHED) + last_part(rom) +
         wide_to_utf8(OUTCOME_PATCHED_CRC32) +
         hex8(data_crc32(result, headered)) + ")";
}

std::string patched_line(const std::string& rom, const bytes& result) {
  return patched_line(rom, result, has_copier_header(result.size()));
}

void check_outcome_line(const dovrel& app, const std::string& want) {
  HWND line = GetDlgItem(app.main, ID_STATUS_ROM);
  check(wait_until([&] { return window_text(line) == want; }, 3000),
        "the line after the run: got " + quoted(window_text(line)) + ", want " +
            quoted(want));
}

// The end of a run of the growing patch that goes through, once the backup
// question has been answered: the backup's box if one was made, the growth
// to 4 MiB and the congratulations; then the ROM as the patch leaves it,
// the backup the original, and the status line says so.
void expect_run_end(const dovrel& app, const case_files& files,
                    int backup_answer) {
  const bytes result = model_patched_rom(files.original, GROWING_RECORDS);
  if (backup_answer == IDYES) expect_box(app, backup_saved(files.rom));
  expect_box(app, GROWN_4MIB);
  expect_box(app, done(result));
  check_patched_rom(read_file(files.rom), files.original);
  if (backup_answer == IDYES)
    check(read_file(files.rom + ".bak") == files.original,
          "the backup holds the original ROM");
  check_outcome_line(app, patched_line(files.rom, result));
}

// A whole run on the chosen files, from the press of "Patch the ROM".
void expect_whole_run(const dovrel& app, const case_files& files,
                      int backup_answer) {
  press(app, ID_PATCH);
  expect_box(app, looks_fine(files.original));
  expect_box(app, BACKUP_QUESTION, backup_answer);
  expect_run_end(app, files, backup_answer);
}

// Dovrel's own icon at the given size, from the program file.
HICON program_icon(int size) {
  HMODULE module =
      LoadLibraryExA(dovrel_exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  auto icon = static_cast<HICON>(LoadImageA(
      module, MAKEINTRESOURCEA(ICON_RESOURCE_ID), IMAGE_ICON, size, size, 0));
  FreeLibrary(module);  // the icon is a copy
  return icon;
}

// An icon drawn at size over a background of one colour.
std::vector<uint32_t> icon_over(HICON icon, int size, uint32_t background) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader = {
      sizeof info.bmiHeader, size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  auto* pixels = static_cast<uint32_t*>(bits);
  std::fill(pixels, pixels + size * size, background);
  DrawIconEx(memory, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  GdiFlush();
  std::vector<uint32_t> drawn(pixels, pixels + size * size);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (uint32_t& pixel : drawn) pixel &= 0xFFFFFF;
  return drawn;
}

// The class icon can't be asked for across processes, so the caption is
// looked at: somewhere in its corner, every pixel the icon covers wholly
// (the same over black and over white) has the icon's colour. The edges,
// blended with the caption, are not compared.
bool caption_shows(HWND window, HICON icon) {
  if (!icon) return false;
  RECT outer;
  GetWindowRect(window, &outer);
  const int width = 40, height = 24, size = GetSystemMetrics(SM_CXSMICON);
  const std::vector<uint32_t> on_black = icon_over(icon, size, 0x000000),
                              on_white = icon_over(icon, size, 0xFFFFFF);
  std::vector<size_t> whole;
  for (size_t i = 0; i < on_black.size(); ++i)
    if (on_black[i] == on_white[i]) whole.push_back(i);
  if (whole.size() < on_black.size() / 4) return false;
  screen_image corner = capture_screen(
      {outer.left, outer.top, outer.left + width, outer.top + height});
  for (int y = 0; y + size <= height; ++y)
    for (int x = 0; x + size <= width; ++x)
      if (std::all_of(whole.begin(), whole.end(), [&](size_t i) {
            const int row = static_cast<int>(i) / size + y,
                      column = static_cast<int>(i) % size + x;
            return (corner.pixels[row * width + column] & 0xFFFFFF) ==
                   on_black[i];
          }))
        return true;
  return false;
}

void check_client_size(const dovrel& app, int dpi);

void check_window_and_class(dovrel& app) {
  check_equal(class_name(app.main), "Dovrel", "window class name");
  check_equal(window_text(app.main), "Dovrel", "window title");
  check_equal(static_cast<long>(GetClassLongA(app.main, GCL_STYLE)), CS_DBLCLKS,
              "class style");
  // The system adds the clip-siblings style and the window-edge extended
  // style to every captioned top-level window.
  LONG style = GetWindowLongA(app.main, GWL_STYLE) & ~WS_CLIPSIBLINGS;
  check_equal(style, 0x10CA0000L, "window style");
  LONG ex_style = GetWindowLongA(app.main, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE;
  check_equal(ex_style, static_cast<long>(WS_EX_ACCEPTFILES),
              "extended window style (files can be dropped on it)");
  check_client_size(app, 96);
  RECT outer;
  GetWindowRect(app.main, &outer);
  check_equal(outer.top, 0L, "window top");
  check(GetMenu(app.main) == nullptr, "the window has no menu");

  // The client area shows the button face colour where there is no button.
  POINT origin = {0, 0};
  ClientToScreen(app.main, &origin);
  screen_image corner =
      capture_screen({origin.x, origin.y, origin.x + 8, origin.y + 8});
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  uint32_t want =
      GetRValue(face) << 16 | GetGValue(face) << 8 | GetBValue(face);
  check((corner.pixels[0] & 0xFFFFFF) == want,
        "client background is the button face colour");

  check(caption_shows(app.main, program_icon(16)),
        "the caption shows the program's icon");
  check(!caption_shows(app.main, LoadIconA(nullptr, IDI_APPLICATION)),
        "the icon comparison tells icons apart");

  // Minimising works and the window comes back.
  PostMessageA(app.main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  check(wait_until([&] { return IsIconic(app.main) != FALSE; }),
        "the window can be minimised");
  PostMessageA(app.main, WM_SYSCOMMAND, SC_RESTORE, 0);
  check(wait_until([&] { return !IsIconic(app.main); }), "the window restores");
}

struct button_layout {
  int id;
  const wchar_t* text;
  RECT place;  // in the main window's client area, at 96 DPI
};
// The buttons centred in a client area of CLIENT_AT_96, with room for
// about 40 characters of a name on each status line below them.
const button_layout BUTTONS[] = {
    {ID_LOAD_ROM, LOAD_ROM_LABEL, {145, 15, 245, 40}},
    {ID_LOAD_PATCH, LOAD_PATCH_LABEL, {250, 15, 350, 40}},
    {ID_PATCH, PATCH_LABEL, {145, 45, 350, 70}},
    {ID_HELP, HELP_LABEL, {196, 75, 298, 100}},
};
struct status_layout {
  int id;
  RECT place;
};
const status_layout STATUS_LINES[] = {
    {ID_STATUS_ROM, {8, 107, 488, 123}},
    {ID_STATUS_PATCH, {8, 123, 488, 139}},
    {ID_STATUS_NOTE, {8, 139, 488, 155}},
};
const SIZE CLIENT_AT_96 = {496, 160};

RECT scaled_rect(const RECT& at_96, int dpi) {
  return {
      MulDiv(at_96.left, dpi, 96), MulDiv(at_96.top, dpi, 96),
      MulDiv(at_96.left, dpi, 96) + MulDiv(at_96.right - at_96.left, dpi, 96),
      MulDiv(at_96.top, dpi, 96) + MulDiv(at_96.bottom - at_96.top, dpi, 96)};
}

// Whether the screen shows a window of the driver's own as it paints itself
// (into memory, through WM_PRINT).
bool on_screen_as_painted(HWND window) {
  RECT area;
  GetWindowRect(window, &area);
  const int width = area.right - area.left, height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader = {
      sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const bool printed = PrintWindow(window, memory, 0);
  GdiFlush();
  const auto* painted = static_cast<const uint32_t*>(bits);
  const screen_image shown = capture_screen(area);
  const bool same =
      printed && std::equal(shown.pixels.begin(), shown.pixels.end(), painted,
                            [](uint32_t a, uint32_t b) {
                              return ((a ^ b) & 0xFFFFFF) == 0;
                            });
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return same;
}

// A window of the driver's own with buttons like Dovrel's at dpi, drawn with
// the font given (none: the system's default), to compare pixels with. The
// buttons that are Dovrel's default button in like_app are so here too.
HWND make_reference_window(HFONT font, int dpi, HWND like_app) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    window_class.lpszClassName = "dovrel_font_reference";
    registered = RegisterClassA(&window_class) != 0;
  }
  HWND window = CreateWindowExA(
      0, "dovrel_font_reference", "reference", WS_POPUP | WS_VISIBLE, 0, 400,
      MulDiv(360, dpi, 96), MulDiv(110, dpi, 96), nullptr, nullptr,
      GetModuleHandleA(nullptr), nullptr);
  for (const button_layout& b : BUTTONS) {
    RECT place = scaled_rect(b.place, dpi);
    const LONG default_button =
        GetWindowLongW(GetDlgItem(like_app, b.id), GWL_STYLE) &
        BS_DEFPUSHBUTTON;
    HWND control = CreateWindowExW(
        0, L"button", b.text, WS_CHILD | WS_VISIBLE | default_button,
        place.left, place.top, place.right - place.left,
        place.bottom - place.top, window, reinterpret_cast<HMENU>(b.id),
        nullptr, nullptr);
    if (font)
      SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  }
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Painted, but the screen shows it a little later: wait until each button
  // on the screen is what it painted.
  for (const button_layout& b : BUTTONS)
    if (!wait_until(
            [&] { return on_screen_as_painted(GetDlgItem(window, b.id)); }))
      abort_case("the driver's own reference button never reached the screen");
  return window;
}

std::string rect_text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " to " +
         std::to_string(r.right) + "," + std::to_string(r.bottom);
}

HWND status_line(const dovrel& app, int id = ID_STATUS_ROM) {
  return GetDlgItem(app.main, id);
}

// The client area at dpi, scaled as the controls are.
void check_client_size(const dovrel& app, int dpi) {
  RECT client = {};
  wait_until([&] {
    GetClientRect(app.main, &client);
    return !IsRectEmpty(&client);
  });
  check_equal(client.right, MulDiv(CLIENT_AT_96.cx, dpi, 96),
              "client area width at " + std::to_string(dpi) + " DPI");
  check_equal(client.bottom, MulDiv(CLIENT_AT_96.cy, dpi, 96),
              "client area height at " + std::to_string(dpi) + " DPI");
}

// The four buttons and the three status lines, in creation order, at their
// places scaled to dpi, and all inside the client area.
void check_controls(const dovrel& app, int dpi) {
  std::vector<HWND> children = children_of(app.main);
  check_equal(static_cast<long>(children.size()), 7L, "number of controls");
  for (size_t i = 0; i < children.size() && i < 7; ++i)
    check_equal(GetDlgCtrlID(children[i]),
                i < 4 ? BUTTONS[i].id : STATUS_LINES[i - 4].id,
                "control " + std::to_string(i + 1) + " in creation order");
  // Just restored from a minimised state, the window may not have its size
  // back yet.
  RECT client = {};
  wait_until([&] {
    GetClientRect(app.main, &client);
    return !IsRectEmpty(&client);
  });
  auto check_place = [&](HWND control, const RECT& at_96,
                         const std::string& which) {
    RECT place = rect_in_client(control, app.main);
    RECT want = scaled_rect(at_96, dpi);
    check(EqualRect(&place, &want), which + " place: got " + rect_text(place) +
                                        ", want " + rect_text(want));
    RECT inside;
    IntersectRect(&inside, &place, &client);
    check(EqualRect(&inside, &place),
          which + " lies inside the client area " + rect_text(client));
  };
  for (const button_layout& b : BUTTONS) {
    std::string which = "button " + std::to_string(b.id);
    HWND control = button(app, b.id);
    if (!check(control != nullptr, which + " exists")) continue;
    check_equal(class_name(control), "Button", which + " class");
    check_equal(window_text(control), wide_to_utf8(b.text), which + " text");
    check_equal(GetWindowLongA(control, GWL_STYLE) & ~BS_DEFPUSHBUTTON,
                static_cast<long>(WS_CHILD | WS_VISIBLE | WS_TABSTOP),
                which + " style (a push button and a tab stop)");
    check_equal(GetWindowLongA(control, GWL_EXSTYLE), 0L,
                which + " extended style");
    check_place(control, b.place, which);
  }
  for (const status_layout& line : STATUS_LINES) {
    const std::string which = "status line " + std::to_string(line.id);
    HWND status = status_line(app, line.id);
    if (!check(status != nullptr, which + " exists")) continue;
    check_equal(class_name(status), "Static", which + " class");
    check_place(status, line.place, which);
  }
}

HWND focus_of(const dovrel& app) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(app.process.dwThreadId, &info) ? info.hwndFocus
                                                         : nullptr;
}

// A window of the driver's own in front of Dovrel's, so that no button of
// Dovrel's has the focus (and its mark) while its pixels are read: made,
// brought to the front, and kept until Dovrel has let the focus go.
struct reference_in_front {
  HWND window;
  reference_in_front(HFONT font, int dpi, const dovrel& app)
      : window(make_reference_window(font, dpi, app.main)) {
    if (!wait_until([&] { return in_front(app); })) {
      HWND front = GetForegroundWindow(), focus = focus_of(app);
      abort_case(
          "Dovrel kept the focus behind the driver's window (in front: " +
          (front ? class_name(front) + " " + quoted(window_text(front))
                 : std::string("none")) +
          "; Dovrel's focus: " +
          (focus ? class_name(focus) + " " + quoted(window_text(focus))
                 : std::string("none")) +
          ")");
    }
  }
  // Whether this window is in front and Dovrel has no focus. Dovrel may
  // still be activating itself (after its start, or a restore) as this
  // window comes to the front, and then keeps a focus of its own behind
  // it: Dovrel is brought to the front and left again, which makes it let
  // the focus go, once a second until it has.
  bool in_front(const dovrel& app) const {
    if (GetForegroundWindow() == window && focus_of(app) == nullptr)
      return true;
    if (GetTickCount() - last_try >= 1000) {
      last_try = GetTickCount();
      SetForegroundWindow(app.main);
      SetForegroundWindow(window);
    }
    return false;
  }
  mutable DWORD last_try = GetTickCount() - 1000;
  ~reference_in_front() { DestroyWindow(window); }
  screen_image button_image(int id) const {
    return capture_window(GetDlgItem(window, id));
  }
  // Dovrel repaints a button that lost the focus in its own time, and the
  // screen shows it later still: waits until Dovrel's button i looks as the
  // one in front does, and gives what both showed last.
  bool dovrel_button_alike(const dovrel& app, size_t i, screen_image& seen,
                           screen_image& want) const {
    return wait_until([&] {
      want = button_image(BUTTONS[i].id);
      seen = capture_window(button(app, BUTTONS[i].id));
      return in_front(app) && seen.pixels == want.pixels;
    });
  }
};

// The font Dovrel's controls should have at dpi: Arial, 15 high at 96 DPI,
// weight 500.
HFONT make_control_font(int dpi) {
  return CreateFontA(MulDiv(15, dpi, 96), 0, 0, 0, 500, FALSE, FALSE, FALSE, 0,
                     0, 0, 0, 0, "Arial");
}

// The font can't be asked for across processes, so the buttons are
// compared, pixel for pixel, with buttons drawn in the font they should
// have. The same buttons in the default font must differ, or the
// comparison proves nothing.
void check_button_font(const dovrel& app, int dpi) {
  HFONT arial = make_control_font(dpi);
  std::vector<screen_image> unlike;
  {
    reference_in_front default_font(nullptr, dpi, app);
    for (const button_layout& b : BUTTONS)
      unlike.push_back(default_font.button_image(b.id));
  }
  {
    reference_in_front same_font(arial, dpi, app);
    RedrawWindow(app.main, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    for (size_t i = 0; i < 4; ++i) {
      screen_image got, want;
      check(same_font.dovrel_button_alike(app, i, got, want),
            "button \"" + wide_to_utf8(BUTTONS[i].text) +
                "\" is drawn in Arial " + std::to_string(MulDiv(15, dpi, 96)) +
                ", weight 500");
      check(want.pixels != unlike[i].pixels,
            "the font comparison tells fonts apart");
    }
  }
  DeleteObject(arial);
}

// The buttons are common controls 6 (the manifest's), which alone answer
// BCM_GETIDEALSIZE, with a size for the label.
void check_current_style_buttons(const dovrel& app) {
  remote_memory size_there(app.process.hProcess, sizeof(SIZE));
  const SIZE none = {0, 0};
  size_there.put(&none, sizeof none);
  const LRESULT answered =
      send(button(app, ID_PATCH), BCM_GETIDEALSIZE, 0, size_there.at());
  SIZE ideal = {};
  size_there.get(&ideal, sizeof ideal);
  check(answered == TRUE && ideal.cx > 0 && ideal.cy > 0,
        "the buttons are drawn by common controls 6");
}

void case_window(dovrel& app) {
  check_window_and_class(app);
  check_current_style_buttons(app);
  check_controls(app, 96);
  check_button_font(app, 96);
}

// Help answers the button and any WM_COMMAND with its id, whatever the
// notification code; an unknown id does nothing.
void case_help(dovrel& app) {
  press(app, ID_HELP);
  const shown_box help = expect_box(app, HELP);
  // It describes the program as it is: every button by its label, the
  // kinds of files, dropping, the header question, the backup's names and
  // the version, and it is signed as it always was.
  auto label = [](const wchar_t* text) {
    return "'" + wide_to_utf8(text) + "'";
  };
  const std::string must_name[] = {label(LOAD_ROM_LABEL),
                                   label(LOAD_PATCH_LABEL),
                                   label(PATCH_LABEL),
                                   label(HELP_LABEL),
                                   ".smc",
                                   ".sfc",
                                   "IPS, BPS or UPS",
                                   "drop",
                                   "copier header",
                                   "game.smc.bak",
                                   "game.smc.bak.1",
                                   std::string("Dovrel ") + DOVREL_VERSION};
  for (const std::string& name : must_name)
    check(help.text.find(name) != std::string::npos,
          "the help names " + quoted(name));
  // Paragraphs, which the box wraps to its own width at any DPI: a line
  // break only ever ends a paragraph, with a blank line after it.
  for (size_t at = help.text.find('\n'); at != std::string::npos;
       at = help.text.find('\n', at + 2)) {
    if (!check(help.text.compare(at, 2, "\n\n") == 0 &&
                   help.text.compare(at, 3, "\n\n\n") != 0,
               "the help breaks lines only between paragraphs: " +
                   quoted(help.text.substr(at > 30 ? at - 30 : 0, 40))))
      break;
  }
  const std::string signature = "\n\n - Valdrin";
  check(help.text.size() > signature.size() &&
            help.text.compare(help.text.size() - signature.size(),
                              signature.size(), signature) == 0,
        "the help ends with its author line " + quoted(signature));
  for (WORD notification :
       {WORD{BN_CLICKED}, WORD{BN_DOUBLECLICKED}, WORD{0xABCD}}) {
    PostMessageA(app.main, WM_COMMAND, MAKEWPARAM(ID_HELP, notification), 0);
    expect_box(app, HELP);
  }
  DWORD_PTR result;
  check(SendMessageTimeoutA(app.main, WM_COMMAND,
                            MAKEWPARAM(ID_STATUS_NOTE + 1, BN_CLICKED), 0,
                            SMTO_ABORTIFHUNG, SEND_MS, &result) != 0 &&
            dialogs_of(app, false).empty(),
        "an unknown control id shows nothing");
}

void case_nothing_chosen(dovrel& app) {
  press(app, ID_PATCH);
  expect_box(app, NO_ROM);
}

// Each picker: its filters, its owner disabled while open, an empty name
// field, its starting folder, the path chosen, and a cancel clearing it.
struct picker_case {
  int id;
  const wchar_t* title;
  const wchar_t* filter;      // as Dovrel hands it to the picker
  long files_shown;           // of the case's folder, by the first filter
  const char* file_name;      // one of them
  expected_box after_cancel;  // what Patch says once it is cancelled
};

const picker_case PICKERS[] = {
    {ID_LOAD_ROM, ROM_PICKER_TITLE, ROM_FILTER, 3, "game.smc", NO_ROM},
    {ID_LOAD_PATCH, PATCH_PICKER_TITLE, PATCH_FILTER, 2, "hack.ips", NO_PATCH},
};

// The names of a filter list: every other string of it, the first first.
std::vector<std::string> filter_names(const wchar_t* filter) {
  std::vector<std::string> names;
  for (bool name = true; *filter; filter += wcslen(filter) + 1, name = !name)
    if (name) names.push_back(wide_to_utf8(filter));
  return names;
}

std::string listed(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts)
    out += (out.empty() ? "" : ", ") + quoted(text);
  return out.empty() ? "none" : out;
}

void case_pickers(dovrel& app) {
  case_files files = make_game_files(app);
  write_file(app.path("notes.txt"), {'h', 'i'});
  write_file(app.path("headerless.sfc"), {0});
  write_file(app.path("copier.swc"), {0});
  write_file(app.path("other.bps"), {'B', 'P', 'S', '1'});
  for (const picker_case& p : PICKERS) {
    std::string which = std::string("picker of button ") + std::to_string(p.id);
    open_picker picker = open_load_picker(app, p.id);
    check_equal(window_text(picker.window), wide_to_utf8(p.title),
                which + " title");
    check(GetWindow(picker.window, GW_OWNER) == app.main,
          which + " is owned by the main window");
    check(!IsWindowEnabled(app.main),
          which + ": the main window is disabled while it is open");
    std::vector<std::string> filters = picker_filters(picker.window);
    check(filters == filter_names(p.filter),
          which + " filters: got " + listed(filters) + ", want " +
              listed(filter_names(p.filter)));
    check_equal(
        static_cast<long>(send(GetDlgItem(picker.window, PICKER_FILTER_ID),
                               CB_GETCURSEL, 0, 0)),
        0L, which + " starts on the first filter");
    check_equal(window_text(picker.file_name), "",
                which + " proposes no file name");
    // It opens in the program's current folder, which holds six files;
    // the first filter lets only the ROMs or only the patches through.
    check_equal(folder_shown(picker), last_part(app.folder),
                which + " starting folder");
    check_equal(picker_file_count(picker.window), p.files_shown,
                which + " files shown by its first filter");
    HWND read_only_box = GetDlgItem(picker.window, PICKER_READ_ONLY_ID);
    check(!read_only_box || !IsWindowVisible(read_only_box),
          which + " hides its read-only check box");
    // A name that isn't there is refused, and the picker stays open.
    press_open(picker, "missing.file");
    shown_box refusal =
        wait_for_box(app, "the picker to refuse a missing file");
    check(refusal.owner == picker.window && IsWindow(picker.window),
          which + " refuses a file that doesn't exist");
    answer_box(refusal, IDOK);
    pick(picker, p.file_name);  // relative to the folder it shows
    check(IsWindowEnabled(app.main),
          which + ": the main window is enabled again");
  }

  // Both chosen: Patch runs on the full paths of the two files.
  expect_whole_run(app, files, IDYES);

  // A cancelled picker clears its choice, even over an earlier one. Each
  // picker starts where the last choice was made: the folder the process
  // is in when the button is pressed.
  std::string other_folder = app.path("more");
  make_folder(other_folder);
  std::string other_patch = other_folder + "\\hack.ips";
  write_file(other_patch, growing_patch());
  write_file(files.rom, files.original);
  for (const picker_case& p : PICKERS) {
    std::string which = std::string("picker of button ") + std::to_string(p.id);
    choose_file(app, ID_LOAD_ROM, files.rom);
    // Browse into the other folder first, as a person would, then choose.
    open_picker browsing = open_load_picker(app, ID_LOAD_PATCH);
    browse_to(browsing, other_folder);
    pick(browsing, "hack.ips");
    open_picker picker = open_load_picker(app, p.id);
    check_equal(folder_shown(picker), "more",
                which + " opened after a choice in another folder");
    close_picker(picker, IDCANCEL);
    press(app, ID_PATCH);
    expect_box(app, p.after_cancel);
  }
  check(read_file(files.rom) == files.original,
        "the ROM is untouched by the cancelled choices");
}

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

// A file held open by another program (here, the driver), the way an
// emulator or an editor may hold it.
struct held_file {
  HANDLE handle;
  explicit held_file(const std::string& path, DWORD sharing)
      : handle(CreateFileA(path.c_str(), GENERIC_READ, sharing, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle == INVALID_HANDLE_VALUE) abort_case("could not hold " + path);
  }
  ~held_file() { release(); }
  void release() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
};

long files_in_folder(const dovrel& app) { return files_in(app.folder); }

// Drops files on the window (below, with the other cases of the choices).
void drop_files(dovrel& app, const std::vector<std::string>& paths);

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

// Dovrel.exe ends at once, with a code that says so, when the system
// refuses it its window (here a hook on its thread does).
void case_no_window(dovrel&) {
  PROCESS_INFORMATION process = launch_dovrel("", "", CREATE_SUSPENDED);
  HHOOK hook = SetWindowsHookExW(WH_CBT, hook_proc("refuse_window_hook"),
                                 hooks_dll(), process.dwThreadId);
  ResumeThread(process.hThread);
  DWORD exit_code = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, WAIT_MS) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &exit_code);
  else
    TerminateProcess(process.hProcess, 1);
  check(hook != nullptr, "precondition: the hook was set");
  check(exit_code != STILL_ACTIVE, "Dovrel.exe ends without a window");
  check(exit_code != 0 && exit_code != STILL_ACTIVE,
        "its exit code is not 0: got " + std::to_string(exit_code));
  if (hook) UnhookWindowsHookEx(hook);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void case_close(dovrel& app) {
  check_equal(close_dovrel(app), 0L, "exit code after closing the window");
}

// ------------------------------------------------------------- the choices

struct status_shown {
  std::string rom, patch, note;  // the three lines, top down
};

status_shown status_of(const dovrel& app) {
  return {window_text(status_line(app, ID_STATUS_ROM)),
          window_text(status_line(app, ID_STATUS_PATCH)),
          window_text(status_line(app, ID_STATUS_NOTE))};
}

std::string text_of(const wchar_t* text) { return wide_to_utf8(text); }

std::string shown(const status_shown& lines) {
  return quoted(lines.rom) + " / " + quoted(lines.patch) + " / " +
         quoted(lines.note);
}

// The lines for names short enough to be shown whole; an empty name is
// nothing chosen, and nothing at all is the first hint. left_out: the names
// a drop left out, as the line lists them.
status_shown status_for(const std::string& rom, const std::string& patch,
                        const std::string& left_out = "",
                        const std::string& rom_description = "") {
  if (rom.empty() && patch.empty() && left_out.empty())
    return {text_of(STATUS_FIRST_HINT), "", ""};
  const std::string described =
      rom_description.empty() ? "" : " (" + rom_description + ")";
  return {
      text_of(STATUS_ROM) +
          (rom.empty() ? text_of(STATUS_NONE) : rom + described),
      text_of(STATUS_PATCH) + (patch.empty() ? text_of(STATUS_NONE) : patch),
      left_out.empty() ? "" : text_of(STATUS_LEFT_OUT) + left_out};
}

bool operator==(const status_shown& a, const status_shown& b) {
  return a.rom == b.rom && a.patch == b.patch && a.note == b.note;
}

void check_lines(const dovrel& app, const status_shown& want,
                 const std::string& after) {
  check(wait_until([&] { return status_of(app) == want; }, 3000),
        "status lines after " + after + ": got " + shown(status_of(app)) +
            ", want " + shown(want));
}

// What the ROM line says of a file that can't be a ROM.
const std::string NOT_A_ROM_LINE = "not a ROM";

// What the ROM line says a ROM file is: never the clean game here, whose
// image the tests don't have; nothing for a file that isn't there.
std::string description_of(const std::string& path) {
  if (!file_exists(path)) return "";
  return "CRC32 " + hex8(data_crc32(read_file(path)));
}

// rom names a file in the case's folder unless rom_file gives its path.
void check_status(const dovrel& app, const std::string& rom,
                  const std::string& patch, const std::string& after,
                  const std::string& left_out = "",
                  const std::string& rom_file = "") {
  const std::string description =
      rom.empty() ? ""
                  : description_of(rom_file.empty() ? app.path(rom) : rom_file);
  check_lines(app, status_for(rom, patch, left_out, description), after);
}

// No box came up by itself and the ROM is as it was: nothing ran.
void check_nothing_ran(const dovrel& app, const case_files& files) {
  pause_for(500);
  check(dialogs_of(app, false).empty(), "no box appears by itself");
  check(read_file(files.rom) == files.original, "the ROM is untouched");
}

// The text of a status line's tooltip, read through memory in Dovrel's own
// process, where the tooltip puts it.
std::string tooltip_text(const dovrel& app, int line_id) {
  HWND tooltip = nullptr;
  for (HWND window : all_windows_of(app.process.dwProcessId))
    if (class_name(window) == "tooltips_class32") tooltip = window;
  if (!tooltip) return "<no tooltip>";
  constexpr size_t CHARACTERS = 1024;
  remote_memory memory(app.process.hProcess,
                       sizeof(TOOLINFOW) + CHARACTERS * sizeof(wchar_t));
  TOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.hwnd = app.main;
  tool.uId = reinterpret_cast<UINT_PTR>(status_line(app, line_id));
  tool.lpszText = reinterpret_cast<wchar_t*>(memory.at(sizeof tool));
  const wchar_t nothing = L'\0';
  memory.put(&tool, sizeof tool);
  memory.put(&nothing, sizeof nothing, sizeof tool);
  if (send(tooltip, TTM_GETTEXTW, CHARACTERS, memory.at(), true) < 0)
    return "<no answer>";
  std::wstring text(CHARACTERS, L'\0');
  memory.get(&text[0], CHARACTERS * sizeof(wchar_t), sizeof tool);
  text.resize(wcslen(text.c_str()));
  return wide_to_utf8(text);
}

// The mouse resting on a status line brings its tooltip up.
void check_tooltip_shows(const dovrel& app, int line_id) {
  HWND tooltip = nullptr;
  for (HWND window : all_windows_of(app.process.dwProcessId))
    if (class_name(window) == "tooltips_class32") tooltip = window;
  RECT line = {};
  GetWindowRect(status_line(app, line_id), &line);
  SetForegroundWindow(app.main);
  // A move onto the line from off it, as a hand would make it.
  SetCursorPos(line.left + 4, line.top - 8);
  pause_for(100);
  SetCursorPos(line.left + 10, (line.top + line.bottom) / 2);
  check(tooltip &&
            wait_until([&] { return IsWindowVisible(tooltip) != 0; }, 5000),
        "the tooltip shows with the mouse on status line " +
            std::to_string(line_id));
  SetCursorPos(0, 0);
}

// The pixels text takes in the lines' font at dpi.
long text_width_at(const std::string& text, int dpi) {
  HFONT font = make_control_font(dpi);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring wide = utf8_to_wide(text);
  SIZE size = {};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return size.cx;
}

// The line's text fits inside the line: nothing of it is clipped.
void check_fits(const dovrel& app, int line_id, int dpi,
                const std::string& what) {
  RECT line = {};
  GetClientRect(status_line(app, line_id), &line);
  const long width = text_width_at(window_text(status_line(app, line_id)), dpi);
  check(width <= line.right, what + " fits its line: " + std::to_string(width) +
                                 " of " + std::to_string(line.right) +
                                 " pixels");
}

// Names of 40 characters, as hacks and dumps are named, with the widest
// capitals in them.
const std::string LONG_ROM_NAME = "EarthBound (USA) - MOTHER 2 WWM Dump.smc";
const std::string LONG_PATCH_NAME = "EarthBound Halloween Hack (v1.1) WMW.ips";

// At dpi, names of 40 characters are shown whole, fit their lines, and the
// tooltips hold the full paths.
void check_long_names(dovrel& app, int dpi) {
  check_equal(static_cast<long>(LONG_ROM_NAME.size()), 40L,
              "precondition: the ROM's name has 40 characters");
  check_equal(static_cast<long>(LONG_PATCH_NAME.size()), 40L,
              "precondition: the patch's name has 40 characters");
  const case_files files =
      make_case_files(app.path(LONG_ROM_NAME), app.path(LONG_PATCH_NAME),
                      unexpanded_rom(), growing_patch());
  choose_files(app, files.rom, files.patch);
  const std::string at = " at " + std::to_string(dpi) + " DPI";
  check_status(app, LONG_ROM_NAME, LONG_PATCH_NAME,
               "choosing two long names" + at);
  check_fits(app, ID_STATUS_ROM, dpi, "the ROM's line" + at);
  check_fits(app, ID_STATUS_PATCH, dpi, "the patch's line" + at);
  check_equal(tooltip_text(app, ID_STATUS_ROM), files.rom,
              "the ROM line's tooltip" + at);
  check_equal(tooltip_text(app, ID_STATUS_PATCH), files.patch,
              "the patch line's tooltip" + at);
}

// The status lines follow the pickers and the command's clearing; a name
// too long for its line loses its middle, and its tooltip holds it whole.
void case_status_line(dovrel& app) {
  case_files files = make_game_files(app);
  check_status(app, "", "", "the start");
  check_equal(tooltip_text(app, ID_STATUS_ROM), "", "the first hint's tooltip");
  choose_file(app, ID_LOAD_ROM, files.rom);
  check_status(app, "game.smc", "", "choosing the ROM");
  choose_file(app, ID_LOAD_PATCH, files.patch);
  check_status(app, "game.smc", "hack.ips", "choosing the patch");
  close_picker(open_load_picker(app, ID_LOAD_ROM), IDCANCEL);
  check_status(app, "", "hack.ips", "cancelling the ROM picker");
  check_equal(tooltip_text(app, ID_STATUS_ROM), "",
              "the tooltip of a line with no file");
  choose_file(app, ID_LOAD_ROM, files.rom);
  // A run that ends well uses both choices up, and the lines say how it
  // ended until a file is chosen again.
  expect_whole_run(app, files, IDNO);
  const std::string patched = patched_line(
      files.rom, model_patched_rom(files.original, GROWING_RECORDS));
  check_lines(app, {patched, "", ""}, "a run");
  check_equal(tooltip_text(app, ID_STATUS_ROM), files.rom,
              "the outcome line's tooltip");
  // A press with nothing chosen only asks for a ROM: the line still says
  // how the run ended.
  press(app, ID_PATCH);
  expect_box(app, NO_ROM);
  check_lines(app, {patched, "", ""}, "a \"Please load\" box after a run");
  choose_file(app, ID_LOAD_ROM, files.rom);
  press(app, ID_PATCH);
  expect_box(app, NO_PATCH);
  check_status(app, "game.smc", "", "a \"Please load\" box with a ROM");
  close_picker(open_load_picker(app, ID_LOAD_ROM), IDCANCEL);
  write_file(files.rom, files.original);

  // The same file twice: the choices are kept, and so are the lines.
  choose_files(app, files.rom, files.rom);
  press(app, ID_PATCH);
  expect_box(app, SAME_FILE);
  check_lines(app, {wide_to_utf8(OUTCOME_NOT_PATCHED), "", ""},
              "a refused run");
  choose_file(app, ID_LOAD_ROM, files.rom);
  check_status(app, "game.smc", "game.smc", "choosing again");

  check_long_names(app, 96);

  // Far too long: the start and the end (with the extension) stay.
  const std::string stem =
      "EarthBound with a name far too long for one line of the window, "
      "made longer still";
  const std::string longest = app.path(stem + ".smc");
  write_file(longest, files.original);
  choose_file(app, ID_LOAD_ROM, longest);
  const std::string line = status_of(app).rom;
  const std::string start = text_of(STATUS_ROM) + "EarthBound";
  const std::string cut = wide_to_utf8(std::wstring(1, STATUS_CUT));
  const std::string end = "still.smc (" + description_of(longest) + ")";
  check(line.compare(0, start.size(), start) == 0 &&
            line.find(cut) != std::string::npos && line.size() > end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0,
        "a long ROM name loses its middle: " + quoted(line));
  check_fits(app, ID_STATUS_ROM, 96, "the shortened line");
  check_equal(tooltip_text(app, ID_STATUS_ROM), longest,
              "the shortened line's tooltip");
  check_tooltip_shows(app, ID_STATUS_ROM);

  // A name of characters outside the Basic Multilingual Plane, each a pair
  // of UTF-16 units, is never cut between the two: a lone half would show
  // as a replacement character. Several lengths, so that the cut falls at
  // every place in the pattern.
  const std::string clef = u8"\U0001D11E", replaced = u8"\uFFFD";
  for (int count = 30; count < 36; ++count) {
    std::string name = std::to_string(count);
    for (int i = 0; i < count; ++i) name += clef + "b";
    const std::string path = app.path(name + ".smc");
    write_file(path, files.original);
    drop_files(app, {path});
    const std::string start = text_of(STATUS_ROM) + std::to_string(count);
    std::string shown_line;
    wait_until([&] {
      shown_line = status_of(app).rom;
      return shown_line.compare(0, start.size(), start) == 0;
    });
    check(shown_line.find(cut) != std::string::npos &&
              shown_line.find(replaced) == std::string::npos,
          "a name of " + std::to_string(count) +
              " pairs loses its middle between pairs: " + quoted(shown_line));
    DeleteFileW(utf8_to_wide(path).c_str());
  }
}

// Files dropped on the window. The drop handle must be made in Dovrel's own
// process, so a hook on its thread makes it there (dovrel_hooks.cpp) from
// the names put in the shared block.
void drop_files(dovrel& app, const std::vector<std::string>& paths) {
  static HANDLE names =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         DROP_NAMES_SIZE, DROP_NAMES);
  auto* block = static_cast<wchar_t*>(
      names ? MapViewOfFile(names, FILE_MAP_WRITE, 0, 0, DROP_NAMES_SIZE)
            : nullptr);
  if (!block) abort_case("no block for the dropped names");
  std::wstring list;
  for (const std::string& path : paths) list += utf8_to_wide(path) + L'\0';
  list += L'\0';
  std::memcpy(block, list.data(), list.size() * sizeof(wchar_t));
  if (!app.drop_hook)
    app.drop_hook = SetWindowsHookExW(WH_GETMESSAGE, hook_proc("drop_hook"),
                                      hooks_dll(), app.process.dwThreadId);
  PostMessageW(app.main, RegisterWindowMessageW(DROP_REQUEST), 0, 0);
  bool taken = wait_until([&] { return block[0] == L'\0'; });
  UnmapViewOfFile(block);
  if (!taken) abort_case("the drop was not made in Dovrel's process");
}

// Drops are sorted by name: ".ips", ".bps", ".ups" the patch, ".smc",
// ".sfc", ".swc", ".fig" the ROM, in any case; folders and other files are
// left out and named; a kind a drop doesn't hold keeps its choice. Nothing
// runs until Patch is pressed, and drops during a run are ignored.
void case_drop(dovrel& app) {
  case_files files = make_game_files(app);
  make_folder(app.path("roms.smc"));
  struct {
    std::vector<std::string> dropped;
    const char *rom, *patch, *left_out;
  } const drops[] = {
      {{"game.smc"}, "game.smc", "", ""},
      {{"Other.IpS"}, "game.smc", "Other.IpS", ""},
      {{"new.bps", "new.SFC"}, "new.SFC", "new.bps", ""},
      {{"a.swc", "b.ups", "c.bin", "d.ips"}, "a.swc", "d.ips", "b.ups, c.bin"},
      {{"game.smc", "hack.ips", "README.txt"},
       "game.smc",
       "hack.ips",
       "README.txt"},
      {{"roms.smc", "x.fig"}, "x.fig", "hack.ips", "roms.smc"},
      {{"hack.ips", "EarthBound.bin"}, "EarthBound.bin", "hack.ips", ""},
      {{"game.smc", "hack.ips"}, "game.smc", "hack.ips", ""},
  };
  for (const auto& drop : drops) {
    std::vector<std::string> paths;
    std::string which = "dropping";
    for (const std::string& name : drop.dropped) {
      paths.push_back(app.path(name));
      which += " " + name;
    }
    drop_files(app, paths);
    check_status(app, drop.rom, drop.patch, which, drop.left_out);
  }
  check_equal(tooltip_text(app, ID_STATUS_ROM), files.rom,
              "the dropped ROM's tooltip");
  check_nothing_ran(app, files);
  expect_whole_run(app, files, IDNO);

  // During a run, a drop changes nothing.
  write_file(files.rom, files.original);
  drop_files(app, {files.rom, files.patch});
  check_status(app, "game.smc", "hack.ips", "dropping both again");
  press(app, ID_PATCH);
  shown_box first_box = expect_box(app, looks_fine(files.original), 0);
  drop_files(app, {app.path("late.smc"), app.path("late.ips")});
  pause_for(500);
  check_status(app, "game.smc", "hack.ips", "a drop during the run");
  answer_box(first_box, IDOK);
  expect_box(app, BACKUP_QUESTION, IDNO);
  expect_run_end(app, files, IDNO);
}

// An unzipped hack's folder dropped whole (the ROM, the patch and its
// readme): the readme is left out and named, and the ROM is patched.
void case_drop_three_files(dovrel& app) {
  case_files files = make_game_files(app);
  const std::string readme = app.path("README.txt");
  const bytes text = fixture_bytes(200, 12);
  write_file(readme, text);
  drop_files(app, {readme, files.rom, files.patch});
  check_status(app, "game.smc", "hack.ips", "dropping the hack's folder",
               "README.txt");
  check_equal(tooltip_text(app, ID_STATUS_NOTE), readme,
              "the left out file's tooltip");
  expect_whole_run(app, files, IDNO);
  check(read_file(readme) == text, "the readme is untouched");
}

// Files on the command line are taken by the drop's rule, with their full
// paths, and nothing runs by itself.
void case_command_line(dovrel& app) {
  case_files files = make_game_files(app);
  struct {
    const char* arguments;
    const char* rom;
    const char* patch;
    const char* left_out = "";
  } const cases[] = {
      {"game.smc hack.ips", "game.smc", "hack.ips"},
      {"hack.ips game.smc", "game.smc", "hack.ips"},
      {"Hack.IPS", "", "Hack.IPS"},
      {"\"a game.sfc\"", "a game.sfc", ""},
      {"first.smc second.sfc", "second.sfc", "", "first.smc"},
      {"readme.txt", "", "", "readme.txt"},
  };
  for (const auto& c : cases) {
    stop_dovrel(app);
    app = start_dovrel(app.folder, c.arguments);
    check_status(app, c.rom, c.patch,
                 std::string("starting with ") + quoted(c.arguments),
                 c.left_out);
  }
  stop_dovrel(app);
  app = start_dovrel(app.folder, "game.smc hack.ips");
  check_nothing_ran(app, files);
  // The picker moves the process to another folder; the relative names
  // given at start still name the case's files.
  std::string elsewhere = app.path("elsewhere");
  make_folder(elsewhere);
  write_file(elsewhere + "\\x.txt", {'x'});
  open_picker picker = open_load_picker(app, ID_LOAD_PATCH);
  browse_to(picker, elsewhere);
  close_picker(picker, IDCANCEL);
  drop_files(app, {files.patch});
  check_status(app, "game.smc", "hack.ips", "a picker and a drop");
  expect_whole_run(app, files, IDYES);
}

// Files that are not ROMs, by their first bytes, chosen through the picker
// as the ROM: the ROM's line says so, and each is refused before anything
// changes, with a box that says what the file is, and both choices are
// cleared; dropped, each is left out. A patch that is an archive is told
// the same.
void case_not_a_rom(dovrel& app) {
  case_files files = make_game_files(app);
  struct {
    file_kind kind;
    bytes start;
  } const kinds[] = {
      {file_kind::zip_archive, {'P', 'K', 3, 4}},
      {file_kind::seven_zip_archive, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}},
      {file_kind::rar_archive, {'R', 'a', 'r', '!', 0x1A, 0x07}},
      {file_kind::gzip_archive, {0x1F, 0x8B, 0x08}},
      {file_kind::ips_patch, {'P', 'A', 'T', 'C', 'H'}},
      {file_kind::bps_patch, {'B', 'P', 'S', '1'}},
      {file_kind::ups_patch, {'U', 'P', 'S', '1'}},
  };
  const std::string not_a_rom = app.path("not a rom.smc");
  for (const auto& k : kinds) {
    bytes content = k.start;
    const bytes rest = fixture_bytes(4096, 10);
    content.insert(content.end(), rest.begin(), rest.end());
    write_file(not_a_rom, content);
    const std::string which = not_a_rom_text(k.kind).substr(0, 24);
    // Chosen: its line says so at once, and the run refuses it.
    choose_files(app, not_a_rom, files.patch);
    check_lines(app,
                status_for("not a rom.smc", "hack.ips", "", NOT_A_ROM_LINE),
                which + ", chosen");
    press(app, ID_PATCH);
    expect_box(app, expected(not_a_rom_text(k.kind), box_icon::error));
    check(read_file(not_a_rom) == content, which + ": the file is untouched");
    check_equal(files_in_folder(app), 3L, which + ": files in the folder");
    press(app, ID_PATCH);  // both choices cleared
    expect_box(app, NO_ROM);
    // Dropped with the patch: left out, whatever its name.
    drop_files(app, {not_a_rom, files.patch});
    check_status(app, "", "hack.ips", which + ", dropped", "not a rom.smc");
    press(app, ID_PATCH);
    expect_box(app, NO_ROM);
  }
  // The patch: a damaged zip, chosen by its name and dropped under a
  // patch's name.
  bytes zip = {'P', 'K', 3, 4};
  const bytes rest = fixture_bytes(600, 11);
  zip.insert(zip.end(), rest.begin(), rest.end());
  const std::string zipped = app.path("hack.zip");
  const std::string zip_named_as_patch = app.path("zipped.ips");
  write_file(zipped, zip);
  write_file(zip_named_as_patch, zip);
  for (bool dropped : {false, true}) {
    if (dropped)
      drop_files(app, {files.rom, zip_named_as_patch});
    else
      choose_files(app, files.rom, zipped);
    press(app, ID_PATCH);
    expect_box(
        app, expected(zip_refusal_text(zip_result::damaged), box_icon::error));
    check(read_file(files.rom) == files.original, "the ROM is untouched");
  }
}

// Files that can't be an EarthBound ROM by their first bytes or their
// length: a readme, a save file, a picture, a document, a dump one byte
// short, 3 MB of text. Chosen through the ROM picker, the ROM's line says
// "not a ROM" at once. Dropped with a patch, or named on the command line
// as "Open with" names them, they are left out and named, whatever their
// names, and a ROM chosen before stays chosen. Files of 3 MB of data, with
// or without a copier header, are taken.
void case_never_the_rom(dovrel& app) {
  const case_files files =
      make_case_files(app.path("game.smc"), app.path("Hack v1.ips"),
                      unexpanded_rom(), growing_patch());
  const std::string readme = "Hack v1: apply it to a clean ROM.\r\n";
  auto starting = [](std::initializer_list<unsigned char> start, size_t size) {
    bytes content(start);
    const bytes rest = fixture_bytes(size, 20);
    content.insert(content.end(), rest.begin(), rest.end());
    return content;
  };
  struct {
    const char* name;
    bytes content;
  } const not_roms[] = {
      {"readme.txt", bytes(readme.begin(), readme.end())},
      {"EarthBound.srm", fixture_bytes(8192, 21)},
      {"title.png",
       starting({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 0x300000)},
      {"manual.pdf",
       starting({'%', 'P', 'D', 'F', '-', '1', '.', '4'}, 0x300000)},
      {"short dump.smc", fixture_bytes(0x2FFFFF, 22)},
      {"text.smc", bytes(0x300200, 'a')},
  };
  drop_files(app, {files.patch});
  for (const auto& other : not_roms) {
    const std::string path = app.path(other.name);
    write_file(path, other.content);
    const std::string which = std::string(other.name);
    choose_file(app, ID_LOAD_ROM, path);
    check_lines(app, status_for(other.name, "Hack v1.ips", "", NOT_A_ROM_LINE),
                "choosing " + which);
    choose_file(app, ID_LOAD_ROM, files.rom);
    drop_files(app, {files.patch, path});
    check_status(app, "game.smc", "Hack v1.ips", "dropping " + which, which);
    check_nothing_ran(app, files);
    check(read_file(path) == other.content, which + " is untouched");
  }
  // Chosen all the same, the run refuses it before anything else.
  choose_files(app, app.path("readme.txt"), files.patch);
  press(app, ID_PATCH);
  expect_box(app, expected(implausible_rom_text(true, false, readme.size()),
                           box_icon::error));
  check(read_file(app.path("readme.txt")) == not_roms[0].content,
        "the readme is untouched by the run");

  stop_dovrel(app);
  app = start_dovrel(app.folder, "EarthBound.srm \"Hack v1.ips\"");
  check_status(app, "", "Hack v1.ips",
               "starting with EarthBound.srm \"Hack v1.ips\"",
               "EarthBound.srm");
  press(app, ID_PATCH);
  expect_box(app, NO_ROM);
  check(read_file(app.path("EarthBound.srm")) == not_roms[1].content,
        "the save file is untouched");

  // 3 MB of data, with a header or without: a ROM, whatever its name.
  for (size_t length : {size_t{0x300000}, size_t{0x300200}}) {
    const std::string name = length == 0x300000 ? "dump.bin" : "dump.bak";
    write_file(app.path(name), fixture_bytes(length, 23));
    drop_files(app, {app.path(name), files.patch});
    check_status(app, name, "Hack v1.ips", "dropping " + name);
  }
}

// Keys as the keyboard sends them, to the window in front: Dovrel's.
void type_key(const dovrel& app, WORD key, bool shift = false) {
  SetForegroundWindow(app.main);
  if (!wait_until([&] { return GetForegroundWindow() == app.main; }))
    abort_case("Dovrel's window did not come to the front");
  std::vector<INPUT> inputs;
  auto add = [&](WORD code, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  if (shift) add(VK_SHIFT, false);
  add(key, false);
  add(key, true);
  if (shift) add(VK_SHIFT, true);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::string label_of(int id) {
  for (const button_layout& b : BUTTONS)
    if (b.id == id) return quoted(wide_to_utf8(b.text));
  return "control " + std::to_string(id);
}

bool focus_moves_to(const dovrel& app, int id, const std::string& after) {
  if (wait_until([&] { return focus_of(app) == button(app, id); })) return true;
  HWND focus = focus_of(app), front = GetForegroundWindow();
  fail(label_of(id) + " has the focus after " + after + " (the focus: " +
       (focus ? class_name(focus) + " " + quoted(window_text(focus))
              : std::string("none")) +
       "; in front: " +
       (front ? class_name(front) + " " + quoted(window_text(front))
              : std::string("none")) +
       ")");
  return false;
}

// A button as it looks without the focus, and whether it was the default
// button then, which looks different too.
struct unfocused_look {
  screen_image image;
  bool default_button;
};

bool is_default_button(HWND button) {
  return (GetWindowLongW(button, GWL_STYLE) & BS_DEFPUSHBUTTON) != 0;
}

// The focused button, and only it, looks different from itself without
// the focus. A button that has since become the default button or stopped
// being it (the focused push button takes that role) is not compared.
void check_focus_shown(const dovrel& app, int focused,
                       const std::vector<unfocused_look>& unfocused) {
  for (size_t i = 0; i < 4; ++i) {
    const bool should_differ = BUTTONS[i].id == focused;
    if (!should_differ && is_default_button(button(app, BUTTONS[i].id)) !=
                              unfocused[i].default_button)
      continue;
    bool as_wanted = wait_until([&] {
      return (capture_window(button(app, BUTTONS[i].id)).pixels !=
              unfocused[i].image.pixels) == should_differ;
    });
    check(as_wanted, label_of(BUTTONS[i].id) +
                         (should_differ ? " shows that it has the focus"
                                        : " shows no focus"));
  }
}

// Tab and Shift+Tab go round the four buttons, "Load EB ROM" first; Enter
// and Space press the focused one, which shows it has the focus.
void case_keyboard(dovrel& app) {
  focus_moves_to(app, ID_LOAD_ROM, "the start");
  std::vector<unfocused_look> unfocused;
  HFONT arial = make_control_font(96);
  {
    // Without the focus, each button looks as its like in Dovrel's font
    // does (check_button_font); waited for, since Dovrel repaints the one
    // that had the focus in its own time.
    reference_in_front away(arial, 96, app);
    for (size_t i = 0; i < 4; ++i) {
      screen_image seen, want;
      check(away.dovrel_button_alike(app, i, seen, want),
            label_of(BUTTONS[i].id) + " shows no focus behind another window");
      unfocused.push_back(
          {seen, is_default_button(button(app, BUTTONS[i].id))});
    }
  }
  DeleteObject(arial);
  SetForegroundWindow(app.main);
  focus_moves_to(app, ID_LOAD_ROM, "coming back to the window");
  const int order[] = {ID_LOAD_ROM, ID_LOAD_PATCH, ID_PATCH, ID_HELP,
                       ID_LOAD_ROM};
  for (size_t i = 0; i + 1 < sizeof order / sizeof order[0]; ++i) {
    check_focus_shown(app, order[i], unfocused);
    type_key(app, VK_TAB);
    focus_moves_to(app, order[i + 1], "Tab on " + label_of(order[i]));
  }
  type_key(app, VK_TAB, true);
  focus_moves_to(app, ID_HELP, "Shift+Tab on " + label_of(ID_LOAD_ROM));
  type_key(app, VK_TAB, true);
  focus_moves_to(app, ID_PATCH, "Shift+Tab on " + label_of(ID_HELP));

  type_key(app, VK_SPACE);
  expect_box(app, NO_ROM);
  focus_moves_to(app, ID_PATCH, "its box closed");
  type_key(app, VK_RETURN);
  expect_box(app, NO_ROM);
  type_key(app, VK_TAB);
  focus_moves_to(app, ID_HELP, "Tab");
  type_key(app, VK_RETURN);
  expect_box(app, HELP);
  focus_moves_to(app, ID_HELP, "the help box closed");

  // Enter on each load button opens its own picker.
  for (int id : {ID_LOAD_ROM, ID_LOAD_PATCH}) {
    type_key(app, VK_TAB);
    if (!focus_moves_to(app, id, "Tab")) continue;
    type_key(app, VK_RETURN);
    open_picker picker = wait_for_picker(app);
    std::vector<std::string> filters = picker_filters(picker.window);
    check(
        filters == filter_names(id == ID_LOAD_ROM ? ROM_FILTER : PATCH_FILTER),
        "Enter on " + label_of(id) + " opens its picker");
    close_picker(picker, IDCANCEL);
  }
}

// Only the button id shows the default-button border.
void check_only_default(const dovrel& app, int id, const std::string& after) {
  for (const button_layout& b : BUTTONS)
    check(wait_until(
              [&] {
                return is_default_button(button(app, b.id)) == (b.id == id);
              },
              2000),
          label_of(b.id) + (b.id == id ? " has" : " has no") +
              " default-button border after " + after);
}

// "Patch the ROM" is the default button; once both files are chosen, by
// the pickers or by a drop, it has the focus, and Enter starts the run.
void case_focus_after_choices(dovrel& app) {
  case_files files = make_game_files(app);
  check_equal(static_cast<long>(send(app.main, DM_GETDEFID, 0, 0)),
              static_cast<long>(MAKELRESULT(ID_PATCH, DC_HASDEFID)),
              "the window's default button");
  check(is_default_button(button(app, ID_PATCH)),
        label_of(ID_PATCH) + " is drawn as the default button");
  // One file alone: the next step is the other one, so the focus stays on
  // the load button pressed (a click gives a button the focus).
  struct {
    int id;
    const std::string& file;
  } const alone[] = {{ID_LOAD_ROM, files.rom}, {ID_LOAD_PATCH, files.patch}};
  for (const auto& one : alone) {
    choose_file(app, one.id, one.file);
    const std::string which = "choosing " + last_part(one.file) + " alone";
    if (!check(send(app.main, WM_NULL, 0, 0) != -1, which + ": no answer"))
      continue;  // answered: the choice's handler has returned
    check(focus_of(app) == button(app, one.id),
          label_of(one.id) + " keeps the focus after " + which);
    close_picker(open_load_picker(app, one.id), IDCANCEL);  // no file again
  }
  choose_files(app, files.rom, files.patch);
  focus_moves_to(app, ID_PATCH, "choosing both files");
  check(is_default_button(button(app, ID_PATCH)),
        label_of(ID_PATCH) + " is the default button with both chosen");
  type_key(app, VK_RETURN);
  expect_box(app, looks_fine(files.original));
  expect_box(app, BACKUP_QUESTION, IDNO);
  expect_run_end(app, files, IDNO);
  // The choices are used up, so the next step is a new ROM: another Enter
  // (a double tap on the last box) opens its picker.
  focus_moves_to(app, ID_LOAD_ROM, "a run");
  check_only_default(app, ID_PATCH, "a run");
  type_key(app, VK_RETURN);
  close_picker(wait_for_picker(app), IDCANCEL);

  write_file(files.rom, files.original);
  type_key(app, VK_TAB, true);
  focus_moves_to(app, ID_HELP, "Shift+Tab");
  drop_files(app, {files.rom, files.patch});
  focus_moves_to(app, ID_PATCH, "dropping both files");
  check_only_default(app, ID_PATCH, "dropping both files");
  type_key(app, VK_RETURN);
  expect_box(app, looks_fine(files.original));
  expect_box(app, BACKUP_QUESTION, IDNO);
  expect_run_end(app, files, IDNO);

  // A load button pressed from the keyboard takes the default-button border
  // while it has the focus; once both files are chosen it is Patch's alone.
  write_file(files.rom, files.original);
  focus_moves_to(app, ID_LOAD_ROM, "the second run");
  type_key(app, VK_RETURN);
  pick(wait_for_picker(app), files.rom);
  type_key(app, VK_TAB);
  focus_moves_to(app, ID_LOAD_PATCH, "Tab");
  check_only_default(app, ID_LOAD_PATCH, "Tab to " + label_of(ID_LOAD_PATCH));
  type_key(app, VK_RETURN);
  pick(wait_for_picker(app), files.patch);
  focus_moves_to(app, ID_PATCH, "choosing the patch from the keyboard");
  check_only_default(app, ID_PATCH, "choosing the patch from the keyboard");
}

// A ROM and its folder named in Japanese or in Cyrillic, on a system whose
// ANSI code page can't spell them: chosen through the picker, patched and
// backed up, and the path shown as it is; dropped or given on the command
// line, named whole.
void case_paths_in_any_script(dovrel& app) {
  check_equal(static_cast<long>(GetACP()), 1252L,
              "precondition: the system's ANSI code page");
  struct {
    const char* folder;
    const char* rom;
  } const names[] = {
      {u8"日本語のフォルダ", u8"マザー２.smc"},
      {u8"Папка для игр", u8"Игра.smc"},
  };
  for (const auto& name : names) {
    std::string folder = app.path(name.folder);
    if (!make_folder(folder)) abort_case("could not make " + folder);
    const case_files files =
        make_case_files(folder + "\\" + name.rom, folder + "\\hack.ips",
                        unexpanded_rom(), growing_patch());
    choose_files(app, files.rom, files.patch);
    check_status(app, name.rom, "hack.ips", "choosing " + files.rom, "",
                 files.rom);
    expect_whole_run(app, files, IDYES);
    // Dropped, and given on the command line, the name comes whole too.
    drop_files(app, {files.rom});
    check_status(app, name.rom, "", "dropping " + files.rom, "", files.rom);
    dovrel started = start_dovrel(app.folder, "\"" + files.rom + "\"");
    check_status(started, name.rom, "", "starting with " + files.rom, "",
                 files.rom);
    stop_dovrel(started);
  }
}

// Sets the system DPI that programs started from now on see, and puts 96
// back at the end.
struct system_dpi_set {
  explicit system_dpi_set(int dpi) { set(dpi); }
  ~system_dpi_set() { set(96); }
  static void set(int dpi) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr,
                        0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      abort_case("could not open the desktop's settings");
    DWORD value = static_cast<DWORD>(dpi);
    RegSetValueExA(key, "LogPixels", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
};

// At a higher DPI the window, the buttons, the status line and the font
// grow, and everything stays inside the window.
void check_at_dpi(dovrel& app, int dpi) {
  system_dpi_set setting(dpi);
  stop_dovrel(app);
  app = start_dovrel(app.folder);
  check_client_size(app, dpi);
  check_controls(app, dpi);
  check_button_font(app, dpi);
}

void case_dpi_144(dovrel& app) { check_at_dpi(app, 144); }

void case_dpi_192(dovrel& app) {
  check_at_dpi(app, 192);
  check_long_names(app, 192);
}

// ------------------------------------------------------ the built resources

BOOL CALLBACK collect_resource_type(HMODULE, LPSTR type, LONG_PTR list) {
  reinterpret_cast<std::vector<std::string>*>(list)->push_back(
      IS_INTRESOURCE(type)
          ? "#" + std::to_string(reinterpret_cast<uintptr_t>(type))
          : std::string(type));
  return TRUE;
}

BOOL CALLBACK collect_language(HMODULE, LPCSTR, LPCSTR, WORD language,
                               LONG_PTR list) {
  reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
  return TRUE;
}

// The version block, as Explorer's Properties read it: a product name, a
// description of one line, and the project's version in both forms.
void case_version_block(dovrel&) {
  std::wstring exe = utf8_to_wide(dovrel_exe);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (!check(size > 0, "Dovrel.exe has a version block")) return;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, block.data()))
    abort_case("the version block could not be read");
  auto value = [&](const wchar_t* name) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), &text, &length) || !text)
      return std::string("<none>");
    return wide_to_utf8(static_cast<const wchar_t*>(text));
  };
  check_equal(value(L"ProductName"), "Dovrel", "product name");
  std::string description = value(L"FileDescription");
  check(!description.empty() && description != "<none>" &&
            description.find('\n') == std::string::npos,
        "a one-line description: got " + quoted(description));
  check_equal(value(L"FileVersion"), DOVREL_VERSION, "file version text");
  check_equal(value(L"ProductVersion"), DOVREL_VERSION, "product version text");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!check(VerQueryValueW(block.data(), L"\\",
                            reinterpret_cast<void**>(&fixed), &length) &&
                 fixed && fixed->dwSignature == VS_FFI_SIGNATURE,
             "the version block has its fixed part"))
    return;
  // "1.0" is 1.0.0.0: the parts not given are 0.
  unsigned parts[4] = {};
  std::sscanf(DOVREL_VERSION, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2],
              &parts[3]);
  check_equal(static_cast<long>(fixed->dwFileVersionMS),
              static_cast<long>(parts[0] << 16 | parts[1]),
              "file version, major and minor");
  check_equal(static_cast<long>(fixed->dwFileVersionLS),
              static_cast<long>(parts[2] << 16 | parts[3]),
              "file version, patch and tweak");
  check(fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
            fixed->dwProductVersionLS == fixed->dwFileVersionLS,
        "product version as the file version");
  check_equal(static_cast<long>(fixed->dwFileType), static_cast<long>(VFT_APP),
              "file type: a program");
}

// The icon: the picture at each size the system asks for, in true colour
// with alpha (the 256-pixel one PNG-compressed, as Vista and later read it),
// and in 16 colours with a mask for older systems; icons 1 to 7 in this
// order.
struct icon_image {
  int size, bits;
};
const icon_image ICON_IMAGES[] = {{16, 32},  {24, 32}, {32, 32}, {48, 32},
                                  {256, 32}, {16, 4},  {32, 4}};

// What the program carries, read from Dovrel.exe itself.
void case_resources(dovrel&) {
  HMODULE module =
      LoadLibraryExA(dovrel_exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) abort_case("could not load Dovrel.exe's resources");
  const WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

  // Exactly these resource types, each resource in language 1033.
  std::vector<std::string> types;
  EnumResourceTypesA(module, collect_resource_type,
                     reinterpret_cast<LONG_PTR>(&types));
  std::string type_list;
  for (const std::string& t : types) type_list += t + " ";
  check_equal(type_list, "WAVE #3 #14 #16 #24 ",
              "resource types (WAVE, icon, icon group, version, manifest)");
  struct resource_name {
    LPCSTR type, name;
  };
  for (resource_name r :
       {resource_name{RESOURCE_TEXT(SOUND_RESOURCE_TYPE),
                      RESOURCE_TEXT(SOUND_RESOURCE_NAME)},
        resource_name{RT_GROUP_ICON, MAKEINTRESOURCEA(ICON_RESOURCE_ID)},
        resource_name{RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO)},
        resource_name{RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID}}) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module, r.type, r.name, collect_language,
                           reinterpret_cast<LONG_PTR>(&languages));
    check(languages.size() == 1 && languages[0] == ENGLISH_US,
          "a resource is not exactly once in language 1033");
  }
  for (int id = 1; id <= static_cast<int>(std::size(ICON_IMAGES)); ++id) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module, RT_ICON, MAKEINTRESOURCEA(id),
                           collect_language,
                           reinterpret_cast<LONG_PTR>(&languages));
    check(languages.size() == 1 && languages[0] == ENGLISH_US,
          "icon " + std::to_string(id) + " is not exactly once in 1033");
  }

  auto resource_bytes = [&](LPCSTR type, LPCSTR name) {
    HRSRC found = FindResourceExA(module, type, name, ENGLISH_US);
    if (!found) return bytes();
    auto* data = static_cast<const unsigned char*>(
        LockResource(LoadResource(module, found)));
    return bytes(data, data + SizeofResource(module, found));
  };
  auto u16 = [](const bytes& b, size_t at) { return b[at] | b[at + 1] << 8; };
  auto u32 = [&](const bytes& b, size_t at) {
    return static_cast<long>(u16(b, at) | u16(b, at + 2) << 16);
  };
  auto tag = [](const bytes& b, size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
  };

  // The manifest declares the window DPI-aware.
  bytes manifest =
      resource_bytes(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  std::string manifest_text(manifest.begin(), manifest.end());
  size_t dpi_aware = manifest_text.find("<dpiAware");
  check(dpi_aware != std::string::npos &&
            manifest_text.compare(manifest_text.find('>', dpi_aware) + 1, 4,
                                  "true") == 0,
        "the manifest declares DPI awareness");
  // The buttons in the system's current style, and the user's own rights:
  // no file virtualisation for a ROM in a protected folder.
  for (const char* entry :
       {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "<requestedExecutionLevel level=\"asInvoker\""})
    check(manifest_text.find(entry) != std::string::npos,
          std::string("the manifest holds ") + entry);

  const long image_count = static_cast<long>(std::size(ICON_IMAGES));
  bytes group =
      resource_bytes(RT_GROUP_ICON, MAKEINTRESOURCEA(ICON_RESOURCE_ID));
  if (check_equal(static_cast<long>(group.size()), 6L + 14L * image_count,
                  "icon group size") &&
      check(u16(group, 2) == 1 && u16(group, 4) == image_count,
            "an icon group of " + std::to_string(image_count) + " icons")) {
    for (long i = 0; i < image_count; ++i) {
      const icon_image& want = ICON_IMAGES[i];
      const size_t entry = 6 + 14 * i;
      const std::string which = "icon " + std::to_string(i + 1) + " (" +
                                std::to_string(want.size) + " px, " +
                                std::to_string(want.bits) + " bits)";
      check(group[entry] == want.size % 256 &&
                group[entry + 1] == want.size % 256 &&
                group[entry + 2] == (want.bits == 4 ? 16 : 0) &&
                u16(group, entry + 4) == 1 &&
                u16(group, entry + 6) == want.bits &&
                u16(group, entry + 12) == i + 1,
            which + ": its entry in the group");
      const bytes icon = resource_bytes(RT_ICON, MAKEINTRESOURCEA(i + 1));
      check_equal(static_cast<long>(icon.size()), u32(group, entry + 8),
                  which + ": its length as the group gives it");
      if (want.size == 256) {
        const bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // IHDR: width, height, 8 bits per sample, colour type 6 (RGBA).
        auto be32 = [&](size_t at) {
          return static_cast<long>(icon[at] << 24 | icon[at + 1] << 16 |
                                   icon[at + 2] << 8 | icon[at + 3]);
        };
        check(icon.size() > 33 &&
                  std::equal(png.begin(), png.end(), icon.begin()) &&
                  tag(icon, 12) == "IHDR" && be32(16) == 256 &&
                  be32(20) == 256 && icon[24] == 8 && icon[25] == 6,
              which + ": a PNG of 256 x 256 RGBA pixels");
        continue;
      }
      const long stride = (want.size + 31) / 32 * 4;  // of the mask's rows
      const long palette = want.bits == 4 ? 16 * 4 : 0;
      const long pixels = static_cast<long>(want.size) * want.size;
      if (!check(icon.size() == static_cast<size_t>(40 + palette +
                                                    pixels * want.bits / 8 +
                                                    stride * want.size) &&
                     u32(icon, 0) == 40 && u32(icon, 4) == want.size &&
                     u32(icon, 8) == 2 * want.size &&
                     u16(icon, 14) == want.bits,
                 which + ": a bitmap of that size with its mask"))
        continue;
      if (want.bits != 32) continue;
      // Smoothed edges: some pixels clear, some whole, some between.
      bool clear = false, whole = false, between = false;
      for (long p = 0; p < pixels; ++p) {
        const unsigned char alpha = icon[40 + 4 * p + 3];
        clear |= alpha == 0;
        whole |= alpha == 255;
        between |= alpha > 0 && alpha < 255;
      }
      check(clear && whole && between, which + ": an alpha channel in use");
    }
  }
  // The system picks each size from the group as it is.
  for (const icon_image& want : ICON_IMAGES) {
    if (want.bits != 32) continue;
    HICON icon = static_cast<HICON>(
        LoadImageA(module, MAKEINTRESOURCEA(ICON_RESOURCE_ID), IMAGE_ICON,
                   want.size, want.size, 0));
    ICONINFO info = {};
    BITMAP colour = {};
    const bool loaded = icon && GetIconInfo(icon, &info) && info.hbmColor &&
                        GetObjectA(info.hbmColor, sizeof colour, &colour);
    check(loaded && colour.bmWidth == want.size && colour.bmHeight == want.size,
          "the icon loads at " + std::to_string(want.size) + " px");
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (icon) DestroyIcon(icon);
  }

  // The closing sound, field by field.
  bytes wave = resource_bytes(RESOURCE_TEXT(SOUND_RESOURCE_TYPE),
                              RESOURCE_TEXT(SOUND_RESOURCE_NAME));
  if (check_equal(static_cast<long>(wave.size()), 55930L, "sound size")) {
    // Little-endian fields of 1, 2 or 4 bytes at fixed offsets.
    struct field {
      size_t at, size;
      long value;
      const char* name;
    } const fields[] = {
        {4, 4, 55922, "RIFF length"},   {16, 4, 18, "fmt length"},
        {20, 2, 1, "format (PCM)"},     {22, 2, 1, "channels"},
        {24, 4, 22050, "sample rate"},  {28, 4, 22050, "bytes per second"},
        {32, 2, 1, "block align"},      {34, 2, 8, "bits per sample"},
        {36, 2, 0, "fmt extra size"},   {42, 4, 4, "fact length"},
        {46, 4, 55871, "fact samples"}, {54, 4, 55871, "data length"},
        {58 + 55871, 1, 0, "pad byte"},
    };
    for (const field& f : fields) {
      long value = f.size == 4   ? u32(wave, f.at)
                   : f.size == 2 ? u16(wave, f.at)
                                 : wave[f.at];
      check_equal(value, f.value, std::string("sound ") + f.name);
    }
    check(tag(wave, 0) == "RIFF" && tag(wave, 8) == "WAVE" &&
              tag(wave, 12) == "fmt " && tag(wave, 38) == "fact" &&
              tag(wave, 50) == "data",
          "sound chunk tags RIFF WAVE, fmt, fact, data");
    auto loudest = std::minmax_element(wave.begin() + 58, wave.end() - 1);
    check(*loudest.second - *loudest.first > 64, "the sound is not silence");
  }
  FreeLibrary(module);
}

// ----------------------------------------------------------------- running

// What a case needs before it starts.
enum class case_setup {
  fresh_dovrel,     // a Dovrel.exe of its own, started in the case's folder
  program_file,     // only Dovrel.exe on disk: nothing is started
  file_size_limit,  // a fresh Dovrel.exe under the limit the caller sets, so
                    // the case runs only when named with --only
};

struct test_case {
  const char* name;
  void (*run)(dovrel&);
  case_setup setup = case_setup::fresh_dovrel;
};

const test_case CASES[] = {
    {"resources inside Dovrel.exe", case_resources, case_setup::program_file},
    {"version block", case_version_block, case_setup::program_file},
    {"window, class and buttons", case_window},
    {"help box", case_help},
    {"nothing chosen", case_nothing_chosen},
    {"file pickers", case_pickers},
    {"whole run through the pickers", case_whole_run},
    {"buttons inert during a run", case_buttons_inert_during_run},
    {"same file twice", case_same_file},
    {"bad patch", case_bad_patch},
    {"backup held open by another program", case_backup_held_open},
    {"files that are not ROMs, chosen and dropped", case_not_a_rom},
    {"readmes, save files and pictures are never the ROM", case_never_the_rom},
    {"a hack's folder dropped whole", case_drop_three_files},
    {"two patches, two backups", case_two_backups},
    {"BPS and UPS patches", case_bps_and_ups_patches},
    {"ROM held open by another program", case_rom_held_open},
    {"read-only ROM", case_read_only_rom},
    {"a ROM deleted after it was chosen", case_missing_rom},
    {"closing the window during a run", case_close_during_run},
    {"cancelled before anything changes", case_cancel_before_anything_changes},
    {"status line", case_status_line},
    {"files dropped on the window", case_drop},
    {"files on the command line", case_command_line},
    {"keyboard", case_keyboard},
    {"focus on the patch button once both files are chosen",
     case_focus_after_choices},
    {"paths in Japanese and Cyrillic", case_paths_in_any_script},
    {"144 DPI", case_dpi_144},
    {"192 DPI", case_dpi_192},
    {"leftovers of killed runs", case_leftovers},
    {"a second Dovrel.exe on the same ROM", case_second_run_refused},
    {"the patched ROM takes the original's place", case_move_over_rom},
    {"a write past the file size limit", case_write_past_limit,
     case_setup::file_size_limit},
    {"the header questions answered with Enter", case_header_questions},
    {"no window to be had", case_no_window},
    {"closing the window", case_close},
};

std::string screenshot_folder;
int screenshot_count = 0;

void report_failure(const char* name, const case_report& report,
                    DWORD process_id) {
  std::printf("FAIL %s\n", name);
  for (const std::string& why : report.failures)
    std::printf("  - %s\n", why.c_str());
  std::printf("  on screen:\n%s", process_id
                                      ? describe_windows(process_id).c_str()
                                      : "  (Dovrel not running)\n");
  // One picture per window: Wine's screen as a whole reads back blank, but
  // each window's area reads back as drawn.
  if (screenshot_folder.empty() || !process_id) return;
  ++screenshot_count;
  int window_number = 0;
  for (HWND window : windows_of(process_id)) {
    std::string path = screenshot_folder + "\\failure-" +
                       std::to_string(screenshot_count) + "-" +
                       std::to_string(++window_number) + ".bmp";
    save_bmp(capture_window(window), path);
    std::printf("  screenshot: %s\n", path.c_str());
  }
}

bool run_case(const test_case& c) {
  const bool needs_dovrel = c.setup != case_setup::program_file;
  case_report report;
  current_report = &report;
  dovrel app;
  static int case_number = 0;
  std::string folder = work_root + "\\case" + std::to_string(++case_number);
  make_folder(folder);
  try {
    if (needs_dovrel) app = start_dovrel(folder);
    c.run(app);
    if (needs_dovrel && report.failures.empty() &&
        !dialogs_of(app, false).empty())
      fail("a box was left open at the end");
  } catch (const case_aborted& aborted) {
    report.failures.push_back(aborted.why);
  }
  bool passed = report.failures.empty();
  if (passed)
    std::printf("PASS %s\n", c.name);
  else
    report_failure(c.name, report, app.process.dwProcessId);
  std::fflush(stdout);
  stop_dovrel(app);
  current_report = nullptr;
  return passed;
}

std::string full_path(const char* path) {
  char full[MAX_PATH] = {};
  GetFullPathNameA(path, MAX_PATH, full, nullptr);
  return full;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional, named;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
      named.push_back(argv[++i]);
    else
      positional.push_back(argv[i]);
  }
  if (positional.empty() || positional.size() > 3) {
    std::fprintf(stderr,
                 "usage: %s Dovrel.exe [screenshot folder [part of a case's "
                 "name]] [--only NAME]...\n",
                 argv[0]);
    return 2;
  }
  for (const std::string& name : named) {
    if (std::none_of(std::begin(CASES), std::end(CASES),
                     [&](const test_case& c) { return name == c.name; })) {
      std::fprintf(stderr, "no case is named \"%s\"\n", name.c_str());
      return 2;
    }
  }
  // Dovrel is DPI-aware; so is the driver, or the system would show it
  // Dovrel's places and sizes scaled back to 96 DPI.
  SetProcessDPIAware();
  const std::string part = positional.size() > 2 ? positional[2] : "";
  dovrel_exe = full_path(positional[0].c_str());
  if (positional.size() > 1)
    screenshot_folder = full_path(positional[1].c_str());
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // A folder of its own that no earlier run has left files in.
  for (int n = 1; work_root.empty() && n < 1000; ++n) {
    std::string folder = std::string(temp) + "dovrel-wine-" + std::to_string(n);
    if (CreateDirectoryA(folder.c_str(), nullptr)) work_root = folder;
  }
  if (work_root.empty()) {
    std::fprintf(stderr, "no fresh folder in %s\n", temp);
    return 2;
  }

  int passed = 0, failed = 0;
  auto count = [&](bool ok) { ++(ok ? passed : failed); };
  // Named cases run alone; a case whose set-up is the caller's runs only
  // when named.
  auto chosen = [&](const test_case& c) {
    if (!named.empty())
      return std::find(named.begin(), named.end(), c.name) != named.end();
    return c.setup != case_setup::file_size_limit &&
           std::string(c.name).find(part) != std::string::npos;
  };
  for (const test_case& c : CASES)
    if (chosen(c)) count(run_case(c));
  // A filter that names no case is a mistake, not a pass.
  if (passed + failed == 0) {
    std::printf("FAIL no case's name holds \"%s\"\n", part.c_str());
    ++failed;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
