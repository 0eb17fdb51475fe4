// The terminal front end's pieces: its arguments, the answers its options
// give the command's questions, and the printing of file names, shared by
// terminal_main.cpp, terminal_seam.cpp and the tests.
#pragma once

#include <string>
#include <vector>

// How one of the command's questions is answered: asked on the terminal, or
// given beforehand by an option.
enum class answer { ask, yes, no };

struct terminal_options {
  answer backup = answer::ask;         // --backup, --no-backup
  answer add_header = answer::ask;     // --add-header, --no-header
  answer remove_header = answer::ask;  // --remove-header, --no-header
  std::string rom;
  std::string patch;  // may be empty with --info
  // --entry NAME: the patch inside a zip archive given as the patch.
  std::string entry;
  bool info = false;
  // dovrel --create ORIGINAL MODIFIED PATCH: the patch that makes MODIFIED
  // of ORIGINAL, written to PATCH (the field patch).
  bool create = false;
  std::string original, modified;  // with --create; patch is the made one
  std::string format;              // "ips", "bps" or "ups"
  bool force = false;              // --force: PATCH may be replaced
  std::string metadata;            // --metadata FILE (BPS)
  bool help = false;
  bool version = false;
};

// dovrel --info ROM [PATCH]: prints on standard output what the ROM and the
// patch are (of a zip archive, the entry a run would take: entry, when
// given, names it), changing nothing. Returns the exit status: 0, or 1 when
// a file can't be read (said on standard error).
int print_file_info(const std::string& rom_path, const std::string& patch_path,
                    const std::string& entry = {});

// dovrel --create: makes the patch from options.original to
// options.modified and writes it to options.patch by a synced new file and
// rename, never over an existing file without options.force. Prints what it
// made on standard output, a failure on standard error. Returns the exit
// status: 0, or 1 on a failure.
int create_patch_file(const terminal_options& options);

// One question's pair of options: the first answers yes, the second no.
struct answer_option {
  const char* yes;
  const char* no;
  answer terminal_options::*field;
};

// Read by parse_terminal_options; named again by the seam in the line that
// says which option answered a question. --no-header answers both header
// questions No.
extern const answer_option BACKUP_OPTION;      // --backup, --no-backup
extern const answer_option ADD_HEADER_OPTION;  // --add-header, --no-header
extern const answer_option
    REMOVE_HEADER_OPTION;  // --remove-header, --no-header

// Parses the arguments after the program name. Returns an empty string on
// success, else a one-line description of the usage error.
std::string parse_terminal_options(const std::vector<std::string>& args,
                                   terminal_options& options);

// What --help prints, and usage errors after their one line.
extern const char* const TERMINAL_USAGE;

// What --version prints: the program's name and the project's version.
extern const char* const TERMINAL_VERSION;

// The run's options, set by main before the command runs: the seam answers
// the questions from them and escapes the two file names in every box.
extern terminal_options terminal_run;

// Asks on the terminal which of choices to take, as a numbered list under
// text: the index of the one typed, or -1 when the player cancels (also at
// the end of input, and without a terminal to ask on).
int ask_terminal_choice(const std::string& text,
                        const std::vector<std::string>& choices);

// A file name as the terminal shows it: control characters (C0, DEL, C1),
// bytes that are no UTF-8 and the backslash itself written as \xHH and \\,
// so that no name can move the cursor, recolour or retitle the terminal.
std::string escaped_name(const std::string& name);

// A box's text as the terminal prints it: each of names escaped wherever it
// occurs, then every control character but the line break escaped too.
std::string printable_text(const std::string& text,
                           const std::vector<std::string>& names);
