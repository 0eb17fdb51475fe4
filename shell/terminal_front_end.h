// The terminal front end's pieces: its arguments, and the answers its boxes
// give, shared by terminal_main.cpp and terminal_seam.cpp.
#pragma once

#include <string>
#include <vector>

// How one of the command's questions is answered: asked on the terminal, or
// given beforehand by an option.
enum class answer { ask, yes, no };

struct terminal_options {
  answer backup = answer::ask;  // --backup, --no-backup
  answer header = answer::ask;  // --add-header, --no-header
  std::string rom;
  std::string patch;
  bool help = false;
  bool version = false;
};

// One question's pair of options: the first answers yes, the second no.
struct answer_option {
  const char* yes;
  const char* no;
  answer terminal_options::*field;
};

// Read by parse_terminal_options; named again by the seam in the line that
// says which option answered a question.
extern const answer_option BACKUP_OPTION;  // --backup, --no-backup
extern const answer_option HEADER_OPTION;  // --add-header, --no-header

// Parses the arguments after the program name. Returns an empty string on
// success, else a one-line description of the usage error.
std::string parse_terminal_options(const std::vector<std::string>& args,
                                   terminal_options& options);

// What --help prints, and usage errors after their one line.
extern const char* const TERMINAL_USAGE;

// What --version prints: the program's name and the project's version.
extern const char* const TERMINAL_VERSION;

// How the terminal seam answers the backup question and the header guard.
extern answer terminal_backup_answer;
extern answer terminal_header_answer;

// The text of the last box shown, to tell how the run ended.
extern std::string terminal_last_box_text;
