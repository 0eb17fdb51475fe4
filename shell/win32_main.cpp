// The Windows program's face: the entry point, the main window with its four
// buttons and its status line, the two file pickers, files dropped on the
// window or named on the command line, and the help box. Everything a click
// sets in motion beyond choosing a file is the patch command's work.
//
// Paths are UTF-8 inside the program and wide at the system's edge, so a
// file in any script can be chosen and patched.
#include <windows.h>
// After windows.h, which they build on.
#include <commdlg.h>
#include <direct.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "command/messages.h"
#include "command/patch_command.h"
#include "command/selections.h"
#include "shell/win32_text.h"
#include "shell/win32_window_texts.h"

namespace {

enum control_id : int {
  ID_LOAD_ROM = 1,
  ID_LOAD_PATCH = 2,
  ID_PATCH = 3,
  ID_HELP = 4,
  ID_STATUS = 5,
};

// Places and sizes in pixels of the client area at 96 DPI; scaled() turns
// them into the system's DPI.
struct control_layout {
  int id;
  const wchar_t* text;
  int x, y, width, height;
};

const control_layout BUTTONS[] = {
    {ID_LOAD_ROM, LOAD_ROM_LABEL, 15, 15, 100, 25},
    {ID_LOAD_PATCH, LOAD_PATCH_LABEL, 120, 15, 100, 25},
    {ID_PATCH, PATCH_LABEL, 15, 45, 205, 25},
    {ID_HELP, HELP_LABEL, 66, 75, 102, 25},
};
// Across the window, for the names need all the room there is.
const control_layout STATUS_LINE{ID_STATUS, L"", 8, 105, 218, 16};

// A fixed-size window that can be minimised but not maximised or resized.
constexpr DWORD MAIN_WINDOW_STYLE =
    WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The four buttons' 240 x 135 and 20 more for the status line.
constexpr int MAIN_WINDOW_WIDTH = 240;
constexpr int MAIN_WINDOW_HEIGHT = 155;
// Where the system's frame is thicker than the scaled one, the window grows
// to keep this much room around the controls.
constexpr int CLIENT_MARGIN = 4;
constexpr int FONT_HEIGHT = 15;
constexpr int LAYOUT_DPI = 96;
constexpr WORD ICON_RESOURCE_ID = 1337;

// The class name, the window title and the help box's caption.
const std::wstring PROGRAM_TITLE = utf8_to_wide(PROGRAM_NAME);

int system_dpi = LAYOUT_DPI;  // read once, before the window is made
HFONT control_font = nullptr;
HWND focus_before_leaving = nullptr;  // given back when the window returns

int scaled(int pixels) { return MulDiv(pixels, system_dpi, LAYOUT_DPI); }

int read_system_dpi() {
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : LAYOUT_DPI;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : LAYOUT_DPI;
}

// -------------------------------------------------------------- the choices

bool names_a_patch(const std::wstring& path) {
  const std::wstring extension = L".ips";
  if (path.size() < extension.size()) return false;
  std::wstring end = path.substr(path.size() - extension.size());
  for (wchar_t& c : end)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return end == extension;
}

// Dropped or given files: a ".ips" name is the patch, anything else the ROM,
// and of several of one kind the last counts. Nothing runs by itself.
void take_files(const std::vector<std::wstring>& paths) {
  for (const std::wstring& path : paths)
    (names_a_patch(path) ? patch_path : rom_path) = wide_to_utf8(path);
}

// Full paths, since a picker later moves the process to another folder.
std::vector<std::wstring> command_line_files() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> files;
  for (int i = 1; arguments && i < count; ++i) {
    wchar_t full[MAX_PATH] = {};
    DWORD length = GetFullPathNameW(arguments[i], MAX_PATH, full, nullptr);
    files.push_back(length > 0 && length < MAX_PATH ? full : arguments[i]);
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

// ---------------------------------------------------------- the status line

int text_width(HDC dc, const std::wstring& text) {
  SIZE size = {};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// A chosen file's name as the status line shows it: the start of its stem,
// cut where it must be, then the extension, which says what the file is.
struct shown_name {
  std::wstring stem, extension;
  size_t kept;  // characters of the stem shown

  std::wstring text() const {
    if (kept == stem.size()) return stem + extension;
    return stem.substr(0, kept) + STATUS_CUT + extension;
  }
  bool can_shrink() const { return kept > 1; }
  void shrink() {
    --kept;
    // Never between the two halves of a surrogate pair.
    if (kept > 1 && stem[kept] >= 0xDC00 && stem[kept] <= 0xDFFF) --kept;
  }
};

shown_name name_to_show(const std::string& path) {
  std::wstring name = utf8_to_wide(path);
  name.erase(0, name.find_last_of(L"\\/") + 1);
  const size_t dot = name.find_last_of(L'.');
  const size_t LONGEST_EXTENSION = 8;
  shown_name shown{name, L"", name.size()};
  if (dot != std::wstring::npos && dot > 0 &&
      name.size() - dot <= LONGEST_EXTENSION) {
    shown.stem = name.substr(0, dot);
    shown.extension = name.substr(dot);
    shown.kept = dot;
  }
  return shown;
}

// "ROM: <name>   Patch: <name>", fitted into width by cutting the longer of
// the two names first.
std::wstring status_text(HDC dc, int width) {
  shown_name rom = name_to_show(rom_path);
  shown_name patch = name_to_show(patch_path);
  auto line = [&] {
    return STATUS_ROM + (rom_path.empty() ? STATUS_NONE : rom.text()) +
           STATUS_PATCH + (patch_path.empty() ? STATUS_NONE : patch.text());
  };
  std::wstring text = line();
  while (text_width(dc, text) > width) {
    shown_name* longer = rom.kept >= patch.kept ? &rom : &patch;
    shown_name* other = longer == &rom ? &patch : &rom;
    if (!longer->can_shrink()) longer = other;
    if (!longer->can_shrink()) break;
    longer->shrink();
    text = line();
  }
  return text;
}

// Called after anything that may have changed the choices.
void refresh_status(HWND window) {
  HWND status = GetDlgItem(window, ID_STATUS);
  RECT area = {};
  GetClientRect(status, &area);
  HDC dc = GetDC(status);
  HGDIOBJ old_font = SelectObject(dc, control_font);
  std::wstring text = status_text(dc, area.right);
  SelectObject(dc, old_font);
  ReleaseDC(status, dc);
  SetWindowTextW(status, text.c_str());
}

// -------------------------------------------------------------- the pickers

// What differs between the two load buttons' pickers.
struct picker_kind {
  const wchar_t* filter;
  const wchar_t* default_extension;
  std::string* selection;
};

const picker_kind ROM_PICKER{ROM_FILTER, L"smc", &rom_path};
const picker_kind PATCH_PICKER{PATCH_FILTER, L"ips", &patch_path};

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
  request.lpstrDefExt = kind.default_extension;
  request.Flags = PICKER_FLAGS;
  if (GetOpenFileNameW(&request))
    *kind.selection = wide_to_utf8(file_name);
  else
    kind.selection->clear();
  refresh_status(window);
}

void show_help() {
  MessageBoxW(nullptr, HELP_TEXT, PROGRAM_TITLE.c_str(), MB_OK);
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

// Makes the buttons and the status line and gives them their font, which is
// never released: they use it for as long as the window, and so the
// program, lives. The buttons are tab stops, in their order here.
LRESULT on_create(HWND window) {
  control_font = CreateFontW(scaled(FONT_HEIGHT), 0, 0, 0, 500, FALSE, FALSE,
                             FALSE, 0, 0, 0, 0, 0, L"Arial");
  for (const control_layout& button : BUTTONS)
    make_control(window, L"button", WS_TABSTOP, button);
  // No prefix: an "&" in a file name is shown as it is.
  make_control(window, L"static", SS_LEFTNOWORDWRAP | SS_NOPREFIX, STATUS_LINE);
  refresh_status(window);
  DragAcceptFiles(window, TRUE);
  return 0;
}

// Closing the window in the middle of a run would end every box still to
// come unanswered, and the run would go on to grow and patch the ROM without
// a backup. A run always ends, so the window waits for it.
LRESULT on_close(HWND window) {
  if (!patch_command_running()) DestroyWindow(window);
  return 0;
}

// Ends the message loop with exit code 0.
LRESULT on_destroy() {
  PostQuitMessage(0);
  return 0;
}

// A button was pressed. Only the control id counts, not the notification.
LRESULT on_command(HWND window, WPARAM wparam) {
  // A patch run's boxes have no owner, so the buttons still get clicks while
  // one is open; a second run or a new choice in the middle of a run would
  // pull the files out from under it.
  if (patch_command_running()) return 0;
  switch (LOWORD(wparam)) {
    case ID_LOAD_ROM: choose_file(window, ROM_PICKER); break;
    case ID_LOAD_PATCH: choose_file(window, PATCH_PICKER); break;
    case ID_PATCH:
      run_patch_command();
      refresh_status(window);  // the run may have used up the choices
      break;
    case ID_HELP: show_help(); break;
    default: break;
  }
  return 0;
}

// Files dropped on the window; ignored during a run, like the buttons.
LRESULT on_drop_files(HWND window, HDROP drop) {
  if (!patch_command_running()) {
    take_files(dropped_files(drop));
    refresh_status(window);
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

// The scaled size, or more where the system's frame at this DPI leaves the
// controls too little room.
SIZE main_window_size() {
  SIZE size = {scaled(MAIN_WINDOW_WIDTH), scaled(MAIN_WINDOW_HEIGHT)};
  RECT needed = {0, 0,
                 scaled(STATUS_LINE.x + STATUS_LINE.width + CLIENT_MARGIN),
                 scaled(STATUS_LINE.y + STATUS_LINE.height + CLIENT_MARGIN)};
  AdjustWindowRectEx(&needed, MAIN_WINDOW_STYLE, FALSE, 0);
  if (needed.right - needed.left > size.cx)
    size.cx = needed.right - needed.left;
  if (needed.bottom - needed.top > size.cy)
    size.cy = needed.bottom - needed.top;
  return size;
}

// Enter presses the focused button, as in a dialog box. Left to
// IsDialogMessage, it would send IDOK, which is "Load EB ROM"'s id here.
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
  app_instance = instance;  // the closing sound is played from this module
  system_dpi = read_system_dpi();
  take_files(command_line_files());
  if (!register_window_class(instance)) return 0;

  const SIZE size = main_window_size();
  HWND window = CreateWindowExW(0, PROGRAM_TITLE.c_str(), PROGRAM_TITLE.c_str(),
                                MAIN_WINDOW_STYLE, CW_USEDEFAULT, 0, size.cx,
                                size.cy, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;  // no window: nothing to wait for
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
