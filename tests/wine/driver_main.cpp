// Works Dovrel.exe under Wine the way a person would: it starts the program,
// finds its window, presses its buttons and keys, fills in the real file
// pickers, drops files on the window and reads and answers the real message
// boxes, then checks the files on disk. A GoogleTest program:
//
//   dovrel_wine_driver <path to Dovrel.exe> [folder for failure screenshots]
//                      [GoogleTest's options: --gtest_filter=...]
//
// The cases under UnderFileSizeLimit need the caller's set-up (a file size
// limit) and run only when a filter names them. The hooks' DLL
// (dovrel_hooks.dll) must be beside the driver. Each case starts a fresh
// Dovrel.exe in a folder of its own. Every wait is bounded; a case that
// fails prints what was on screen and, given a folder, saves a screenshot
// there. A filter that names no case fails.
#include <gtest/gtest.h>

#include "tests/wine/driver.h"

std::string screenshot_folder;

namespace {

std::string work_folder_for_cases() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // A folder of its own that no earlier run has left files in.
  for (int n = 1; n < 1000; ++n) {
    std::string folder = std::string(temp) + "dovrel-wine-" + std::to_string(n);
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
  }
  return {};
}

std::string full_path(const char* path) {
  char full[MAX_PATH] = {};
  GetFullPathNameA(path, MAX_PATH, full, nullptr);
  return full;
}

// What was on screen, and one picture per window: Wine's screen as a whole
// reads back blank, but each window's area reads back as drawn.
void report_screen(DWORD process_id) {
  std::printf("  on screen:\n%s", process_id
                                      ? describe_windows(process_id).c_str()
                                      : "  (Dovrel not running)\n");
  static int screenshot_count = 0;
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
  std::fflush(stdout);
}

}  // namespace

void dovrel_case::SetUp() {
  static int case_number = 0;
  const std::string folder =
      work_root + "\\case" + std::to_string(++case_number);
  make_folder(folder);
  app.folder = folder;
  if (starts_dovrel()) app = start_dovrel(folder);
}

void dovrel_case::TearDown() {
  if (!HasFailure() && app.process.hProcess && !dialogs_of(app, false).empty())
    ADD_FAILURE() << "a box was left open at the end";
  if (HasFailure()) report_screen(app.process.dwProcessId);
  stop_dovrel(app);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr,
                 "usage: %s Dovrel.exe [screenshot folder] "
                 "[--gtest_filter=...]\n",
                 argv[0]);
    return 2;
  }
  // The file size limit's cases only when named.
  if (::testing::GTEST_FLAG(filter) == "*")
    ::testing::GTEST_FLAG(filter) = "*-UnderFileSizeLimit.*";
  // Dovrel is DPI-aware; so is the driver, or the system would show it
  // Dovrel's places and sizes scaled back to 96 DPI.
  SetProcessDPIAware();
  dovrel_exe = full_path(argv[1]);
  if (argc > 2) screenshot_folder = full_path(argv[2]);
  work_root = work_folder_for_cases();
  if (work_root.empty()) {
    std::fprintf(stderr, "no fresh folder for the cases\n");
    return 2;
  }
  const int failed = RUN_ALL_TESTS();
  // A filter that names no case is a mistake, not a pass.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::printf("no case matches the filter \"%s\"\n",
                ::testing::GTEST_FLAG(filter).c_str());
    return 1;
  }
  return failed;
}
