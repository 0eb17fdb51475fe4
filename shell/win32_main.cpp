// The Windows program's face: the entry point, the main window with its four
// buttons, the two file pickers and the help box. Everything a click sets in
// motion beyond choosing a file is the patch command's work.
#include <windows.h>
// After windows.h, which they build on.
#include <commdlg.h>
#include <direct.h>

#include <cstddef>
#include <string>

#include "../command/messages.h"
#include "../command/patch_command.h"
#include "../command/selections.h"

namespace {

enum control_id : int {
  ID_LOAD_ROM = 1,
  ID_LOAD_PATCH = 2,
  ID_PATCH = 3,
  ID_HELP = 4,
};

struct button_layout {
  int id;
  const char* text;
  int x, y, width, height;
};

constexpr button_layout BUTTONS[] = {
    {ID_LOAD_ROM, "Load EB ROM", 15, 15, 100, 25},
    {ID_LOAD_PATCH, "Load IPS Patch", 120, 15, 100, 25},
    {ID_PATCH, "Patch the ROM", 15, 45, 205, 25},
    {ID_HELP, "Help?", 66, 75, 102, 25},
};

// A fixed-size window that can be minimised but not maximised or resized.
constexpr DWORD MAIN_WINDOW_STYLE =
    WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
static_assert(MAIN_WINDOW_STYLE == 0x10CA0000, "main window style");
constexpr int MAIN_WINDOW_WIDTH = 240;
constexpr int MAIN_WINDOW_HEIGHT = 135;
constexpr WORD ICON_RESOURCE_ID = 1337;

// The help calls the load buttons "Load ROM" and "Load IPS" for short.
constexpr const char* HELP_TEXT =
    "To patch your EarthBound ROM,\n"
    " - click the 'Load ROM' button and select your EarthBound ROM\n"
    " - click the 'Load IPS' button and select the hack you'd like to apply "
    "to the game\n"
    " - click 'Patch the ROM' and wait; it may take a moment.\n"
    "\n"
    "You will also be asked if you wish to make a backup,\n"
    "and if something goes wrong, it will report the error to you.\n"
    "\n"
    " - Valdrin";

// What differs between the two load buttons' pickers. Filters are pairs of
// NUL-terminated strings; the literal's own NUL ends the list.
struct picker_kind {
  const char* filter;
  const char* default_extension;
  std::string* selection;
};

const picker_kind ROM_PICKER{"SNES ROMs (*.smc)\0*.smc\0All Files (*.*)\0*.*\0",
                             "smc", &rom_path};
const picker_kind PATCH_PICKER{
    "IPS patches (*.ips)\0*.ips\0All Files (*.*)\0*.*\0", "ips", &patch_path};

// The OPENFILENAMEA layout without the Windows 2000 fields, which every
// version of the common dialogs accepts.
constexpr DWORD PICKER_STRUCT_SIZE =
    offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
static_assert(PICKER_STRUCT_SIZE == 76, "picker structure size");
constexpr DWORD PICKER_FLAGS =
    OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
static_assert(PICKER_FLAGS == 0x81004, "picker flags");

// Lets the user choose a file; a cancelled or failed picker clears the
// selection, so a stale choice never survives a second look.
void choose_file(HWND window, const picker_kind& kind) {
  char file_name[MAX_PATH] = {};  // empty: no name is proposed
  // The folder the process is in right now: where the last picker left it.
  char start_folder[MAX_PATH] = {};
  _getcwd(start_folder, MAX_PATH);

  OPENFILENAMEA request = {};
  request.lStructSize = PICKER_STRUCT_SIZE;
  request.hwndOwner = window;  // disables the main window while it is open
  request.lpstrFilter = kind.filter;
  request.lpstrFile = file_name;
  request.nMaxFile = MAX_PATH;
  request.lpstrInitialDir = start_folder;
  request.lpstrDefExt = kind.default_extension;
  request.Flags = PICKER_FLAGS;
  if (GetOpenFileNameA(&request))
    *kind.selection = file_name;
  else
    kind.selection->clear();
}

void show_help() { MessageBoxA(nullptr, HELP_TEXT, PROGRAM_NAME, MB_OK); }

// Makes the buttons and gives them their font, which is never released: the
// buttons use it for as long as the window, and so the program, lives.
LRESULT on_create(HWND window) {
  HFONT font = CreateFontA(15, 0, 0, 0, 500, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0,
                           "Arial");
  for (const button_layout& button : BUTTONS) {
    HWND control =
        CreateWindowExA(0, "button", button.text, WS_CHILD | WS_VISIBLE,
                        button.x, button.y, button.width, button.height, window,
                        reinterpret_cast<HMENU>(button.id), nullptr, nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  }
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
    case ID_PATCH: run_patch_command(); break;
    case ID_HELP: show_help(); break;
    default: break;
  }
  return 0;
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) {
  switch (message) {
    case WM_CREATE: return on_create(window);
    case WM_CLOSE: return on_close(window);
    case WM_DESTROY: return on_destroy();
    case WM_COMMAND: return on_command(window, wparam);
    default: return DefWindowProcA(window, message, wparam, lparam);
  }
}

bool register_window_class(HINSTANCE instance) {
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_DBLCLKS;
  window_class.lpfnWndProc = main_window_proc;
  window_class.hInstance = instance;
  window_class.hIcon =
      LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(ICON_RESOURCE_ID));
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  window_class.lpszClassName = PROGRAM_NAME;
  return RegisterClassExA(&window_class) != 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_command) {
  app_instance = instance;  // the closing sound is played from this module
  if (!register_window_class(instance)) return 0;

  HWND window =
      CreateWindowExA(0, PROGRAM_NAME, PROGRAM_NAME, MAIN_WINDOW_STYLE,
                      CW_USEDEFAULT, 0, MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT,
                      nullptr, nullptr, instance, nullptr);
  ShowWindow(window, show_command);
  UpdateWindow(window);

  MSG message = {};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);  // 0, from on_destroy
}
