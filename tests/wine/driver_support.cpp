/*
 * Gives the Wine driver's cases their checks, bounded waits, window reads, screen pictures and
 * file access. Checks record a GoogleTest failure and return, while abort_case throws and so
 * unwinds the case. The window reads collect handles by enumeration and then question each window
 * through messages with a time limit, so a program that has stopped answering delays a case but
 * doesn't hang it. Pictures go from the screen into a top-down pixel array that can be written out
 * as a BMP. The file helpers, save_bmp apart, pass their UTF-8 paths through system_path.
 */
#include "tests/wine/driver_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "shell/win32_text.h"

// ---------------------------------------------------------------- reporting

void fail(const std::string& why) { ADD_FAILURE() << why; }

// The result comes back so that a caller can skip steps that depend on it; the case itself goes
// on.
bool check(bool ok, const std::string& what) {
  if (!ok) fail(what);
  return ok;
}

std::string in_quotes(const std::string& text) {
  std::string out = "\"";
  // Only the line feed is escaped; quotes and carriage returns go through as they are.
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "\"";
}

bool check_equal(const std::string& got, const std::string& want,
                 const std::string& what) {
  return check(got == want,
               what + ": got " + in_quotes(got) + ", want " + in_quotes(want));
}

bool check_equal(long got, long want, const std::string& what) {
  return check(got == want, what + ": got " + std::to_string(got) + ", want " +
                                std::to_string(want));
}

// The throw unwinds the case's locals, so a remote_memory on the way frees its block.
[[noreturn]] void abort_case(const std::string& why) {
  throw case_aborted(why);
}

// ------------------------------------------------------------------ waiting

bool wait_until(const std::function<bool()>& condition, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    // Messages are handled before the condition is tested, so the driver's own windows have caught
    // up by then.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (condition()) return true;
    // The condition is tested before the clock, so it gets at least one try even with a timeout of
    // 0. Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(20);
  }
}

void pause_for(DWORD ms) {
  // A condition that never holds makes the wait run its full time; its false result means nothing
  // here.
  wait_until([] { return false; }, ms);
}

// ------------------------------------------------------------- window reads

LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
             bool wide) {
  DWORD_PTR result = 0;
  LRESULT answered =
      wide ? SendMessageTimeoutW(window, message, wparam, lparam,
                                 SMTO_ABORTIFHUNG, SEND_MS, &result)
           : SendMessageTimeoutA(window, message, wparam, lparam,
                                 SMTO_ABORTIFHUNG, SEND_MS, &result);
  // The call returns 0 on a timeout or failure, and the receiver's own answer is in result. A
  // receiver that really answers -1 looks the same as no answer.
  return answered ? static_cast<LRESULT>(result) : -1;
}

std::string window_text(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG,
                           SEND_MS, &length))
    return "<no answer>";
  // The extra place is for the terminator, which WM_GETTEXT counts in the buffer size but not in
  // the number copied: a text of 5 needs 6 and is cut back to 5 below. If the second message gets
  // no answer, copied stays 0 and the text is empty.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(),
                      reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG,
                      SEND_MS, &copied);
  text.resize(copied);
  return wide_to_utf8(text);
}

std::string class_name(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

static BOOL CALLBACK collect_window(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  // TRUE keeps the enumeration going; FALSE would end it at the first window.
  return TRUE;
}

std::vector<HWND> children_of(HWND parent) {
  std::vector<HWND> found;
  // This walks grandchildren and deeper too, so child_of_class also finds controls nested in other
  // controls.
  EnumChildWindows(parent, collect_window, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND child_of_class(HWND parent, const char* wanted_class, int id) {
  for (HWND child : children_of(parent))
    if (class_name(child) == wanted_class && GetDlgCtrlID(child) == id)
      return child;
  return nullptr;
}

std::vector<HWND> windows_of(DWORD process_id) {
  std::vector<HWND> all, found;
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&all));
  for (HWND window : all) {
    DWORD owner_process = 0;
    GetWindowThreadProcessId(window, &owner_process);
    if (owner_process == process_id && IsWindowVisible(window))
      found.push_back(window);
  }
  return found;
}

std::vector<HWND> all_windows_of(DWORD process_id) {
  std::vector<HWND> all, found;
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&all));
  for (HWND window : all) {
    DWORD owner_process = 0;
    GetWindowThreadProcessId(window, &owner_process);
    if (owner_process == process_id) found.push_back(window);
  }
  return found;
}

remote_memory::remote_memory(HANDLE process, size_t size)
    : process(process),
      address(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE,
                             PAGE_READWRITE)),
      size(size) {
  // Throwing from the constructor means the destructor won't run, and there is nothing to free
  // yet.
  if (!address) abort_case("no memory in Dovrel's process");
}

remote_memory::~remote_memory() {
  // MEM_RELEASE takes a size of 0 and frees the whole block. The process handle is only borrowed:
  // it must stay open until here, and the caller closes it.
  VirtualFreeEx(process, address, 0, MEM_RELEASE);
}

bool remote_memory::put(const void* data, size_t length, size_t at) {
  SIZE_T written = 0;
  // With a size of 64, 16 bytes fit at offset 48 but not at 49. A partial copy counts as failure.
  return at + length <= size &&
         WriteProcessMemory(process, static_cast<char*>(address) + at, data,
                            length, &written) &&
         written == length;
}

bool remote_memory::get(void* data, size_t length, size_t at) const {
  SIZE_T read = 0;
  return at + length <= size &&
         ReadProcessMemory(process, static_cast<char*>(address) + at, data,
                           length, &read) &&
         read == length;
}

RECT rect_in_client(HWND window, HWND parent) {
  RECT rect;
  GetWindowRect(window, &rect);
  // The RECT is passed as two points, its top left and bottom right. With the parent's client area
  // starting at 100,50, a window from 110,80 to 160,100 becomes 10,30 to 60,50.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::string describe_windows(DWORD process_id) {
  std::string out;
  for (HWND window : windows_of(process_id)) {
    RECT r;
    GetWindowRect(window, &r);
    char line[160];
    std::snprintf(line, sizeof line, "  window %s at %ld,%ld %ldx%ld, %s: ",
                  class_name(window).c_str(), r.left, r.top, r.right - r.left,
                  r.bottom - r.top,
                  IsWindowEnabled(window) ? "enabled" : "disabled");
    // The title is joined on outside the fixed buffer, so a long one isn't cut off.
    out += line + in_quotes(window_text(window)) + "\n";
    for (HWND child : children_of(window)) {
      if (!IsWindowVisible(child)) continue;
      std::string text = window_text(child);
      if (text.empty()) continue;
      out += "    " + class_name(child) + " " +
             std::to_string(GetDlgCtrlID(child)) + ": " + in_quotes(text) +
             "\n";
    }
  }
  return out.empty() ? "  (no windows)\n" : out;
}

// ------------------------------------------------------------------- pixels

screen_image capture_screen(const RECT& area) {
  screen_image image;
  image.width = area.right - area.left;
  image.height = area.bottom - area.top;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made to match the screen, not the memory DC, which starts with a monochrome bitmap and would
  // give a black and white one.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, image.width, image.height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, image.width, image.height, screen, area.left, area.top,
         SRCCOPY);
  // GetDIBits needs the bitmap selected out of any DC, so this comes before the read.
  SelectObject(memory, old);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  // A negative height asks for the top row first. At 32 bits a row needs no padding, so pixel x,y
  // is at y * width + x.
  info.bmiHeader.biHeight = -image.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  GetDIBits(memory, bitmap, 0, image.height, image.pixels.data(), &info,
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return image;
}

screen_image capture_window(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  // The copy is of the screen, so whatever lies over the window is in the picture.
  return capture_screen(rect);
}

void save_bmp(const screen_image& image, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // A picture that can't be written is passed over and doesn't change the case's result.
  if (!file) return;
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = image.width;
  info.biHeight = -image.height;
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  DWORD pixel_bytes = static_cast<DWORD>(image.pixels.size() * 4);
  BITMAPFILEHEADER header = {};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof header + sizeof info;
  // The headers take 14 + 40 = 54 bytes, so a 10 by 10 picture makes a file of 454.
  header.bfSize = header.bfOffBits + pixel_bytes;
  std::fwrite(&header, sizeof header, 1, file);
  std::fwrite(&info, sizeof info, 1, file);
  std::fwrite(image.pixels.data(), 1, pixel_bytes, file);
  std::fclose(file);
}

// -------------------------------------------------------------------- files

std::wstring system_path(const std::string& path) {
  const std::wstring wide = utf8_to_wide(path);
  // Past a folder's limit (MAX_PATH less a name of 8.3) the wide calls take
  // a full path only in its "\\?\" form.
  if (wide.size() < MAX_PATH - 12 || wide.compare(0, 4, L"\\\\?\\") == 0)
    return wide;
  // The prefix turns off the system's tidying of paths, so "/", "." and ".." no longer work as
  // usual. A path of 247 wide characters stays as it is; one of 248 gets the prefix.
  return L"\\\\?\\" + wide;
}

std::FILE* open_file(const std::string& path, const wchar_t* mode) {
  return _wfopen(system_path(path).c_str(), mode);
}

bool write_file(const std::string& path, const bytes& content) {
  std::FILE* file = open_file(path, L"wb");
  if (!file) return false;
  bool ok =
      std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // Closing flushes the buffered bytes, so a full disk may show only here. fclose stands first so
  // that the file is closed even after a short write.
  return std::fclose(file) == 0 && ok;
}

// An empty file and an unreadable one both give no bytes; file_exists can tell a missing one
// apart.
bytes read_file(const std::string& path) {
  bytes content;
  std::FILE* file = open_file(path, L"rb");
  if (!file) return content;
  unsigned char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0)
    content.insert(content.end(), block, block + got);
  std::fclose(file);
  return content;
}

bool file_exists(const std::string& path) {
  // Folders count as existing too.
  return GetFileAttributesW(system_path(path).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

bool make_folder(const std::string& path) {
  // Makes one level only, and is false when the folder is already there.
  return CreateDirectoryW(system_path(path).c_str(), nullptr) != 0;
}

long files_in(const std::string& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(system_path(folder + "\\*").c_str(), &found);
  long names = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // The entries "." and ".." are folders, so this test drops them as well. A folder that can't
      // be searched gives 0, like an empty one.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++names;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return names;
}
