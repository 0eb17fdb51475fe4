// The Wine driver's own means, apart from its cases: checks that collect
// failures per case, bounded waits, reading another process's windows and
// pixels, memory in another process for the messages that point into it,
// and files by UTF-8 path.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// ---------------------------------------------------------------- reporting

// Thrown when a case can't go on (a window never came); GoogleTest reports
// it as the case's failure.
struct case_aborted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure of the running case; it goes on.
void fail(const std::string& why);
bool check(bool ok, const std::string& what);  // returns ok
// text in quotes, its line breaks as \n, for one-line reports.
std::string in_quotes(const std::string& text);
bool check_equal(const std::string& got, const std::string& want,
                 const std::string& what);
bool check_equal(long got, long want, const std::string& what);
[[noreturn]] void abort_case(const std::string& why);

// ------------------------------------------------------------------ waiting

// Long enough for a slow CI machine, short enough that a hung Wine ends the
// case rather than the whole stage.
constexpr DWORD WAIT_MS = 20000;
// A button that does its work in a box blocks the sender until that box is
// closed; this long without an answer means a box opened.
constexpr DWORD SEND_MS = 5000;

// Polls until condition holds or timeout_ms pass, keeping the driver's own
// windows (the font reference) answering.
bool wait_until(const std::function<bool()>& condition,
                DWORD timeout_ms = WAIT_MS);
// Lets this long pass with the driver's own windows answering, for what
// can't be waited for: a repaint, or something that should not happen.
void pause_for(DWORD ms);

// ------------------------------------------------------------- window reads

// A message to another process's window, answered within SEND_MS, or -1.
// The W form hands Unicode controls' text across whole.
LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
             bool wide = false);
// In UTF-8, read through the W messages, which hand any script across.
std::string window_text(HWND window);
std::string class_name(HWND window);
std::vector<HWND> children_of(HWND parent);
HWND child_of_class(HWND parent, const char* wanted_class, int id);
// The visible top-level windows of a process, in z-order.
std::vector<HWND> windows_of(DWORD process_id);
// Its hidden ones too (a tooltip waits hidden until the mouse comes).
std::vector<HWND> all_windows_of(DWORD process_id);
RECT rect_in_client(HWND window, HWND parent);
// Everything visible that a process shows, for the failure report.
std::string describe_windows(DWORD process_id);

// Memory in another process: a message whose lparam points to a structure
// must point into the receiver's own memory.
struct remote_memory {
  HANDLE process;
  void* address;
  size_t size;
  remote_memory(HANDLE process, size_t size);
  ~remote_memory();
  remote_memory(const remote_memory&) = delete;
  remote_memory& operator=(const remote_memory&) = delete;
  bool put(const void* data, size_t length, size_t at = 0);
  bool get(void* data, size_t length, size_t at = 0) const;
  LPARAM at(size_t offset = 0) const {
    return reinterpret_cast<LPARAM>(static_cast<char*>(address) + offset);
  }
};

// ------------------------------------------------------------------- pixels

struct screen_image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // top row first
};
screen_image capture_screen(const RECT& area);
screen_image capture_window(HWND window);
void save_bmp(const screen_image& image, const std::string& path);

// -------------------------------------------------------------------- files

using bytes = std::vector<unsigned char>;

// Paths are UTF-8 here as in Dovrel, wide at the system's edge: in the
// "\\?\" form when longer than MAX_PATH allows.
std::wstring system_path(const std::string& path);
std::FILE* open_file(const std::string& path, const wchar_t* mode);
bool write_file(const std::string& path, const bytes& content);
bytes read_file(const std::string& path);  // empty when unreadable
bool file_exists(const std::string& path);
bool make_folder(const std::string& path);
// How many files a folder holds, not counting folders.
long files_in(const std::string& folder);
