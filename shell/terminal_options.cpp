// The terminal front end's arguments.
#include <string>
#include <vector>

#include "terminal_front_end.h"

const char* const TERMINAL_USAGE =
    "usage: dovrel [--backup | --no-backup] ROM PATCH\n"
    "Applies the IPS patch PATCH to the ROM image ROM in place, after a dry\n"
    "pass over the patch; grows the ROM to 4 or 6 MiB when the patch needs "
    "it.\n"
    "  --backup      copy the ROM to ROM.bak first, without asking\n"
    "  --no-backup   make no backup, without asking\n"
    "Without either, the backup question is asked here; with no terminal to\n"
    "ask on, no backup is made.\n"
    "Exit status: 0 patched, 1 not patched, 2 usage error.\n";

std::string parse_terminal_options(const std::vector<std::string>& args,
                                   terminal_options& options) {
  std::vector<std::string> files;
  bool backup_given = false;
  bool options_done = false;
  for (const std::string& arg : args) {
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--backup" || arg == "--no-backup") {
      if (backup_given) return "choose one of --backup and --no-backup";
      backup_given = true;
      options.backup =
          arg == "--backup" ? backup_answer::yes : backup_answer::no;
    } else {
      return "unknown option: " + arg;
    }
  }
  if (options.help) return "";
  if (files.size() != 2)
    return "expected a ROM and a patch, got " + std::to_string(files.size()) +
           " file argument" + (files.size() == 1 ? "" : "s");
  options.rom = files[0];
  options.patch = files[1];
  return "";
}
