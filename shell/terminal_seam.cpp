// The terminal's stand-ins for the message box and the closing sound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "command/messages.h"
#include "command/user_seam.h"
#include "shell/terminal_front_end.h"

terminal_options terminal_run;

namespace {

// BOX_DEFBUTTON1..3 as the index of the button.
constexpr unsigned DEFAULT_BUTTON_SHIFT = 8;

bool is_problem(unsigned flags) {
  unsigned icon = flags & BOX_ICON_MASK;
  return icon == BOX_ICON_ERROR || icon == BOX_ICON_EXCLAMATION;
}

// A question's buttons in the box's order, each with the letter that
// answers it.
struct button {
  char letter;
  const char* word;
  int answer;
};
constexpr button YES{'y', "yes", BOX_ANSWER_YES};
constexpr button NO{'n', "no", BOX_ANSWER_NO};
constexpr button CANCEL{'c', "cancel", BOX_ANSWER_CANCEL};

struct question_buttons {
  button buttons[3];
  int count;
  int default_index;  // Enter
};

question_buttons buttons_of(unsigned flags) {
  question_buttons q{{YES, NO, CANCEL}, 2, 0};
  if ((flags & BOX_TYPE_MASK) == BOX_YESNOCANCEL) q.count = 3;
  // As in a box, a default past the last button is the first.
  int wanted =
      static_cast<int>((flags & BOX_DEFBUTTON_MASK) >> DEFAULT_BUTTON_SHIFT);
  q.default_index = wanted < q.count ? wanted : 0;
  return q;
}

// "[y/N/c] ": the default in capitals.
std::string prompt_of(const question_buttons& q) {
  std::string prompt = "[";
  for (int i = 0; i < q.count; ++i) {
    if (i > 0) prompt += '/';
    char letter = q.buttons[i].letter;
    prompt +=
        i == q.default_index ? static_cast<char>(letter - 'a' + 'A') : letter;
  }
  return prompt + "] ";
}

// The button a typed word names: its letter in either case, or its word;
// an empty line is the default. Null for anything else.
const button* button_named(const question_buttons& q, const std::string& word) {
  if (word.empty()) return &q.buttons[q.default_index];
  for (int i = 0; i < q.count; ++i) {
    const button& b = q.buttons[i];
    if (word == b.word ||
        (word.size() == 1 &&
         (word[0] == b.letter || word[0] == b.letter - 'a' + 'A')))
      return &b;
  }
  return nullptr;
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

// Where a question is asked: on the terminal its answer is typed on, so that
// `dovrel ROM PATCH > log` asks where the user looks, not into the log. That
// is standard error when it is the same terminal, else the terminal opened
// by its name; standard error when neither works.
std::FILE* answering_terminal() {
  static std::FILE* terminal = nullptr;
  if (terminal) return terminal;
  struct stat in, err;
  if (isatty(STDERR_FILENO) && fstat(STDIN_FILENO, &in) == 0 &&
      fstat(STDERR_FILENO, &err) == 0 && in.st_rdev == err.st_rdev)
    return terminal = stderr;
  const char* name = ttyname(STDIN_FILENO);
  int fd = name ? open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd >= 0 && !(terminal = fdopen(fd, "w"))) close(fd);
  return terminal ? terminal : terminal = stderr;
}

// Asks on the terminal until a known answer comes. Without a terminal, and at
// the end of input, the answer is the one that changes least: no, or cancel
// where cancel is offered.
int ask(const std::string& shown, const question_buttons& q) {
  const button& least = q.count == 3 ? CANCEL : NO;
  if (!isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "%s\n(no terminal to answer on: %s)\n", shown.c_str(),
                 least.word);
    return least.answer;
  }
  std::FILE* out = answering_terminal();
  std::fprintf(out, "%s\n", shown.c_str());
  for (;;) {
    std::fputs(prompt_of(q).c_str(), out);
    std::fflush(out);
    std::string word;
    if (!read_line(word)) {
      std::fputs("\n", out);
      std::fflush(out);
      return least.answer;
    }
    if (const button* pressed = button_named(q, word)) return pressed->answer;
  }
}

// The option pair that answers a question: the box says which question it
// is, so that no option can ever answer another.
const answer_option* option_for(box_question question) {
  switch (question) {
    case box_question::backup: return &BACKUP_OPTION;
    case box_question::add_header: return &ADD_HEADER_OPTION;
    case box_question::remove_header: return &REMOVE_HEADER_OPTION;
    case box_question::none: break;
  }
  return nullptr;
}

// Answers a question as its option says (and says so), or asks it. A
// question never goes to standard output: its answer is not a result.
int answer_question(const std::string& shown, unsigned flags,
                    box_question question) {
  const answer_option* option = option_for(question);
  const answer given = option ? terminal_run.*option->field : answer::ask;
  switch (given) {
    case answer::yes:
      std::fprintf(stderr, "%s\n(%s: yes)\n", shown.c_str(), option->yes);
      std::fflush(stderr);
      return BOX_ANSWER_YES;
    case answer::no:
      std::fprintf(stderr, "%s\n(%s: no)\n", shown.c_str(), option->no);
      std::fflush(stderr);
      return BOX_ANSWER_NO;
    case answer::ask: break;
  }
  return ask(shown, buttons_of(flags));
}

}  // namespace

int show_box(const std::string& text, const std::string& caption,
             unsigned flags, box_question question) {
  std::string shown =
      printable_text(caption == PROGRAM_NAME ? text : caption + ": " + text,
                     {terminal_run.rom, terminal_run.patch});
  const unsigned type = flags & BOX_TYPE_MASK;
  if (type == BOX_YESNO || type == BOX_YESNOCANCEL)
    return answer_question(shown, flags, question);
  std::FILE* out = is_problem(flags) ? stderr : stdout;
  std::fprintf(out, "%s\n", shown.c_str());
  std::fflush(out);
  return BOX_ANSWER_OK;
}

void play_closing_sound() {}
