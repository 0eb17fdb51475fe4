// A box the command shows, or a question it asks, as a value: every front end
// renders it with its own widgets (a message box, a prompt, a dialog), and
// none needs to know another's flags.
#pragma once

#include <string>

enum class box_icon {
  none,      // information
  error,     // a failure: nothing was changed
  warning,   // go on with care
  question,  // the backup question
};

// The buttons, in the order shown. Escape or a closed box answers Cancel
// where Cancel is offered, else OK.
enum class box_buttons { ok, ok_cancel, yes_no_cancel };

enum class box_answer { ok, cancel, yes, no };

// Which question a box asks, so that a front end answering for the user
// (the terminal's options, the tests) can never take one for another.
enum class question_kind {
  message,        // OK only: it tells, it asks nothing
  go_on,          // OK/Cancel: "This patch looks fine." with a warning
  backup,         // Yes/No/Cancel: make a backup first?
  add_header,     // Yes/No/Cancel: add a copier header to a ROM without one?
  remove_header,  // Yes/No/Cancel: remove the copier header the ROM has?
};

inline constexpr const char* PROGRAM_NAME = "Dovrel";

struct question {
  question_kind kind = question_kind::message;
  std::string text;
  std::string caption = PROGRAM_NAME;
  box_icon icon = box_icon::none;
  box_buttons buttons = box_buttons::ok;
  box_answer default_answer = box_answer::ok;  // what Enter presses
  // Why the default is what it is, when the files show it (the header
  // question's evidence line); empty when the default is only the safe one.
  std::string evidence;
};

// The answer Escape, a closed box or the end of input gives.
box_answer escape_answer(box_buttons buttons);
// The buttons in the order shown, and how many there are.
struct button_row {
  box_answer answers[3];
  int count;
};
button_row buttons_of(box_buttons buttons);
// The button's label: "OK", "Cancel", "Yes", "No".
const char* answer_label(box_answer answer);
// The kind's and the icon's names as they are spelt here ("add_header",
// "warning"): what the web page and the tests' reference read.
const char* question_kind_name(question_kind kind);
const char* box_icon_name(box_icon icon);
