#include "command/question.h"

box_answer escape_answer(box_buttons buttons) {
  switch (buttons) {
    case box_buttons::ok: return box_answer::ok;
    case box_buttons::ok_cancel:
    case box_buttons::yes_no_cancel: return box_answer::cancel;
  }
  return box_answer::cancel;
}

button_row buttons_of(box_buttons buttons) {
  switch (buttons) {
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
