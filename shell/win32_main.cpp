// The Windows program's face: the entry point, the main window with its four
// buttons and its status lines, the two file pickers, files dropped on the
// window or named on the command line, and the help box. Everything a click
// sets in motion beyond choosing a file is the patch command's work.
//
// Paths are UTF-8 inside the program and wide at the system's edge, so a
// file in any script can be chosen and patched.
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <commdlg.h>
#include <direct.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "command/chosen_patch.h"
#include "command/chosen_rom.h"
#include "command/dropped_files.h"
#include "command/messages.h"
#include "command/patch_command.h"
#include "resources/resource_ids.h"
#include "shell/win32_text.h"
#include "shell/win32_window_texts.h"

namespace {

// Places and sizes in pixels of the client area at 96 DPI; scaled() turns
// them into the system's DPI.
struct control_layout {
  int id;
  const wchar_t* text;
  int x, y, width, height;
};

// The client area: room for about 40 characters of a name on a status line,
// with the ROM's description beside it.
constexpr int CLIENT_WIDTH = 496;
constexpr int CLIENT_HEIGHT = 160;
// The buttons keep their sizes and their places to each other, centred.
constexpr int BUTTONS_LEFT = (CLIENT_WIDTH - 205) / 2;
const control_layout BUTTONS[] = {
    {ID_LOAD_ROM, LOAD_ROM_LABEL, BUTTONS_LEFT, 15, 100, 25},
    {ID_LOAD_PATCH, LOAD_PATCH_LABEL, BUTTONS_LEFT + 105, 15, 100, 25},
    {ID_PATCH, PATCH_LABEL, BUTTONS_LEFT, 45, 205, 25},
    {ID_HELP, HELP_LABEL, BUTTONS_LEFT + 51, 75, 102, 25},
};
constexpr int STATUS_LEFT = 8, STATUS_TOP = 107, STATUS_LINE_HEIGHT = 16;
constexpr int STATUS_WIDTH = CLIENT_WIDTH - 2 * STATUS_LEFT;
const control_layout STATUS_LINES[] = {
    {ID_STATUS_ROM, L"", STATUS_LEFT, STATUS_TOP, STATUS_WIDTH,
     STATUS_LINE_HEIGHT},
    {ID_STATUS_PATCH, L"", STATUS_LEFT, STATUS_TOP + STATUS_LINE_HEIGHT,
     STATUS_WIDTH, STATUS_LINE_HEIGHT},
    {ID_STATUS_NOTE, L"", STATUS_LEFT, STATUS_TOP + 2 * STATUS_LINE_HEIGHT,
     STATUS_WIDTH, STATUS_LINE_HEIGHT},
};

// A fixed-size window that can be minimised but not maximised or resized.
constexpr DWORD MAIN_WINDOW_STYLE =
    WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int FONT_HEIGHT = 15;
constexpr int LAYOUT_DPI = 96;
// A full path in a tooltip wraps at this width rather than crossing the
// screen.
constexpr int TOOLTIP_WIDTH = 480;

// The class name, the window title and the help box's caption.
const std::wstring PROGRAM_TITLE = utf8_to_wide(PROGRAM_NAME);

int system_dpi = LAYOUT_DPI;  // read once, before the window is made
HFONT control_font = nullptr;
HWND tooltip = nullptr;
HWND focus_before_leaving = nullptr;  // given back when the window returns

// The two choices, full paths as the pickers return them; empty means
// nothing is chosen. The command gets them at each run.
std::string rom_path;
std::string patch_path;
// True while a run is in progress: its boxes have no owner, so the window
// still gets clicks and drops while one is open.
bool patch_running = false;

// What the status lines say besides the two choices.
std::wstring rom_description;       // of the chosen ROM, read when chosen
chosen_patch_line patch_line;       // of the chosen patch on that ROM
std::vector<std::string> left_out;  // by the last drop
std::wstring outcome;               // of the last run, until a new choice
std::string outcome_rom;            // the ROM that run worked on

int scaled(int pixels) { return MulDiv(pixels, system_dpi, LAYOUT_DPI); }

int read_system_dpi() {
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : LAYOUT_DPI;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : LAYOUT_DPI;
}

// -------------------------------------------------------------- the choices

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Called after every new choice: what the last run said no longer holds,
// and a ROM just chosen is read once to say what it is ("not a ROM" for a
// readme chosen through the picker); the patch, what the plan finds of it
// on that ROM ("fits this ROM", "made for another ROM (CRC32 ...)").
void chose_files(bool rom_chosen) {
  outcome.clear();
  if (rom_chosen) rom_description = utf8_to_wide(rom_line_of_file(rom_path));
  patch_line = patch_path.empty() ? chosen_patch_line{}
                                  : patch_line_of_files(rom_path, patch_path);
}

// Dropped or given files, sorted by their names and, for the ROM, by their
// first bytes and length: a readme, a save file or a picture is left out,
// whatever its name. A kind the files don't hold keeps its earlier choice.
// Nothing runs by itself.
void take_files(const std::vector<std::wstring>& paths) {
  std::vector<dropped_file> files;
  for (const std::wstring& path : paths) {
    const std::string name = wide_to_utf8(path);
    const bool folder = is_folder(path);
    files.push_back({name, folder,
                     folder ? rom_plausibility::plausible
                            : rom_plausibility_of_file(name)});
  }
  const dropped_choice choice = sort_dropped_files(files);
  if (!choice.rom.empty()) rom_path = choice.rom;
  if (!choice.patch.empty()) patch_path = choice.patch;
  left_out = choice.left_out;
  chose_files(!choice.rom.empty());
}

// Full paths, since a picker later moves the process to another folder.
std::vector<std::wstring> command_line_files() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> files;
  for (int i = 1; arguments && i < count; ++i) {
    // Any length: a path past MAX_PATH is full too.
    std::wstring full(GetFullPathNameW(arguments[i], 0, nullptr, nullptr),
                      L'\0');
    const DWORD length =
        full.empty()
            ? 0
            : GetFullPathNameW(arguments[i], static_cast<DWORD>(full.size()),
                               &full[0], nullptr);
    full.resize(length < full.size() ? length : 0);
    files.push_back(full.empty() ? arguments[i] : full);
  }
  LocalFree(arguments);
  return files;
}

std::vector<std::wstring> dropped_files(HDROP drop) {
  std::vector<std::wstring> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    DragQueryFileW(drop, i, &name[0], length + 1);
    name.resize(length);
    files.push_back(name);
  }
  return files;
}

// --------------------------------------------------------- the status lines

int text_width(HDC dc, const std::wstring& text) {
  SIZE size = {};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// before + name + after, with as much of name's start and end as fits in
// width around STATUS_CUT: the end keeps the extension, which says what
// the file is, and the start most of what tells two names apart.
std::wstring fitted_line(HDC dc, const std::wstring& before,
                         const std::wstring& name, const std::wstring& after,
                         int width) {
  std::wstring line = before + name + after;
  if (text_width(dc, line) <= width) return line;
  size_t head = name.size() / 2, tail = name.size() - head;
  while (head + tail > 0) {
    // One character less, from the longer side.
    if (head >= tail)
      --head;
    else
      --tail;
    // Never between the two halves of a surrogate pair.
    if (head > 0 && is_low_surrogate(name[head])) --head;
    if (tail > 0 && is_low_surrogate(name[name.size() - tail])) --tail;
    line = before + name.substr(0, head) + STATUS_CUT +
           name.substr(name.size() - tail) + after;
    if (text_width(dc, line) <= width) break;
  }
  return line;
}

std::wstring shown_name(const std::string& path) {
  return utf8_to_wide(file_name_of(path));
}

struct status_line {
  int id;
  std::wstring before, name, after;  // name is what may be shortened
  std::wstring full_text;            // the tooltip: full paths, or nothing
};

// What each line says now.
std::vector<status_line> status_lines() {
  if (!outcome.empty())
    return {{ID_STATUS_ROM, L"", outcome, L"", utf8_to_wide(outcome_rom)},
            {ID_STATUS_PATCH, L"", L"", L"", L""},
            {ID_STATUS_NOTE, L"", L"", L"", L""}};
  if (rom_path.empty() && patch_path.empty() && left_out.empty())
    return {{ID_STATUS_ROM, L"", STATUS_FIRST_HINT, L"", L""},
            {ID_STATUS_PATCH, L"", L"", L"", L""},
            {ID_STATUS_NOTE, L"", L"", L"", L""}};
  status_line rom{ID_STATUS_ROM, STATUS_ROM, STATUS_NONE, L"", L""};
  if (!rom_path.empty()) {
    rom.name = shown_name(rom_path);
    rom.full_text = utf8_to_wide(rom_path);
    if (!rom_description.empty()) rom.after = L" (" + rom_description + L")";
  }
  status_line patch{ID_STATUS_PATCH, STATUS_PATCH, STATUS_NONE, L"", L""};
  if (!patch_path.empty()) {
    patch.name = patch_line.name.empty() ? shown_name(patch_path)
                                         : utf8_to_wide(patch_line.name);
    patch.full_text = utf8_to_wide(patch_path);
    if (!patch_line.zip_status.empty())
      patch.full_text += L"\n" + utf8_to_wide(patch_line.zip_status);
    if (!patch_line.status.empty()) {
      patch.after = L" (" + utf8_to_wide(patch_line.status) + L")";
      patch.full_text += L"\n" + utf8_to_wide(patch_line.status);
    }
  }
  status_line note{ID_STATUS_NOTE, L"", L"", L"", L""};
  for (const std::string& path : left_out) {
    note.before = STATUS_LEFT_OUT;
    if (!note.name.empty()) {
      note.name += STATUS_LIST_SEPARATOR;
      note.full_text += L"\n";
    }
    note.name += shown_name(path);
    note.full_text += utf8_to_wide(path);
  }
  return {rom, patch, note};
}

void set_tooltip(HWND window, HWND line, const std::wstring& text) {
  TOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.hwnd = window;
  tool.uFlags = TTF_IDISHWND;
  tool.uId = reinterpret_cast<UINT_PTR>(line);
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Called after anything that may have changed the choices.
void refresh_status(HWND window) {
  for (const status_line& line : status_lines()) {
    HWND control = GetDlgItem(window, line.id);
    RECT area = {};
    GetClientRect(control, &area);
    HDC dc = GetDC(control);
    HGDIOBJ old_font = SelectObject(dc, control_font);
    const std::wstring text =
        fitted_line(dc, line.before, line.name, line.after, area.right);
    SelectObject(dc, old_font);
    ReleaseDC(control, dc);
    SetWindowTextW(control, text.c_str());
    set_tooltip(window, control, line.full_text);
  }
}

// The status lines' tooltips, one tool per line, each its full paths.
void make_tooltips(HWND window) {
  tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr,
                            WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0,
                            window, nullptr, nullptr, nullptr);
  SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, scaled(TOOLTIP_WIDTH));
  for (const control_layout& line : STATUS_LINES) {
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(window, line.id));
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// Moves the focus to the button id, the next step, and gives "Patch the
// ROM" the default-button border back: Tab lends it to the focused button,
// as in a dialog box, but a focus set here would leave it where it was.
void focus_next_step(HWND window, int id) {
  for (const control_layout& button : BUTTONS)
    SendMessageW(GetDlgItem(window, button.id), BM_SETSTYLE,
                 button.id == ID_PATCH ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                 TRUE);
  HWND next = GetDlgItem(window, id);
  focus_before_leaving = next;  // for a window that is not active now
  if (GetActiveWindow() == window) SetFocus(next);
}

// Once both files are chosen, the next step is the patch: Enter presses it.
void focus_patch_when_ready(HWND window) {
  if (!rom_path.empty() && !patch_path.empty())
    focus_next_step(window, ID_PATCH);
}

// -------------------------------------------------------------- the pickers

// What differs between the two load buttons' pickers.
struct picker_kind {
  const wchar_t* title;
  const wchar_t* filter;
  const wchar_t* default_extension;
  std::string* selection;
};

const picker_kind ROM_PICKER{ROM_PICKER_TITLE, ROM_FILTER, L"smc", &rom_path};
const picker_kind PATCH_PICKER{PATCH_PICKER_TITLE, PATCH_FILTER, L"ips",
                               &patch_path};

constexpr DWORD PICKER_FLAGS =
    OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;

// Lets the user choose a file; a cancelled or failed picker clears the
// selection, so a stale choice never survives a second look.
void choose_file(HWND window, const picker_kind& kind) {
  wchar_t file_name[MAX_PATH] = {};  // empty: no name is proposed
  // The folder the process is in right now: where the last picker left it.
  wchar_t start_folder[MAX_PATH] = {};
  _wgetcwd(start_folder, MAX_PATH);

  OPENFILENAMEW request = {};
  // Without the Windows 2000 fields, which every version accepts.
  request.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  request.hwndOwner = window;  // disables the main window while it is open
  request.lpstrFilter = kind.filter;
  request.lpstrFile = file_name;
  request.nMaxFile = MAX_PATH;
  request.lpstrInitialDir = start_folder;
  request.lpstrTitle = kind.title;
  request.lpstrDefExt = kind.default_extension;
  request.Flags = PICKER_FLAGS;
  if (GetOpenFileNameW(&request))
    *kind.selection = wide_to_utf8(file_name);
  else
    kind.selection->clear();
  left_out.clear();
  chose_files(kind.selection == &rom_path);
  refresh_status(window);
  focus_patch_when_ready(window);
}

void show_help() {
  MessageBoxW(nullptr, HELP_TEXT, PROGRAM_TITLE.c_str(), MB_OK);
}

// ------------------------------------------------- a zip's patches to choose

// The list box's dialog, in dialog units: the system scales them with the
// font's size at its DPI, as it does the main window's pixels.
constexpr short ENTRY_DIALOG_WIDTH = 260, ENTRY_DIALOG_HEIGHT = 150;
constexpr WORD ENTRY_FONT_POINTS = 9;

struct entry_choice {
  const std::string* question;
  const std::vector<std::string>* names;
  int chosen = -1;  // none: cancelled
};

// A dialog template as DialogBoxIndirect reads it: WORDs, each item on a
// DWORD boundary.
struct dialog_template {
  std::vector<WORD> words;
  void text(const std::wstring& value) {
    words.insert(words.end(), value.begin(), value.end());
    words.push_back(0);
  }
  void dword(DWORD value) {
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
  }
  void align() {
    if (words.size() % 2) words.push_back(0);
  }
  void item(DWORD style, short x, short y, short cx, short cy, WORD id,
            WORD kind, const std::wstring& label) {
    align();
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    for (short value : {x, y, cx, cy})
      words.push_back(static_cast<WORD>(value));
    words.push_back(id);
    words.push_back(0xFFFF);  // a predefined class, by its atom
    words.push_back(kind);
    text(label);
    words.push_back(0);  // no creation data
  }
};

INT_PTR CALLBACK entry_dialog_proc(HWND dialog, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* choice = reinterpret_cast<entry_choice*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      SetDlgItemTextW(dialog, ID_ENTRY_QUESTION,
                      utf8_to_wide(*choice->question).c_str());
      HWND list = GetDlgItem(dialog, ID_ENTRY_LIST);
      for (const std::string& name : *choice->names)
        SendMessageW(list, LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(utf8_to_wide(name).c_str()));
      SendMessageW(list, LB_SETCURSEL, 0, 0);
      SetFocus(list);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      auto* choice =
          reinterpret_cast<entry_choice*>(GetWindowLongPtrW(dialog, DWLP_USER));
      const int id = LOWORD(wparam);
      const bool taken =
          id == IDOK || (id == ID_ENTRY_LIST && HIWORD(wparam) == LBN_DBLCLK);
      if (taken)
        choice->chosen = static_cast<int>(
            SendDlgItemMessageW(dialog, ID_ENTRY_LIST, LB_GETCURSEL, 0, 0));
      if (taken || id == IDCANCEL) EndDialog(dialog, taken ? IDOK : IDCANCEL);
      return TRUE;
    }
    default: return FALSE;
  }
}

// Asks which of a zip's patches to take, in a small modal list: the arrows
// move, Enter (or a double click) takes the one selected, Escape cancels.
// Returns the index taken, or -1. Without an owner, as the run's boxes.
int choose_zip_entry(const std::string& question,
                     const std::vector<std::string>& names) {
  dialog_template t;
  t.dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION |
          WS_SYSMENU | WS_VISIBLE);
  t.dword(0);  // no extended style: a box like the run's others
  t.words.push_back(4);  // items
  for (short value :
       {short(0), short(0), ENTRY_DIALOG_WIDTH, ENTRY_DIALOG_HEIGHT})
    t.words.push_back(static_cast<WORD>(value));
  t.words.push_back(0);  // no menu
  t.words.push_back(0);  // the dialog class
  t.text(PROGRAM_TITLE);
  t.words.push_back(ENTRY_FONT_POINTS);
  t.text(L"Arial");
  constexpr WORD STATIC_ATOM = 0x0082, LIST_ATOM = 0x0083, BUTTON_ATOM = 0x0080;
  t.item(SS_LEFT | SS_NOPREFIX, 7, 7, ENTRY_DIALOG_WIDTH - 14, 26,
         ID_ENTRY_QUESTION, STATIC_ATOM, L"");
  t.item(LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 7, 36,
         ENTRY_DIALOG_WIDTH - 14, ENTRY_DIALOG_HEIGHT - 62, ID_ENTRY_LIST,
         LIST_ATOM, L"");
  t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, ENTRY_DIALOG_WIDTH - 112,
         ENTRY_DIALOG_HEIGHT - 21, 50, 14, IDOK, BUTTON_ATOM, L"OK");
  t.item(BS_PUSHBUTTON | WS_TABSTOP, ENTRY_DIALOG_WIDTH - 57,
         ENTRY_DIALOG_HEIGHT - 21, 50, 14, IDCANCEL, BUTTON_ATOM, L"Cancel");
  t.align();
  entry_choice choice{&question, &names};
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                          reinterpret_cast<LPCDLGTEMPLATEW>(t.words.data()),
                          nullptr, entry_dialog_proc,
                          reinterpret_cast<LPARAM>(&choice));
  return choice.chosen >= 0 && choice.chosen < static_cast<int>(names.size())
             ? choice.chosen
             : -1;
}

// ---------------------------------------------------------- the window proc

HWND make_control(HWND window, const wchar_t* type, DWORD style,
                  const control_layout& place) {
  HWND control = CreateWindowExW(
      0, type, place.text, WS_CHILD | WS_VISIBLE | style, scaled(place.x),
      scaled(place.y), scaled(place.width), scaled(place.height), window,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)), nullptr,
      nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(control_font), 0);
  return control;
}

// Makes the buttons and the status lines and gives them their font, which
// is never released: they use it for as long as the window, and so the
// program, lives. The buttons are tab stops, in their order here; "Patch
// the ROM" is the default button.
LRESULT on_create(HWND window) {
  control_font = CreateFontW(scaled(FONT_HEIGHT), 0, 0, 0, 500, FALSE, FALSE,
                             FALSE, 0, 0, 0, 0, 0, L"Arial");
  for (const control_layout& button : BUTTONS)
    make_control(window, L"button",
                 WS_TABSTOP | (button.id == ID_PATCH ? BS_DEFPUSHBUTTON : 0),
                 button);
  // No prefix: an "&" in a file name is shown as it is. Notify: the line
  // sees the mouse, for its tooltip.
  for (const control_layout& line : STATUS_LINES)
    make_control(window, L"static", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY,
                 line);
  make_tooltips(window);
  refresh_status(window);
  DragAcceptFiles(window, TRUE);
  return 0;
}

// Closing the window in the middle of a run would end every box still to
// come unanswered. A run always ends, so the window waits for it.
LRESULT on_close(HWND window) {
  if (!patch_running) DestroyWindow(window);
  return 0;
}

// Ends the message loop with exit code 0.
LRESULT on_destroy() {
  PostQuitMessage(0);
  return 0;
}

// The line that says how a run ended.
std::wstring outcome_line(const patch_run_report& report) {
  switch (report.outcome) {
    case patch_outcome::patched: {
      wchar_t crc[16];
      swprintf(crc, 16, L"%08X", static_cast<unsigned>(report.result_crc32));
      return OUTCOME_PATCHED + shown_name(report.rom_path) +
             OUTCOME_PATCHED_CRC32 + crc + L")";
    }
    case patch_outcome::already_patched: return OUTCOME_ALREADY_PATCHED;
    case patch_outcome::cancelled: return OUTCOME_CANCELLED;
    case patch_outcome::not_patched: break;
  }
  return OUTCOME_NOT_PATCHED;
}

// A press with a file missing only asks for it: the line keeps saying how
// the last run ended. After a run the next step is a ROM (the run has used
// the choices up, or refused them), so an Enter too many, as a double tap
// on the last box, opens its picker rather than a box.
void run_patch(HWND window) {
  const bool both_chosen = !rom_path.empty() && !patch_path.empty();
  patch_running = true;
  run_options options;
  options.choose_entry = choose_zip_entry;
  const patch_run_report report =
      run_patch_command(rom_path, patch_path, options);
  patch_running = false;
  if (report.clear_choices) {
    rom_path.clear();
    patch_path.clear();
  }
  if (!both_chosen) return;
  outcome = outcome_line(report);
  outcome_rom = report.rom_path;
  refresh_status(window);
  focus_next_step(window, ID_LOAD_ROM);
}

// A button was pressed. Only the control id counts, not the notification.
LRESULT on_command(HWND window, WPARAM wparam) {
  // A patch run's boxes have no owner, so the buttons still get clicks while
  // one is open; a second run or a new choice in the middle of a run would
  // pull the files out from under it.
  if (patch_running) return 0;
  switch (LOWORD(wparam)) {
    case ID_LOAD_ROM: choose_file(window, ROM_PICKER); break;
    case ID_LOAD_PATCH: choose_file(window, PATCH_PICKER); break;
    case ID_PATCH: run_patch(window); break;
    case ID_HELP: show_help(); break;
    default: break;
  }
  return 0;
}

// Files dropped on the window; ignored during a run, like the buttons.
LRESULT on_drop_files(HWND window, HDROP drop) {
  if (!patch_running) {
    take_files(dropped_files(drop));
    refresh_status(window);
    focus_patch_when_ready(window);
  }
  DragFinish(drop);
  return 0;
}

// The window keeps no focus of its own: leaving, it remembers which button
// had it, and coming back (after a box or a picker, say) gives it back.
LRESULT on_activate(HWND window, WPARAM wparam, LPARAM lparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus && GetParent(focus) == window) focus_before_leaving = focus;
  }
  return DefWindowProcW(window, WM_ACTIVATE, wparam, lparam);
}

LRESULT on_set_focus(HWND window) {
  SetFocus(focus_before_leaving ? focus_before_leaving
                                : GetDlgItem(window, ID_LOAD_ROM));
  return 0;
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) {
  switch (message) {
    case WM_CREATE: return on_create(window);
    case WM_CLOSE: return on_close(window);
    case WM_DESTROY: return on_destroy();
    case WM_COMMAND: return on_command(window, wparam);
    case WM_DROPFILES:
      return on_drop_files(window, reinterpret_cast<HDROP>(wparam));
    case WM_ACTIVATE: return on_activate(window, wparam, lparam);
    case WM_SETFOCUS: return on_set_focus(window);
    // The default button, as a dialog box names it.
    case DM_GETDEFID: return MAKELRESULT(ID_PATCH, DC_HASDEFID);
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool register_window_class(HINSTANCE instance) {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = main_window_proc;
  window_class.hInstance = instance;
  window_class.hIcon =
      LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ICON_RESOURCE_ID));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  window_class.lpszClassName = PROGRAM_TITLE.c_str();
  return RegisterClassExW(&window_class) != 0;
}

// The outer size for the scaled client area, with the system's frame at
// this DPI around it.
SIZE main_window_size() {
  RECT needed = {0, 0, scaled(CLIENT_WIDTH), scaled(CLIENT_HEIGHT)};
  AdjustWindowRectEx(&needed, MAIN_WINDOW_STYLE, FALSE, 0);
  return {needed.right - needed.left, needed.bottom - needed.top};
}

// Enter presses the focused button, as in a dialog box. Left to
// IsDialogMessage, it would press the default button whichever had the
// focus.
bool press_focused_button(HWND window, const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN)
    return false;
  HWND focus = GetFocus();
  if (!focus || GetParent(focus) != window) return false;
  SendMessageW(focus, BM_CLICK, 0, 0);
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_command) {
  system_dpi = read_system_dpi();
  // The tooltips, and the buttons in the system's current style.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  take_files(command_line_files());
  if (!register_window_class(instance)) return 0;

  const SIZE size = main_window_size();
  HWND window = CreateWindowExW(0, PROGRAM_TITLE.c_str(), PROGRAM_TITLE.c_str(),
                                MAIN_WINDOW_STYLE, CW_USEDEFAULT, 0, size.cx,
                                size.cy, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;  // no window: nothing to wait for
  focus_patch_when_ready(window);
  // The focused button shows it from the start, not only after a key.
  SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS),
               0);
  ShowWindow(window, show_command);
  UpdateWindow(window);

  // Tab and Shift+Tab move between the buttons, Space presses the focused
  // one (the button does that itself), and Enter as above.
  MSG message = {};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (press_focused_button(window, message)) continue;
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);  // 0, from on_destroy
}
