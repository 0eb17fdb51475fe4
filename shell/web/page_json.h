// What the module hands the page, as JSON the page parses: a box (a
// question value with its buttons' labels), a run's end, and the page's own
// words. The page renders these fields and has no texts of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "command/question.h"

// {"kind", "text", "caption", "icon", "evidence", "buttons": [...],
// "defaultButton", "escapeButton"}: kind and icon as their C++ names
// ("add_header", "warning"), buttons as their labels in the order shown.
std::string question_json(const question& q);
// {"box": question_json(q)}
std::string box_json(const question& q);

// The answer of q's button with that label; Escape's answer for any other.
box_answer answer_named(const question& q, const std::string& label);

// {"end": {"outcome", "status", "keepsChoices", "result", "resultSize",
// "resultName", "saveLabel"}}: result is where the patched image is in the
// module's memory (0 for none), resultName the name it is saved under.
struct run_end_texts {
  std::string outcome;
  std::string status;
  bool keeps_choices = false;
  std::string result_name;
  std::string save_label;
};
std::string end_json(const run_end_texts& end, const unsigned char* result,
                     size_t result_size);

// The page's words (the status lines' parts, the help box for a desktop
// and for a phone or a tablet) and the bytes it hands over of a ROM, of a
// patch, and of a dropped file's start.
std::string page_json(uint64_t rom_needed, uint64_t patch_needed,
                      uint64_t head_needed);
