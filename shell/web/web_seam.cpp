// The patch command's two platform operations on the web page, and the few
// entry points the page calls. A box is the page's modal dialog: the command
// waits for its answer through Asyncify, so it runs unchanged.
#include <emscripten.h>

#include <string>

#include "command/messages.h"
#include "command/patch_command.h"
#include "command/selections.h"
#include "command/user_seam.h"
#include "engine/rom_file.h"

namespace {

// How the last run ended, for the page's status line and its download.
enum web_outcome : int {
  WEB_PATCHED = 0,
  WEB_NOT_PATCHED = 1,
  WEB_ALREADY_PATCHED = 2,
  WEB_CANCELLED = 3,
};

patch_run_report last_report;

// The page's answer to one box: Module.showBox returns a promise of the
// button pressed, in MessageBox's values.
// clang-format off
EM_ASYNC_JS(int, ask_page, (const char* text, const char* caption,
                            unsigned flags), {
  return await Module.showBox(UTF8ToString(text), UTF8ToString(caption),
                              flags);
});

// Starts the closing sound and returns: the page does not wait for it, so
// the download is offered at once.
EM_JS(void, start_page_sound, (), {
  if (Module.playClosingSound) Module.playClosingSound();
});
// clang-format on

}  // namespace

// The original file on the user's disk is never changed (the page offers a
// patched copy), so the backup question has nothing to protect: its answer
// is No, and the page says the original stays as it was.
int show_box(const std::string& text, const std::string& caption,
             unsigned flags, box_question question) {
  if (question == box_question::backup) return BOX_ANSWER_NO;
  return ask_page(text.c_str(), caption.c_str(), flags);
}

void play_closing_sound() { start_page_sound(); }

extern "C" {

// Runs "Patch the ROM" on two files the page put in its file system and
// returns how it ended (a web_outcome).
EMSCRIPTEN_KEEPALIVE int dovrel_run(const char* rom, const char* patch) {
  rom_path = rom;
  patch_path = patch;
  last_report = run_patch_command();
  switch (last_report.outcome) {
    case patch_outcome::patched: return WEB_PATCHED;
    case patch_outcome::already_patched: return WEB_ALREADY_PATCHED;
    case patch_outcome::cancelled: return WEB_CANCELLED;
    case patch_outcome::not_patched: break;
  }
  return WEB_NOT_PATCHED;
}

// The choices as the run left them: a run that used them up cleared them.
EMSCRIPTEN_KEEPALIVE const char* dovrel_rom_choice() {
  return rom_path.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* dovrel_patch_choice() {
  return patch_path.c_str();
}

// How much of a chosen file the page needs to hand over: one byte past the
// larger limit, so that a file too large for its role is still refused as
// too large, without a video chosen by mistake filling the browser's memory.
EMSCRIPTEN_KEEPALIVE double dovrel_bytes_needed() {
  const uint64_t larger_limit =
      ROM_SIZE_LIMIT > PATCH_SIZE_LIMIT ? ROM_SIZE_LIMIT : PATCH_SIZE_LIMIT;
  return static_cast<double>(larger_limit + 1);
}

// The patched ROM's CRC32 (without a copier header) after a success.
EMSCRIPTEN_KEEPALIVE unsigned dovrel_result_crc32() {
  return last_report.result_crc32;
}

}  // extern "C"
