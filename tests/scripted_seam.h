// A scripted stand-in for the message box and the sound: records every box
// and the question it asks, answers each question as told, and can act when
// a given box shows. Also the texts of the boxes built around a ROM.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command/user_seam.h"
#include "tests/rom_model.h"

// Every box is recorded as the question value the command handed over.
using shown_box = question;

struct box_script {
  std::vector<shown_box> shown;
  int sounds_played = 0;
  // The answers to the questions, by their kind.
  box_answer backup_answer = box_answer::no;
  box_answer header_answer = box_answer::cancel;  // the add question
  box_answer remove_header_answer = box_answer::cancel;
  box_answer go_on_answer = box_answer::ok;  // "This patch looks fine." and
                                             // its warning
  // Run when a box whose text starts with trigger_prefix is shown, before the
  // box returns.
  std::string trigger_prefix;
  std::function<void()> trigger;
};

// The script the seam follows; reset it at the start of each test.
extern box_script script;
void reset_script();

// The text of every box shown so far, in order.
std::vector<std::string> shown_texts();

// Checks that the boxes shown are, in order, ones whose texts start with the
// given texts (a box built around a path is matched by its start).
::testing::AssertionResult boxes_are(const std::vector<std::string>& shown,
                                     const std::vector<std::string>& starts);

// "This patch looks fine." with what the ROM is, for a ROM that is not the
// clean game; the done box for a patched ROM, with its checksums.
std::string looks_fine_for(const bytes& rom);
std::string done_for(const bytes& patched);
