// dovrel: runs "Patch the ROM" once from a terminal, on the ROM and patch
// given, printing every box the command shows.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "command/messages.h"
#include "command/patch_command.h"
#include "command/selections.h"
#include "shell/terminal_front_end.h"

namespace {

constexpr int EXIT_PATCHED = 0;
constexpr int EXIT_NOT_PATCHED = 1;
constexpr int EXIT_USAGE = 2;

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (`dovrel ... | head -1`) must not end a run
  // between the growth and the write pass: writes to it just fail, and the
  // exit status still says how the run went.
  std::signal(SIGPIPE, SIG_IGN);

  terminal_options options;
  std::string error = parse_terminal_options(
      std::vector<std::string>(argv + 1, argv + argc), options);
  if (!error.empty()) {
    std::fprintf(stderr, "dovrel: %s\n%s", error.c_str(), TERMINAL_USAGE);
    return EXIT_USAGE;
  }
  if (options.help || options.version) {
    std::fputs(options.help ? TERMINAL_USAGE : TERMINAL_VERSION, stdout);
    return EXIT_PATCHED;
  }

  rom_path = options.rom;
  patch_path = options.patch;
  terminal_backup_answer = options.backup;
  terminal_header_answer = options.header;
  run_patch_command();
  return terminal_last_box_text == MSG_DONE.text ? EXIT_PATCHED
                                                 : EXIT_NOT_PATCHED;
}
