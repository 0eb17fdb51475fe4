/*
 * Fixed mappings from the box enums to answers, button rows and names; each result depends on the
 * argument alone, so front ends that call these agree with one another.
 */
#include "command/question.h"

box_answer escape_answer(box_buttons buttons) {
  switch (buttons) {
    case box_buttons::ok: return box_answer::ok;
    case box_buttons::ok_cancel:
    case box_buttons::yes_no_cancel: return box_answer::cancel;
  }
  // Reached only by a value outside the enum, since the switch names each enumerator; having no
  // default case lets a compiler warn when one is added.
  return box_answer::cancel;
}

button_row buttons_of(box_buttons buttons) {
  switch (buttons) {
    // Only the first count answers are real: the places left out are zeroed, and zero reads as
    // box_answer::ok, so a loop must stop at count.
    case box_buttons::ok: return {{box_answer::ok}, 1};
    case box_buttons::ok_cancel:
      return {{box_answer::ok, box_answer::cancel}, 2};
    case box_buttons::yes_no_cancel:
      return {{box_answer::yes, box_answer::no, box_answer::cancel}, 3};
  }
  return {{box_answer::ok}, 1};
}

const char* answer_label(box_answer answer) {
  switch (answer) {
    case box_answer::ok: return "OK";
    case box_answer::cancel: return "Cancel";
    case box_answer::yes: return "Yes";
    case box_answer::no: return "No";
  }
  return "OK";
}

const char* question_kind_name(question_kind kind) {
  switch (kind) {
    case question_kind::message: return "message";
    case question_kind::go_on: return "go_on";
    case question_kind::backup: return "backup";
    case question_kind::add_header: return "add_header";
    case question_kind::remove_header: return "remove_header";
  }
  return "message";
}

const char* box_icon_name(box_icon icon) {
  switch (icon) {
    case box_icon::none: return "none";
    case box_icon::error: return "error";
    case box_icon::warning: return "warning";
    case box_icon::question: return "question";
  }
  return "none";
}
