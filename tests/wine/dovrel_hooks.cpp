// Hooks the Wine driver sets on Dovrel's thread, so that two things happen
// inside Dovrel's own process, as they would for a real user:
//
// - drop_hook: a drop of files. A drop handle is memory of the process that
//   receives it, so the driver can't make one; on the driver's request
//   (DROP_REQUEST, posted to Dovrel's window) this makes it here from the
//   names the driver put in a shared block, and posts WM_DROPFILES with it.
// - refuse_window_hook: the system refusing to make a window, as it does
//   when the desktop has no room left.
#include <windows.h>
// After windows.h, which it builds on.
#include <shlobj.h>

#include <cstring>

#include "tests/wine/dovrel_hooks.h"

extern "C" __declspec(dllexport) LRESULT CALLBACK
    drop_hook(int code, WPARAM removed, LPARAM lparam) {
  static const UINT request = RegisterWindowMessageW(DROP_REQUEST);
  auto* message = reinterpret_cast<MSG*>(lparam);
  if (code == HC_ACTION && removed == PM_REMOVE &&
      message->message == request) {
    message->message = WM_NULL;  // Dovrel never sees the request itself
    HANDLE names = OpenFileMappingW(FILE_MAP_WRITE, FALSE, DROP_NAMES);
    void* view =
        names ? MapViewOfFile(names, FILE_MAP_WRITE, 0, 0, DROP_NAMES_SIZE)
              : nullptr;
    if (view) {
      HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + DROP_NAMES_SIZE);
      auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
      drop->pFiles = sizeof(DROPFILES);
      drop->pt = {20, 20};
      drop->fWide = TRUE;
      std::memcpy(drop + 1, view, DROP_NAMES_SIZE);
      GlobalUnlock(block);
      PostMessageW(message->hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(block),
                   0);
      *static_cast<wchar_t*>(view) = L'\0';  // taken: the driver may go on
      UnmapViewOfFile(view);
    }
    if (names) CloseHandle(names);
  }
  return CallNextHookEx(nullptr, code, removed, lparam);
}

// Every top-level window of the thread is refused.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    refuse_window_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND &&
      reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs->hwndParent == nullptr)
    return 1;
  return CallNextHookEx(nullptr, code, wparam, lparam);
}
