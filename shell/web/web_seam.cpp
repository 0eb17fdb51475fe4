// The patch command's two platform operations on the web page, and the few
// entry points the page calls. A box is the page's modal dialog: the command
// waits for its answer through Asyncify, so it runs unchanged.
#include <emscripten.h>

#include <string>
#include <vector>

#include "command/dropped_files.h"
#include "command/messages.h"
#include "command/patch_command.h"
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
std::string run_rom, run_patch;  // the choices as the last run left them
std::vector<dropped_file> drop_being_sorted;
std::string sorted_drop;

// The names the page gets for a question's kind and icon.
const char* kind_name(question_kind kind) {
  switch (kind) {
    case question_kind::message: return "message";
    case question_kind::go_on: return "go_on";
    case question_kind::backup: return "backup";
    case question_kind::add_header: return "add_header";
    case question_kind::remove_header: return "remove_header";
  }
  return "message";
}

const char* icon_name(box_icon icon) {
  switch (icon) {
    case box_icon::none: return "none";
    case box_icon::error: return "error";
    case box_icon::warning: return "warning";
    case box_icon::question: return "question";
  }
  return "none";
}

// The page's answer to one box: Module.showBox gets the question's fields,
// its buttons as their labels in the order shown ("Yes|No|Cancel"), and
// returns a promise of the label of the button pressed (Escape's label when
// the box was closed); the module gets that button's place in the row.
// clang-format off
EM_ASYNC_JS(int, ask_page, (const char* kind, const char* text,
                              const char* caption, const char* icon,
                              const char* buttons, const char* default_button,
                              const char* escape_button), {
  const labels = UTF8ToString(buttons).split('|');
  const pressed = await Module.showBox({
    kind: UTF8ToString(kind),
    text: UTF8ToString(text),
    caption: UTF8ToString(caption),
    icon: UTF8ToString(icon),
    buttons: labels,
    defaultButton: UTF8ToString(default_button),
    escapeButton: UTF8ToString(escape_button),
  });
  return labels.indexOf(pressed);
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
box_answer ask_user(const question& q) {
  if (q.kind == question_kind::backup) return box_answer::no;
  const button_row row = buttons_of(q.buttons);
  std::string labels;
  for (int i = 0; i < row.count; ++i)
    labels += std::string(i > 0 ? "|" : "") + answer_label(row.answers[i]);
  const int pressed = ask_page(kind_name(q.kind), q.text.c_str(),
                               q.caption.c_str(), icon_name(q.icon),
                               labels.c_str(), answer_label(q.default_answer),
                               answer_label(escape_answer(q.buttons)));
  return pressed >= 0 && pressed < row.count ? row.answers[pressed]
                                             : escape_answer(q.buttons);
}

void play_closing_sound() { start_page_sound(); }

extern "C" {

// Runs "Patch the ROM" on two files the page put in its file system and
// returns how it ended (a web_outcome).
EMSCRIPTEN_KEEPALIVE int dovrel_run(const char* rom, const char* patch) {
  last_report = run_patch_command(rom, patch);
  run_rom = last_report.clear_choices ? "" : rom;
  run_patch = last_report.clear_choices ? "" : patch;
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
  return run_rom.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* dovrel_patch_choice() {
  return run_patch.c_str();
}

// A drop is sorted by the window's rule: the page adds each dropped item by
// its name, then asks which is the ROM, which the patch and which are left
// out. A path here is "<position>/<name>", so the answer names positions.
EMSCRIPTEN_KEEPALIVE void dovrel_drop_add(const char* name, int is_folder) {
  drop_being_sorted.push_back(
      {std::to_string(drop_being_sorted.size()) + "/" + name, is_folder != 0});
}

// The positions of the ROM and the patch (-1 for none), then of each item
// left out, separated by spaces. Starts the next drop afresh.
EMSCRIPTEN_KEEPALIVE const char* dovrel_drop_sort() {
  const dropped_choice choice = sort_dropped_files(drop_being_sorted);
  drop_being_sorted.clear();
  auto position = [](const std::string& path) {
    return path.empty() ? std::string("-1") : path.substr(0, path.find('/'));
  };
  sorted_drop = position(choice.rom) + " " + position(choice.patch);
  for (const std::string& path : choice.left_out)
    sorted_drop += " " + position(path);
  return sorted_drop.c_str();
}

// What the ROM at path is, for its status line: "clean, no header",
// "clean, with header" or "CRC32 1A2B3C4D"; "" when it can't be read.
EMSCRIPTEN_KEEPALIVE const char* dovrel_describe_rom(const char* path) {
  static std::string description;
  description = describe_rom_file(path);
  return description.c_str();
}

// The version the help names.
EMSCRIPTEN_KEEPALIVE const char* dovrel_version() { return DOVREL_VERSION; }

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
