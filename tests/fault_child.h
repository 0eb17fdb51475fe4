// Runs the patch command in a forked child (run_in_child), so that a test
// can take away what the command relies on for that one run only: room on
// the disk (RLIMIT_FSIZE), root's power to write any file, or the ROM to
// itself while one of the run's boxes is open.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command/patch_command.h"
#include "tests/scripted_seam.h"
#include "tests/test_files.h"

struct child_run {
  std::string rom;
  std::string patch;
  bool answer_yes = false;
  child_setup setup;
  // Runs in the child before the command; what it returns is reported back.
  std::function<std::vector<std::string>()> probe;
  // Runs in the child while the first box whose text starts with at_box is
  // open; what it returns is reported back after the probe's lines.
  std::string at_box;
  std::function<std::vector<std::string>()> during_box;
};

// What the child saw. Failures to set the child up show in setup_error.
struct child_report {
  std::vector<std::string> boxes;  // the text of every box, in order
  std::vector<std::string> probe;  // what the probe and during_box returned
  int sounds_played = 0;
  patch_outcome outcome = patch_outcome::not_patched;  // what the run said
  std::string setup_error;
};

// A run of the command on rom and patch, the backup question answered so,
// in a child set up as a plain one.
child_run command_run(const std::string& rom, const std::string& patch,
                      bool answer_yes);

child_report run_command_in_child(const child_run& run);

// Makes path belong to UNPRIVILEGED_ID when the tests run as root, so the
// unprivileged child meets the file's mode bits as its owner would.
void hand_to_unprivileged(const std::string& path);
