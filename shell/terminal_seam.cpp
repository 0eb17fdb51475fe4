// The terminal's stand-ins for the message box and the closing sound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "command/messages.h"
#include "command/user_seam.h"
#include "shell/terminal_front_end.h"

terminal_options terminal_run;

namespace {

bool is_problem(box_icon icon) {
  return icon == box_icon::error || icon == box_icon::warning;
}

// A button as the terminal names it: its label in lower case ("cancel"),
// and the label's first letter.
std::string word_of(box_answer answer) {
  std::string word = answer_label(answer);
  for (char& c : word) c = static_cast<char>(std::tolower(c));
  return word;
}
char letter_of(box_answer answer) { return word_of(answer)[0]; }

// "[y/N/c] ": the buttons in the box's order, the default in capitals.
std::string prompt_of(const question& q) {
  const button_row row = buttons_of(q.buttons);
  std::string prompt = "[";
  for (int i = 0; i < row.count; ++i) {
    if (i > 0) prompt += '/';
    const char letter = letter_of(row.answers[i]);
    prompt += row.answers[i] == q.default_answer
                  ? static_cast<char>(std::toupper(letter))
                  : letter;
  }
  return prompt + "] ";
}

// The button a typed word names: its letter in either case, or its word;
// an empty line is the default. False for anything else.
bool button_named(const question& q, const std::string& word,
                  box_answer& pressed) {
  if (word.empty()) {
    pressed = q.default_answer;
    return true;
  }
  const button_row row = buttons_of(q.buttons);
  for (int i = 0; i < row.count; ++i) {
    const char letter = letter_of(row.answers[i]);
    if (word == word_of(row.answers[i]) ||
        (word.size() == 1 && std::tolower(word[0]) == letter)) {
      pressed = row.answers[i];
      return true;
    }
  }
  return false;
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

// Asks on the terminal until a known answer comes. At the end of input the
// answer is the one that changes least: the one Escape gives. Without a
// terminal it is that too, but No to the backup question, as scripts that
// give no option have always had it (the run patches without a backup).
box_answer ask(const std::string& shown, const question& q) {
  const box_answer least = escape_answer(q.buttons);
  if (!isatty(STDIN_FILENO)) {
    const box_answer taken =
        q.kind == question_kind::backup ? box_answer::no : least;
    std::fprintf(stderr, "%s\n(no terminal to answer on: %s)\n", shown.c_str(),
                 word_of(taken).c_str());
    return taken;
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
      return least;
    }
    box_answer pressed;
    if (button_named(q, word, pressed)) return pressed;
  }
}

// The option pair that answers a question: the question says which it is,
// so that no option can ever answer another.
const answer_option* option_for(question_kind kind) {
  switch (kind) {
    case question_kind::backup: return &BACKUP_OPTION;
    case question_kind::add_header: return &ADD_HEADER_OPTION;
    case question_kind::remove_header: return &REMOVE_HEADER_OPTION;
    case question_kind::message:
    case question_kind::go_on: break;
  }
  return nullptr;
}

// Answers a question as its option says (and says so), or asks it. A
// question never goes to standard output: its answer is not a result.
box_answer answer_question(const std::string& shown, const question& q) {
  const answer_option* option = option_for(q.kind);
  const answer given = option ? terminal_run.*option->field : answer::ask;
  switch (given) {
    case answer::yes:
      std::fprintf(stderr, "%s\n(%s: yes)\n", shown.c_str(), option->yes);
      std::fflush(stderr);
      return box_answer::yes;
    case answer::no:
      std::fprintf(stderr, "%s\n(%s: no)\n", shown.c_str(), option->no);
      std::fflush(stderr);
      return box_answer::no;
    case answer::ask: break;
  }
  return ask(shown, q);
}

}  // namespace

// A message is printed: what the run did to standard output, a problem to
// standard error. "This patch looks fine." with its warning (OK/Cancel in a
// window) is printed as such a message too: the command line has named the
// ROM already, and the backup question that follows is the way out.
box_answer ask_user(const question& q) {
  std::string shown = printable_text(
      q.caption == PROGRAM_NAME ? q.text : q.caption + ": " + q.text,
      {terminal_run.rom, terminal_run.patch});
  if (q.kind != question_kind::message && q.kind != question_kind::go_on)
    return answer_question(shown, q);
  std::FILE* out = is_problem(q.icon) ? stderr : stdout;
  std::fprintf(out, "%s\n", shown.c_str());
  std::fflush(out);
  return box_answer::ok;
}

int ask_terminal_choice(const std::string& text,
                        const std::vector<std::string>& choices) {
  std::string shown =
      printable_text(text, {terminal_run.rom, terminal_run.patch});
  for (size_t i = 0; i < choices.size(); ++i)
    shown += "\n  " + std::to_string(i + 1) + ") " + escaped_name(choices[i]);
  if (!isatty(STDIN_FILENO)) {
    std::fprintf(stderr,
                 "%s\n(no terminal to answer on: cancel; --entry NAME "
                 "chooses one)\n",
                 shown.c_str());
    return -1;
  }
  std::FILE* out = answering_terminal();
  std::fprintf(out, "%s\n", shown.c_str());
  const std::string prompt =
      "[1-" + std::to_string(choices.size()) + ", c to cancel] ";
  for (;;) {
    std::fputs(prompt.c_str(), out);
    std::fflush(out);
    std::string word;
    if (!read_line(word)) {
      std::fputs("\n", out);
      std::fflush(out);
      return -1;
    }
    if (word == "c" || word == "C" || word == "cancel") return -1;
    // A number of the list, in digits alone.
    if (word.empty() || word.size() > 9 ||
        word.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const size_t number = std::stoul(word);
    if (number >= 1 && number <= choices.size())
      return static_cast<int>(number - 1);
  }
}

void play_closing_sound() {}
