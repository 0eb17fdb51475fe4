// The terminal's stand-ins for the message box and the closing sound.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "command/messages.h"
#include "command/user_seam.h"
#include "shell/terminal_front_end.h"

answer terminal_backup_answer = answer::ask;
answer terminal_header_answer = answer::ask;
std::string terminal_last_box_text;

namespace {

bool is_problem(unsigned flags) {
  unsigned icon = flags & BOX_ICON_MASK;
  return icon == BOX_ICON_ERROR || icon == BOX_ICON_EXCLAMATION;
}

bool is_one_of(const std::string& word, const char* one, const char* other,
               const char* third) {
  return word == one || word == other || word == third;
}

// One line of standard input, without its newline; false at the end of input
// before any character. Read through stdio rather than std::cin: the streams'
// start-up costs every run, and only a question ever reads a line.
bool read_line(std::string& line) {
  line.clear();
  for (int c; (c = std::getc(stdin)) != EOF;) {
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  return !line.empty();
}

// Asks on the terminal until a known answer comes. Without a terminal, and at
// the end of input, the answer is the one that changes least: no, or cancel
// where cancel is offered.
int ask(std::FILE* out, bool with_cancel) {
  const int fallback = with_cancel ? BOX_ANSWER_CANCEL : BOX_ANSWER_NO;
  if (!isatty(STDIN_FILENO)) {
    std::fprintf(out, "(no terminal to answer on: %s)\n",
                 with_cancel ? "cancel" : "no");
    return fallback;
  }
  for (;;) {
    std::fputs(with_cancel ? "[y/n/c] " : "[y/n] ", out);
    std::fflush(out);
    std::string word;
    if (!read_line(word)) {
      std::fputs("\n", out);
      return fallback;
    }
    if (is_one_of(word, "y", "Y", "yes")) return BOX_ANSWER_YES;
    if (is_one_of(word, "n", "N", "no")) return BOX_ANSWER_NO;
    if (with_cancel && is_one_of(word, "c", "C", "cancel"))
      return BOX_ANSWER_CANCEL;
  }
}

// Answers a question as its option says (and says so), or asks it.
int answer_question(std::FILE* out, answer given, const answer_option& option,
                    bool with_cancel) {
  switch (given) {
    case answer::yes:
      std::fprintf(out, "(%s: yes)\n", option.yes);
      return BOX_ANSWER_YES;
    case answer::no:
      std::fprintf(out, "(%s: no)\n", option.no);
      return BOX_ANSWER_NO;
    case answer::ask: break;
  }
  return ask(out, with_cancel);
}

}  // namespace

// The box type tells the two questions apart: Yes and No is the backup
// question, Yes, No and Cancel the header guard.
int show_box(const std::string& text, const std::string& caption,
             unsigned flags) {
  terminal_last_box_text = text;
  std::FILE* out = is_problem(flags) ? stderr : stdout;
  std::string shown = caption == PROGRAM_NAME ? text : caption + ": " + text;
  std::fprintf(out, "%s\n", shown.c_str());
  int pressed = BOX_ANSWER_OK;
  switch (flags & BOX_TYPE_MASK) {
    case BOX_YESNO:
      pressed =
          answer_question(out, terminal_backup_answer, BACKUP_OPTION, false);
      break;
    case BOX_YESNOCANCEL:
      pressed =
          answer_question(out, terminal_header_answer, HEADER_OPTION, true);
      break;
  }
  std::fflush(out);
  return pressed;
}

void play_closing_sound() {}
