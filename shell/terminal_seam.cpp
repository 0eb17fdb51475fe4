// The terminal's stand-ins for the message box and the closing sound.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "command/messages.h"
#include "command/user_seam.h"
#include "terminal_front_end.h"

backup_answer terminal_backup_answer = backup_answer::ask;
std::string terminal_last_box_text;

namespace {

bool is_problem(unsigned flags) {
  unsigned icon = flags & 0xF0;
  return icon == BOX_ICON_ERROR || icon == BOX_ICON_EXCLAMATION;
}

// Asks on the terminal; anything but a yes, and the end of input, is a no.
bool ask_yes_no() {
  if (!isatty(STDIN_FILENO)) {
    std::fputs("(no terminal to answer on: no)\n", stdout);
    return false;
  }
  for (;;) {
    std::fputs("[y/n] ", stdout);
    std::fflush(stdout);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
      std::fputs("\n", stdout);
      return false;
    }
    if (answer == "y" || answer == "Y" || answer == "yes") return true;
    if (answer == "n" || answer == "N" || answer == "no") return false;
  }
}

bool answer_question() {
  switch (terminal_backup_answer) {
    case backup_answer::yes:
      std::fputs("(--backup: yes)\n", stdout);
      return true;
    case backup_answer::no:
      std::fputs("(--no-backup: no)\n", stdout);
      return false;
    case backup_answer::ask: break;
  }
  return ask_yes_no();
}

}  // namespace

int show_box(const std::string& text, const std::string& caption,
             unsigned flags) {
  terminal_last_box_text = text;
  std::FILE* out = is_problem(flags) ? stderr : stdout;
  std::string shown = caption == PROGRAM_NAME ? text : caption + ": " + text;
  std::fprintf(out, "%s\n", shown.c_str());
  std::fflush(out);
  if ((flags & 0x0F) != BOX_YESNO) return BOX_ANSWER_OK;
  return answer_question() ? BOX_ANSWER_YES : BOX_ANSWER_NO;
}

void play_closing_sound() {}
