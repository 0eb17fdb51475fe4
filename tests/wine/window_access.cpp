// Dovrel's window as a person meets it: see driver.h.
#include "tests/wine/driver.h"

// Works Dovrel's window from another process through window messages, keyboard input and a hook,
// and reads back what it shows. start_dovrel launches the program named by dovrel_exe, which must
// be set first, and returns the value that the other functions take; stop_dovrel releases its hook
// and handles. Clicks are mostly posted, so a caller presses, waits for the box or picker by
// polling the process's windows, and closes it before the next step. Steps that can't go on
// without their window abort the case. The reference window and screen comparison serve checks on
// how buttons are drawn.
std::string dovrel_exe;

// Loaded on the first call and kept for the driver's life, because a hook needs its module to stay
// loaded while it is set.
HMODULE hooks_dll() {
  static HMODULE module = LoadLibraryW(HOOKS_DLL);
  if (!module) abort_case("could not load the hooks' DLL");
  return module;
}

HOOKPROC hook_proc(const char* name) {
  // Cast by way of void*, since compilers may warn about a direct cast between unlike function
  // pointer types.
  auto proc = reinterpret_cast<HOOKPROC>(
      reinterpret_cast<void*>(GetProcAddress(hooks_dll(), name)));
  if (!proc) abort_case(std::string("the hooks' DLL has no ") + name);
  return proc;
}

// The caller owns the process and thread handles in the result. arguments go into the command line
// as they are, so names with spaces must come quoted.
PROCESS_INFORMATION launch_dovrel(const std::string& folder,
                                  const std::string& arguments, DWORD flags) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // A modifiable string, because CreateProcessW may write into its command line. The program's own
  // path is quoted in case it holds spaces.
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

dovrel start_dovrel(const std::string& folder, const std::string& arguments) {
  dovrel app;
  app.folder = folder;
  app.process = launch_dovrel(folder, arguments, 0);
  // The process exists before its window does, so its windows are searched by class name until the
  // main one turns up.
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

// The close is posted, so a program that doesn't end can't block the driver. If the wait runs out,
// exit_code is still STILL_ACTIVE and the result is -1. The handles stay open for stop_dovrel.
long close_dovrel(dovrel& app) {
  PostMessageA(app.main, WM_SYSCOMMAND, SC_CLOSE, 0);
  DWORD exit_code = STILL_ACTIVE;
  if (WaitForSingleObject(app.process.hProcess, WAIT_MS) == WAIT_OBJECT_0)
    GetExitCodeProcess(app.process.hProcess, &exit_code);
  return exit_code == STILL_ACTIVE ? -1 : static_cast<long>(exit_code);
}

// Can be called again, or on a value that never started: the hook and the process are cleared once
// released, and a null process ends it early.
void stop_dovrel(dovrel& app) {
  if (app.drop_hook) UnhookWindowsHookEx(app.drop_hook);
  app.drop_hook = nullptr;
  if (!app.process.hProcess) return;
  // A wait of 0 only asks whether the process still runs. TerminateProcess returns before the
  // process is gone, so the second wait lets it go, with the files it holds, before the caller
  // continues.
  if (WaitForSingleObject(app.process.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(app.process.hProcess, 1);
    WaitForSingleObject(app.process.hProcess, WAIT_MS);
  }
  CloseHandle(app.process.hThread);
  CloseHandle(app.process.hProcess);
  app.process = {};
}

HWND button(const dovrel& app, int id) { return GetDlgItem(app.main, id); }

// A click sent rather than posted would return only when the button's handler does, which for a
// handler showing a box means after the box is answered.
void press(const dovrel& app, int id) {
  PostMessageA(button(app, id), BM_CLICK, 0, 0);
}

// True means the handler has returned, so it isn't sitting in a modal box. A timeout or a failed
// send gives false.
bool press_and_wait(const dovrel& app, int id) {
  DWORD_PTR result;
  return SendMessageTimeoutA(button(app, id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG,
                             SEND_MS, &result) != 0;
}

// Message boxes and file pickers share the system's dialog class "#32770"; the file name control
// tells them apart.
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

// A snapshot taken while the box is open: the strings stay usable after it closes, the window
// handle doesn't. Labels lose the '&' that marks their shortcut key, so "&Yes" and "&No" become
// "Yes|No".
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

// Waits for exactly one box, and for its text: the window may be found before its text is set, and
// with two open it would be unclear which was meant.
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

// Waits until the window is gone, so that a following wait_for_box or wait_for_picker can't find
// this one again.
void press_to_close(HWND dialog, int button_id, const std::string& what) {
  PostMessageA(GetDlgItem(dialog, button_id), BM_CLICK, 0, 0);
  if (!wait_until([&] { return !IsWindow(dialog); }))
    abort_case(what + " did not close");
}

void answer_box(const shown_box& box, int button_id) {
  press_to_close(box.window, button_id, "the box " + in_quotes(box.text));
}

// SendInput types into whichever window is in front, so the key is sent only once this one is.
void key_to(HWND window, WORD key, const std::string& what) {
  SetForegroundWindow(window);
  if (!wait_until([&] { return GetForegroundWindow() == window; }))
    abort_case(what + " did not come to the front");
  INPUT keys[2] = {};
  for (INPUT& input : keys) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
  }
  // The second entry releases the key; without it the key would stay down for whatever is typed
  // next.
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
}

// For keys that close the box; any other leaves it open and aborts the case.
void answer_with_key(const shown_box& box, WORD key) {
  key_to(box.window, key, "the box " + in_quotes(box.text));
  if (!wait_until([&] { return !IsWindow(box.window); }))
    abort_case("a key did not answer the box " + in_quotes(box.text));
}

void answer_with_enter(const shown_box& box) {
  answer_with_key(box, VK_RETURN);
}

std::vector<std::string> picker_filters(HWND picker) {
  std::vector<std::string> filters;
  HWND combo = GetDlgItem(picker, PICKER_FILTER_ID);
  // A negative answer makes the loop below run no times, so the list comes back empty.
  LRESULT count = send(combo, CB_GETCOUNT, 0, 0, true);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = send(combo, CB_GETLBTEXTLEN, i, 0, true);
    if (length < 0) break;
    // The length leaves out the closing null, which the message writes too: one more character is
    // reserved, then cut off again.
    std::wstring text(length + 1, L'\0');
    send(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]), true);
    text.resize(length);
    filters.push_back(wide_to_utf8(text));
  }
  return filters;
}

// -1 means there is no list, which keeps it apart from a list with 0 files.
long picker_file_count(HWND picker) {
  HWND list = child_of_class(picker, "SysListView32", PICKER_FILE_LIST_ID);
  return list ? static_cast<long>(send(list, LVM_GETITEMCOUNT, 0, 0)) : -1;
}

// Takes a picker only when it is the one open, then finds its edit by class as well as id, since
// the name must be put into the edit itself.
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

// Without a backslash find_last_of gives npos, and npos + 1 is 0, so the whole string comes back.
std::string last_part(const std::string& path) {
  return path.substr(path.find_last_of('\\') + 1);
}

// WM_SETTEXT replaces all the text in the edit, so a name typed earlier needs no clearing. The
// system carries the string across to the other process.
void type_name(const open_picker& picker, const std::string& name) {
  std::wstring wide = utf8_to_wide(name);
  send(picker.file_name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
       true);
}

// For names that may leave the picker open, a missing file or a folder, where pick would abort
// while waiting for it to close.
void press_open(const open_picker& picker, const std::string& name) {
  type_name(picker, name);
  PostMessageA(GetDlgItem(picker.window, IDOK), BM_CLICK, 0, 0);
}

// A folder's name makes the picker go into it instead of closing; the move is over when the folder
// control shows the last part of the path.
void browse_to(const open_picker& picker, const std::string& folder) {
  press_open(picker, folder);
  if (!wait_until([&] { return folder_shown(picker) == last_part(folder); }))
    abort_case("the picker did not open the folder typed into it");
}

// The name must be one the picker accepts, since close_picker aborts the case if it stays open.
void pick(const open_picker& picker, const std::string& name) {
  type_name(picker, name);
  close_picker(picker, IDOK);
}

void choose_file(const dovrel& app, int id, const std::string& name) {
  pick(open_load_picker(app, id), name);
}

void choose_files(const dovrel& app, const std::string& rom,
                  const std::string& patch) {
  choose_file(app, ID_LOAD_ROM, rom);
  choose_file(app, ID_LOAD_PATCH, patch);
}

// Width and height are scaled by themselves and added to the scaled corner, which can differ from
// scaling the far edge. At 144 DPI, left 145 becomes 218 and the width 205 becomes 308, so 350
// ends at 526, where scaling it directly gives 525.
RECT scaled_rect(const RECT& at_96, int dpi) {
  return {
      MulDiv(at_96.left, dpi, 96), MulDiv(at_96.top, dpi, 96),
      MulDiv(at_96.left, dpi, 96) + MulDiv(at_96.right - at_96.left, dpi, 96),
      MulDiv(at_96.top, dpi, 96) + MulDiv(at_96.bottom - at_96.top, dpi, 96)};
}

// Has the window paint itself into a bitmap of its size and compares that with the screen at its
// place. Anything covering the window, or a paint not yet on the screen, gives false, so callers
// poll it.
bool on_screen_as_painted(HWND window) {
  RECT area;
  GetWindowRect(window, &area);
  const int width = area.right - area.left, height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  // The negative height makes the bitmap's first row the top one.
  info.bmiHeader = {
      sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const bool printed = PrintWindow(window, memory, 0);
  // GDI may hold drawing calls back; they must be carried out before the bits are read directly.
  GdiFlush();
  const auto* painted = static_cast<const uint32_t*>(bits);
  const screen_image shown = capture_screen(area);
  const bool same =
      printed && std::equal(shown.pixels.begin(), shown.pixels.end(), painted,
                            [](uint32_t a, uint32_t b) {
                              // The top byte of a 32-bit pixel holds no colour here, so only the
                              // other three bytes are compared.
                              return ((a ^ b) & 0xFFFFFF) == 0;
                            });
  // A bitmap can't be deleted while selected into a DC, so the old one goes back first. painted
  // points into the bitmap's memory, which is why the comparison comes before this.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return same;
}

// The caller destroys the window, and must keep font alive until then, because the buttons use the
// font without owning it. The window class is registered once and serves later calls.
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
    // The default button is drawn with a border of its own, so the style is copied from Dovrel's
    // button; otherwise the pixels would differ for a reason other than the font.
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

HWND status_line(const dovrel& app, int id) { return GetDlgItem(app.main, id); }

// GetFocus only sees the caller's own thread, so Dovrel's thread is asked about by its id. A null
// result means that it has no focus, or that the question failed.
HWND focus_of(const dovrel& app) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(app.process.dwThreadId, &info) ? info.hwndFocus
                                                         : nullptr;
}

// MulDiv rounds: 15 at 96 DPI is 23 at 144 (from 22.5) and 30 at 192. The caller deletes the font.
HFONT make_control_font(int dpi) {
  return CreateFontA(MulDiv(15, dpi, 96), 0, 0, 0, 500, FALSE, FALSE, FALSE, 0,
                     0, 0, 0, 0, "Arial");
}

long files_in_folder(const dovrel& app) { return files_in(app.folder); }

status_shown status_of(const dovrel& app) {
  return {window_text(status_line(app, ID_STATUS_ROM)),
          window_text(status_line(app, ID_STATUS_PATCH)),
          window_text(status_line(app, ID_STATUS_NOTE))};
}

std::string shown(const status_shown& lines) {
  return in_quotes(lines.rom) + " / " + in_quotes(lines.patch) + " / " +
         in_quotes(lines.note);
}

// The system doesn't translate the pointers in this message between processes, so both the tool's
// description and the text buffer have to lie in Dovrel's memory: TOOLINFOW first, the text right
// after it. A missing tooltip or answer gives a text in angle brackets, which no Windows file name
// can contain.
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
  // The window and id together name the tool, which here is the status line's own handle.
  tool.hwnd = app.main;
  tool.uId = reinterpret_cast<UINT_PTR>(status_line(app, line_id));
  tool.lpszText = reinterpret_cast<wchar_t*>(memory.at(sizeof tool));
  const wchar_t nothing = L'\0';
  memory.put(&tool, sizeof tool);
  // Starts the buffer as an empty string, so if the tooltip writes nothing, the result is empty
  // rather than leftover memory.
  memory.put(&nothing, sizeof nothing, sizeof tool);
  if (send(tooltip, TTM_GETTEXTW, CHARACTERS, memory.at(), true) < 0)
    return "<no answer>";
  std::wstring text(CHARACTERS, L'\0');
  memory.get(&text[0], CHARACTERS * sizeof(wchar_t), sizeof tool);
  text.resize(wcslen(text.c_str()));
  return wide_to_utf8(text);
}

// Puts the names in a shared block, then asks the hook in Dovrel's process to make the drop from
// them. Clearing the block's first character is the sign that they were taken. So paths must not
// be empty, or the block would look taken from the start, and the list has to fit in
// DROP_NAMES_SIZE bytes.
void drop_files(dovrel& app, const std::vector<std::string>& paths) {
  static HANDLE names =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         DROP_NAMES_SIZE, DROP_NAMES);
  auto* block = static_cast<wchar_t*>(
      names ? MapViewOfFile(names, FILE_MAP_WRITE, 0, 0, DROP_NAMES_SIZE)
            : nullptr);
  if (!block) abort_case("no block for the dropped names");
  // Each name ends in a null and one more closes the list: "A" and "B" become "A\0B\0\0".
  std::wstring list;
  for (const std::string& path : paths) list += utf8_to_wide(path) + L'\0';
  list += L'\0';
  std::memcpy(block, list.data(), list.size() * sizeof(wchar_t));
  // One hook serves all drops on this process; it is kept in app so that stop_dovrel can remove
  // it.
  if (!app.drop_hook)
    app.drop_hook = SetWindowsHookExW(WH_GETMESSAGE, hook_proc("drop_hook"),
                                      hooks_dll(), app.process.dwThreadId);
  // Posted, not sent: a WH_GETMESSAGE hook sees only messages taken from the thread's queue. The
  // names and the hook must both be in place by now.
  PostMessageW(app.main, RegisterWindowMessageW(DROP_REQUEST), 0, 0);
  bool taken = wait_until([&] { return block[0] == L'\0'; });
  // Unmapped before the abort, so the view is released whether or not the drop was taken.
  UnmapViewOfFile(block);
  if (!taken) abort_case("the drop was not made in Dovrel's process");
}

// Shift goes down before the key and up after it, so it applies to the key and isn't left held.
// All go in one SendInput call, which keeps other input from coming between them.
void type_key(const dovrel& app, WORD key, bool shift) {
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

// An id outside BUTTONS, such as a status line's, is named by its number.
std::string label_of(int id) {
  for (const button_layout& b : BUTTONS)
    if (b.id == id) return in_quotes(wide_to_utf8(b.text));
  return "control " + std::to_string(id);
}

// A focus that doesn't arrive is recorded as a failure with what had the focus and what was in
// front, and the case goes on; the result lets the caller skip steps that depend on it.
bool focus_moves_to(const dovrel& app, int id, const std::string& after) {
  if (wait_until([&] { return focus_of(app) == button(app, id); })) return true;
  HWND focus = focus_of(app), front = GetForegroundWindow();
  fail(label_of(id) + " has the focus after " + after + " (the focus: " +
       (focus ? class_name(focus) + " " + in_quotes(window_text(focus))
              : std::string("none")) +
       "; in front: " +
       (front ? class_name(front) + " " + in_quotes(window_text(front))
              : std::string("none")) +
       ")");
  return false;
}

// Read from the button's present style, which changes as the default role moves with the focus, so
// the answer holds only for the moment of the call.
bool is_default_button(HWND button) {
  return (GetWindowLongW(button, GWL_STYLE) & BS_DEFPUSHBUTTON) != 0;
}
