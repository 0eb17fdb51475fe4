// What the module hands the page, as JSON the page parses: a box (a
// question value with its buttons' labels), a run's end, and the page's own
// words. The page renders these fields and has no texts of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command/plan.h"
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
// "resultName", "saveLabel", "notes": [...]}}: result is where the patched
// image is in the module's memory (0 for none), resultName the name it is
// saved under, notes the notices after the result when the page shows them
// itself (the growth, "Congratulations!" with the CRC32s).
struct run_end_texts {
  std::string outcome;
  std::string status;
  bool keeps_choices = false;
  std::string result_name;
  std::string save_label;
  std::vector<std::string> notes;
};
std::string end_json(const run_end_texts& end, const unsigned char* result,
                     size_t result_size);

// The page's words (the status lines' parts, the help box for a desktop
// and for a phone or a tablet) and the bytes it hands over of a ROM, of a
// patch, and of a dropped file's start.
std::string page_json(uint64_t rom_needed, uint64_t patch_needed,
                      uint64_t head_needed);

// {"plan": {"verdict", "romStatus", "romLine", "patchStatus", "patchLine",
// "looksFine", "header", "savedAs"}} (romLine: "ROM: EarthBound.sfc in
// EarthBound.zip" when the ROM came out of a zip): the verdict ("ready",
// "refused", "already_applied"), what the ROM is and what the patch will do
// (their status lines' words), the patch's status line when a zip's entry was
// taken ("Patch: Hack v1.ips in Hack v1.zip"), "This patch looks fine." and
// the header question as question values (or null), and the line that
// names the file the result will be.
std::string plan_json(const patch_plan& plan, const std::string& result_name,
                      const std::string& patch_line,
                      const std::string& rom_line);
// {"plan": {"verdict": "choose", "question", "choices": [...]}}: a zip of
// several patches, none of which the ROM decides on.
std::string choice_json(const std::string& question_text,
                        const std::vector<std::string>& choices);
// {"plan": null}
std::string no_plan_json();

// {"made": {"made", "refusal", "summary", "lines", "result", "resultSize",
// "resultName", "saveLabel"}}: a patch made from two files, result where
// its bytes are in the module's memory (0 for none).
struct made_patch_texts {
  bool made = false;
  std::string refusal, summary, lines, result_name, save_label;
};
std::string made_json(const made_patch_texts& made, const unsigned char* result,
                      size_t result_size);
