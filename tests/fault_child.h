// Runs the patch command in a forked child, so that a test can take away
// what the command relies on for that one run only: room on the disk
// (RLIMIT_FSIZE) or root's power to write any file.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include "scripted_seam.h"
#include "test_files.h"

struct child_run {
  std::string rom;
  std::string patch;
  bool answer_yes = false;
  // The largest file the child may write; writes past it fail with EFBIG.
  rlim_t file_size_limit = RLIM_INFINITY;
  // Drop to UNPRIVILEGED_ID first when running as root.
  bool unprivileged = false;
  // Runs in the child before the command; what it returns is reported back.
  std::function<std::vector<std::string>()> probe;
};

// What the child saw. Failures to set the child up show in setup_error.
struct child_report {
  std::vector<std::string> boxes;  // the text of every box, in order
  std::vector<std::string> probe;  // what the probe returned
  int sounds_played = 0;
  std::string setup_error;
};

child_report run_command_in_child(const child_run& run);

// Makes path belong to UNPRIVILEGED_ID when the tests run as root, so the
// unprivileged child meets the file's mode bits as its owner would.
void hand_to_unprivileged(const std::string& path);
