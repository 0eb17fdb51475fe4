#include "fault_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "command/patch_command.h"
#include "command/selections.h"
#include "scripted_seam.h"

namespace {

// The child reports through a pipe as tagged, length-prefixed strings.
void send(int fd, char tag, const std::string& text) {
  uint32_t length = static_cast<uint32_t>(text.size());
  std::string message(1, tag);
  message.append(reinterpret_cast<const char*>(&length), sizeof length);
  message += text;
  for (size_t sent = 0; sent < message.size();) {
    ssize_t now = write(fd, message.data() + sent, message.size() - sent);
    if (now <= 0) _exit(4);
    sent += static_cast<size_t>(now);
  }
}

std::string receive_all(int fd) {
  std::string all;
  char block[4096];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) all.append(block, got);
  return all;
}

[[noreturn]] void child_main(const child_run& run, int fd) {
  // A write past the limit must fail with EFBIG, not end the process.
  signal(SIGXFSZ, SIG_IGN);
  if (run.unprivileged && !drop_root_privileges()) {
    send(fd, 'E', "could not drop to an unprivileged user");
    _exit(3);
  }
  if (run.probe)
    for (const std::string& line : run.probe()) send(fd, 'P', line);
  rlimit limit{run.file_size_limit, run.file_size_limit};
  if (run.file_size_limit != RLIM_INFINITY &&
      setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    send(fd, 'E', "could not limit the file size");
    _exit(3);
  }

  reset_script();
  script.answer_yes = run.answer_yes;
  rom_path = run.rom;
  patch_path = run.patch;
  run_patch_command();
  for (const shown_box& box : script.shown) send(fd, 'B', box.text);
  send(fd, 'S', std::to_string(script.sounds_played));
  _exit(0);
}

}  // namespace

child_report run_command_in_child(const child_run& run) {
  child_report report;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    report.setup_error = "no pipe";
    return report;
  }
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    child_main(run, pipe_ends[1]);
  }
  close(pipe_ends[1]);
  const std::string all = receive_all(pipe_ends[0]);
  close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    report.setup_error = "the child did not run";
    return report;
  }

  for (size_t at = 0; at + 5 <= all.size();) {
    char tag = all[at];
    uint32_t length;
    all.copy(reinterpret_cast<char*>(&length), sizeof length, at + 1);
    std::string text = all.substr(at + 5, length);
    at += 5 + length;
    if (tag == 'B') report.boxes.push_back(text);
    if (tag == 'P') report.probe.push_back(text);
    if (tag == 'S') report.sounds_played = std::stoi(text);
    if (tag == 'E') report.setup_error = text;
  }
  if (report.setup_error.empty() &&
      (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
    report.setup_error =
        "the child ended with status " + std::to_string(status);
  return report;
}

void hand_to_unprivileged(const std::string& path) {
  if (geteuid() == 0 && chown(path.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID))
    ADD_FAILURE() << "could not hand " << path << " to the unprivileged user";
}
