// What the Wine driver's cases share: Dovrel's window as a person meets it
// (the process, its buttons and keys, its boxes, the file pickers, drops,
// the status lines and their tooltips, pictures of the screen), defined in
// window_access.cpp; and what the user must see, from the tests' model
// (expected boxes and lines, the cases' files), in expectations.cpp. The
// cases are in cases_*.cpp by topic; each is a GoogleTest test with a fresh
// Dovrel.exe in a folder of its own (driver_main.cpp).
#pragma once

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <commdlg.h>
#include <gtest/gtest.h>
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

constexpr int BOX_TEXT_ID = 0xFFFF, BOX_ICON_ID = 0x440;

constexpr int PICKER_FILE_NAME_ID = 0x47C, PICKER_FILTER_ID = 0x470;

constexpr int PICKER_FILE_LIST_ID = 1, PICKER_FOLDER_ID = 0x471;

constexpr int PICKER_READ_ONLY_ID = 0x410;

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

extern std::string dovrel_exe;

// The hooks the driver sets on Dovrel's thread, from the DLL beside it.
HMODULE hooks_dll();

HOOKPROC hook_proc(const char* name);

// Starts Dovrel.exe in folder (empty: the driver's own) with the arguments
// given (already quoted) and the creation flags.
PROCESS_INFORMATION launch_dovrel(const std::string& folder,
                                  const std::string& arguments, DWORD flags);

// Starts Dovrel.exe in folder, with the arguments given (already quoted),
// and waits for its window and the end of its start.
dovrel start_dovrel(const std::string& folder,
                    const std::string& arguments = "");

// Closes the program the way its user would, through the system menu.
// Returns the exit code, or -1 when it didn't end by itself.
long close_dovrel(dovrel& app);

void stop_dovrel(dovrel& app);

HWND button(const dovrel& app, int id);

// A click that doesn't wait for what the button starts.
void press(const dovrel& app, int id);

// A click that waits for the button's handler to return. False when it
// hadn't returned after SEND_MS, i.e. the handler is sitting in a box.
bool press_and_wait(const dovrel& app, int id);

// ------------------------------------------------------------ message boxes

bool is_picker(HWND dialog);

std::vector<HWND> dialogs_of(const dovrel& app, bool pickers);

struct shown_box {
  HWND window = nullptr;
  std::string caption, text, buttons;  // buttons: "OK" or "Yes|No"
  std::string default_button;          // the one Enter presses
  bool icon = false;
  HWND owner = nullptr;
};

shown_box read_box(HWND window);

shown_box wait_for_box(const dovrel& app, const std::string& waiting_for);

// Presses one of a box's or a picker's buttons and waits for it to close.
void press_to_close(HWND dialog, int button_id, const std::string& what);

void answer_box(const shown_box& box, int button_id);

// A key, as the keyboard sends it, to a window brought to the front (what
// names it in a failure); the window may stay open.
void key_to(HWND window, WORD key, const std::string& what);

// A key, as the keyboard sends it, to a box brought to the front: Enter
// presses the box's default button, Escape answers Cancel.
void answer_with_key(const shown_box& box, WORD key);

void answer_with_enter(const shown_box& box);

// -------------------------------------------------------------- file pickers

struct open_picker {
  HWND window = nullptr;
  HWND file_name = nullptr;  // the edit the name is typed into
};

// The "Files of type" entries. The combo box keeps Unicode text, which only
// the W message hands across processes whole.
std::vector<std::string> picker_filters(HWND picker);

long picker_file_count(HWND picker);

// Waits for a picker that something opened.
open_picker wait_for_picker(const dovrel& app);

open_picker open_load_picker(const dovrel& app, int id);

void close_picker(const open_picker& picker, int button_id);

std::string folder_shown(const open_picker& picker);

std::string last_part(const std::string& path);

// The edit is a wide control: a name in any script goes in whole.
void type_name(const open_picker& picker, const std::string& name);

// Types a name and presses Open without waiting: a picker that takes it
// stays open only to refuse it or to show the folder it names.
void press_open(const open_picker& picker, const std::string& name);

// Browses into a folder (a full path), as a person would before choosing.
void browse_to(const open_picker& picker, const std::string& folder);

// Types a name (full or relative to the picker's folder) and presses Open.
void pick(const open_picker& picker, const std::string& name);

void choose_file(const dovrel& app, int id, const std::string& name);

// Both choices, through both pickers, ROM first.
void choose_files(const dovrel& app, const std::string& rom,
                  const std::string& patch);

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

RECT scaled_rect(const RECT& at_96, int dpi);

// Whether the screen shows a window of the driver's own as it paints itself
// (into memory, through WM_PRINT).
bool on_screen_as_painted(HWND window);

// A window of the driver's own with buttons like Dovrel's at dpi, drawn with
// the font given (none: the system's default), to compare pixels with. The
// buttons that are Dovrel's default button in like_app are so here too.
HWND make_reference_window(HFONT font, int dpi, HWND like_app);

std::string rect_text(const RECT& r);

HWND status_line(const dovrel& app, int id = ID_STATUS_ROM);

HWND focus_of(const dovrel& app);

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
          (front ? class_name(front) + " " + in_quotes(window_text(front))
                 : std::string("none")) +
          "; Dovrel's focus: " +
          (focus ? class_name(focus) + " " + in_quotes(window_text(focus))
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
HFONT make_control_font(int dpi);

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

long files_in_folder(const dovrel& app);

// --------------------------------------------------------- the status lines

struct status_shown {
  std::string rom, patch, note;  // the three lines, top down
};

status_shown status_of(const dovrel& app);

std::string shown(const status_shown& lines);

inline bool operator==(const status_shown& a, const status_shown& b) {
  return a.rom == b.rom && a.patch == b.patch && a.note == b.note;
}

// The text of a status line's tooltip, read through memory in Dovrel's own
// process, where the tooltip puts it.
std::string tooltip_text(const dovrel& app, int line_id);

// Files dropped on the window. The drop handle must be made in Dovrel's own
// process, so a hook on its thread makes it there (dovrel_hooks.cpp) from
// the names put in the shared block.
void drop_files(dovrel& app, const std::vector<std::string>& paths);

// Keys as the keyboard sends them, to the window in front: Dovrel's.
void type_key(const dovrel& app, WORD key, bool shift = false);

std::string label_of(int id);

bool focus_moves_to(const dovrel& app, int id, const std::string& after);

bool is_default_button(HWND button);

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

// ====================================== what the user must see
// (expectations.cpp)

// Whole files: the ROM's data (engine/rom_image.h) behind a copier header.
constexpr uint32_t HEADERED_3MIB = COPIER_HEADER_SIZE + ROM_3MIB;

constexpr uint32_t HEADERED_6MIB = COPIER_HEADER_SIZE + ROM_6MIB;

// A 3 MiB game image with its copier header.
bytes unexpanded_rom();

// A run record and two data records, the last one written past 3 MiB of ROM
// data, so the ROM must grow to the 4 MiB layout.
inline const std::vector<model_record> GROWING_RECORDS = {
    run_record(0x100, 16, 0x55),
    {0x200, fixture_bytes(3, 1)},
    {HEADERED_3MIB + 0x10, fixture_bytes(4, 2)},
};

bytes growing_patch();

// want, byte for byte, or where it first differs.
void check_bytes(const bytes& got, const bytes& want, const std::string& what);

// The ROM a run of the growing patch leaves on original, by the tests'
// model.
void check_patched_rom(const bytes& rom, const bytes& original,
                       model_header header = model_header::as_is);

// A box as the user should see it: the question value the command hands
// the seam (from the message table), and what MessageBox shows for it.
struct expected_box {
  question want;
  // The text ends in the system's reason, in whatever words it has for it.
  bool with_any_reason = false;
};

expected_box expected(const box_message& message);

expected_box expected(std::string text, box_icon icon = box_icon::none);

// The labels of the buttons, in the order shown: "Yes|No|Cancel".
std::string buttons_for(const question& q);

inline const expected_box NO_ROM = expected(MSG_NO_ROM);

inline const expected_box NO_PATCH = expected(MSG_NO_PATCH);

inline const expected_box SAME_FILE = expected(MSG_SAME_FILE);

// The backup question's text is the table's; its buttons, default and icon
// are as the user must see them, written here, so that a wrong one in the
// question value fails.
expected_box backup_question();

inline const expected_box BACKUP_QUESTION = backup_question();

inline const expected_box GROWN_4MIB = expected(MSG_GROWN_4MIB);

inline const expected_box HELP = expected(wide_to_utf8(HELP_TEXT));

// A failure box that ends with the system's reason for code.
expected_box with_reason(const box_message& failure, DWORD code);

// The same, whatever the system's code.
expected_box with_any_reason(const box_message& failure);

// The ROM's data: its bytes after a copier header, when it has one.
// headered: a BPS or UPS patch may keep a header that the length hides.
uint32_t data_crc32(const bytes& rom, bool headered);

uint32_t data_crc32(const bytes& rom);

// "This patch looks fine." and what the ROM is: never the clean game here,
// whose image the tests don't have.
// Not the clean game, and nothing proved it right: OK goes on, Cancel stops.
expected_box looks_fine(const bytes& rom);

// A BPS or UPS patch whose own check proved the ROM right.
expected_box looks_fine_made_for_it();

// The congratulations with the patched ROM's checksums.
expected_box done(const bytes& result, bool headered);

expected_box done(const bytes& result);

expected_box backup_saved(const std::string& rom,
                          const std::string& earlier_moved_to = "");

// Waits for the box, checks everything it shows, and presses answer. Returns
// the box, still open when answer is 0.
shown_box expect_box(const dovrel& app, const expected_box& expected_one,
                     int answer = IDOK);

// ------------------------------------------------------------ the cases' files

extern std::string work_root;  // one folder per case inside it

struct case_files {
  std::string rom, patch;  // full Windows paths
  bytes original;
};

// Writes a case's ROM and patch at the full paths given.
case_files make_case_files(const std::string& rom, const std::string& patch,
                           const bytes& rom_content,
                           const bytes& patch_content);

// The case's folder with a 3 MiB ROM "game.smc" and the growing patch
// "hack.ips".
case_files make_game_files(const dovrel& app);

std::string hex8(uint32_t value);

// The status line after a run that patched rom into result.
std::string patched_line(const std::string& rom, const bytes& result,
                         bool headered);

std::string patched_line(const std::string& rom, const bytes& result);

void check_outcome_line(const dovrel& app, const std::string& want);

// The end of a run of the growing patch that goes through, once the backup
// question has been answered: the backup's box if one was made, the growth
// to 4 MiB and the congratulations; then the ROM as the patch leaves it,
// the backup the original, and the status line says so.
void expect_run_end(const dovrel& app, const case_files& files,
                    int backup_answer);

// A whole run on the chosen files, from the press of "Patch the ROM".
void expect_whole_run(const dovrel& app, const case_files& files,
                      int backup_answer);

std::string text_of(const wchar_t* text);

// The lines for names short enough to be shown whole; an empty name is
// nothing chosen, and nothing at all is the first hint. left_out: the names
// a drop left out, as the line lists them.
// patch_description: what the patch line says the patch needs, in
// brackets after its name.
status_shown status_for(const std::string& rom, const std::string& patch,
                        const std::string& left_out = "",
                        const std::string& rom_description = "",
                        const std::string& patch_description = "");

void check_lines(const dovrel& app, const status_shown& want,
                 const std::string& after);

// What the ROM line says of a file that can't be a ROM.
inline const std::string NOT_A_ROM_LINE = "not a ROM";

// What the ROM line says a ROM file is: never the clean game here, whose
// image the tests don't have; nothing for a file that isn't there.
std::string description_of(const std::string& path);

// What the patch line says of the growing patch on the ROM, by the model:
// "grows the ROM to 4 MB"; nothing for any other patch, or when it does not
// grow the ROM.
std::string patch_description_of(const std::string& rom_file,
                                 const std::string& patch_file);

// rom names a file in the case's folder unless rom_file gives its path; the
// patch is in the ROM's folder, else in the case's.
void check_status(const dovrel& app, const std::string& rom,
                  const std::string& patch, const std::string& after,
                  const std::string& left_out = "",
                  const std::string& rom_file = "");

// No box came up by itself and the ROM is as it was: nothing ran.
void check_nothing_ran(const dovrel& app, const case_files& files);

// The names of a filter list: every other string of it, the first first.
std::vector<std::string> filter_names(const wchar_t* filter);

// ------------------------------------------------------------- the fixture

// The folder failure screenshots go to ("" for none).
extern std::string screenshot_folder;

// Each case: a folder of its own, and a Dovrel.exe started in it. On a
// failure, what was on screen is printed and, given a folder, pictured.
class dovrel_case : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Whether the case starts a Dovrel.exe of its own.
  virtual bool starts_dovrel() const { return true; }
  dovrel app;
};

// Cases that read only the program file: nothing is started.
class program_file_case : public dovrel_case {
 protected:
  bool starts_dovrel() const override { return false; }
};
