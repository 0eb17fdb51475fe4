// The terminal front end's pieces: its arguments, and the policy its boxes
// follow, shared by terminal_main.cpp and terminal_seam.cpp.
#pragma once

#include <string>
#include <vector>

enum class backup_answer { ask, yes, no };

struct terminal_options {
  backup_answer backup = backup_answer::ask;
  std::string rom;
  std::string patch;
  bool help = false;
};

// Parses the arguments after the program name. Returns an empty string on
// success, else a one-line description of the usage error.
std::string parse_terminal_options(const std::vector<std::string>& args,
                                   terminal_options& options);

// What --help prints, and usage errors after their one line.
extern const char* const TERMINAL_USAGE;

// How the terminal seam answers the backup question.
extern backup_answer terminal_backup_answer;

// The text of the last box shown, to tell how the run ended.
extern std::string terminal_last_box_text;
