// A scripted stand-in for the message box and the sound: records every box,
// answers the backup question as told, and can act when a given box shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct shown_box {
  std::string text;
  std::string caption;
  unsigned flags;
};

struct box_script {
  std::vector<shown_box> shown;
  int sounds_played = 0;
  bool answer_yes = false;
  // Run when a box whose text starts with trigger_prefix is shown, before the
  // box returns.
  std::string trigger_prefix;
  std::function<void()> trigger;
};

// The script the seam follows; reset it at the start of each test.
extern box_script script;
void reset_script();
