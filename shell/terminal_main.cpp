// dovrel: runs "Patch the ROM" once from a terminal, on the ROM and patch
// given, printing every box the command shows.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "command/patch_command.h"
#include "shell/terminal_front_end.h"

namespace {

constexpr int EXIT_PATCHED = 0;
constexpr int EXIT_NOT_PATCHED = 1;
constexpr int EXIT_USAGE = 2;

// A ROM that already had the patch is what the user asked for: a success.
int exit_status_for(patch_outcome outcome) {
  switch (outcome) {
    case patch_outcome::patched:
    case patch_outcome::already_patched: return EXIT_PATCHED;
    case patch_outcome::not_patched:
    case patch_outcome::cancelled: return EXIT_NOT_PATCHED;
  }
  return EXIT_NOT_PATCHED;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (`dovrel ... | head -1`) must not end a run:
  // writes to it just fail, and the exit status still says how the run went.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit (`ulimit -f`) a write then fails with EFBIG, and
  // the run says so, instead of the process dying without a word. SIGINT,
  // SIGTERM and SIGHUP keep their default: the ROM is only ever replaced
  // whole, so a run may end anywhere.
  std::signal(SIGXFSZ, SIG_IGN);

  std::string error = parse_terminal_options(
      std::vector<std::string>(argv + 1, argv + argc), terminal_run);
  if (!error.empty()) {
    std::fprintf(stderr, "dovrel: %s\n%s", error.c_str(), TERMINAL_USAGE);
    return EXIT_USAGE;
  }
  if (terminal_run.help || terminal_run.version) {
    std::fputs(terminal_run.help ? TERMINAL_USAGE : TERMINAL_VERSION, stdout);
    return EXIT_PATCHED;
  }
  if (terminal_run.info)
    return print_file_info(terminal_run.rom, terminal_run.patch,
                           terminal_run.entry);
  if (terminal_run.create) return create_patch_file(terminal_run);

  run_options options;
  options.zip_entry = terminal_run.entry;
  options.choose_entry = ask_terminal_choice;
  // The line names the entry and the archive alone: escaped whole, so that
  // no entry's name can start a line of its own.
  options.entry_taken = [](const std::string& status) {
    std::printf("%s\n", escaped_name(status).c_str());
    std::fflush(stdout);
  };
  return exit_status_for(
      run_patch_command(terminal_run.rom, terminal_run.patch, options).outcome);
}
