/*
 * Builds JSON by joining strings, from small helpers that quote a text, write one name and value,
 * and write a list. The builders for a run's end, a plan, a made patch and a single box wrap their
 * object under one outer key, and a box nested in another message comes from the same
 * question_json. Patched or made bytes are not copied into the JSON: it carries their address and
 * size, so the buffer must stay alive until the page has read it. Answers come back as button
 * labels, which answer_named turns into values again.
 */
#include "shell/web/page_json.h"

#include <cstdio>

#include "shell/web/page_texts.h"

namespace {

// A JSON string: quotes, backslashes and control characters escaped; the
// rest (UTF-8 included) as it is.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x",
                        static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The value is inserted as it stands, so a text must go through quoted first, while numbers, true,
// false, null and nested objects must not.
std::string field(const char* name, const std::string& json_value) {
  return quoted(name) + ":" + json_value;
}

// No texts give "[]". The order is kept, so a position in the array is the position in the vector.
std::string list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i)
    out += (i > 0 ? "," : "") + quoted(texts[i]);
  return out + "]";
}

// Only the text is set; caption, icon, kind and buttons stay at the defaults of question.
question help_box(bool touch) {
  question box;
  box.text = help_text(touch);
  return box;
}

}  // namespace

// Default and Escape buttons are sent as labels, not positions, so they can be matched against the
// buttons array. Escape's is worked out from the button set, as question has it nowhere else here.
std::string question_json(const question& q) {
  const button_row row = buttons_of(q.buttons);
  std::string buttons;
  for (int i = 0; i < row.count; ++i)
    buttons += (i > 0 ? "," : "") + quoted(answer_label(row.answers[i]));
  return "{" + field("kind", quoted(question_kind_name(q.kind))) + "," +
         field("text", quoted(q.text)) + "," +
         field("caption", quoted(q.caption)) + "," +
         field("icon", quoted(box_icon_name(q.icon))) + "," +
         field("evidence", quoted(q.evidence)) + "," +
         field("buttons", "[" + buttons + "]") + "," +
         field("defaultButton", quoted(answer_label(q.default_answer))) + "," +
         field("escapeButton", quoted(answer_label(escape_answer(q.buttons)))) +
         "}";
}

std::string box_json(const question& q) {
  return "{" + field("box", question_json(q)) + "}";
}

// The way back from question_json: it walks the same button row and compares the same labels, so a
// label changed in answer_label stays matched on both sides. An empty or unknown label falls
// through to Escape's answer.
box_answer answer_named(const question& q, const std::string& label) {
  const button_row row = buttons_of(q.buttons);
  for (int i = 0; i < row.count; ++i)
    if (label == answer_label(row.answers[i])) return row.answers[i];
  return escape_answer(q.buttons);
}

std::string end_json(const run_end_texts& end, const unsigned char* result,
                     size_t result_size) {
  // The address goes out as a decimal number, unquoted, so the page can use it as an offset into
  // the module's memory.
  const std::string at = std::to_string(reinterpret_cast<uintptr_t>(result));
  return "{" +
         field("end",
               "{" + field("outcome", quoted(end.outcome)) + "," +
                   field("status", quoted(end.status)) + "," +
                   field("keepsChoices", end.keeps_choices ? "true" : "false") +
                   "," + field("result", at) + "," +
                   field("resultSize", std::to_string(result_size)) + "," +
                   field("resultName", quoted(end.result_name)) + "," +
                   field("saveLabel", quoted(end.save_label)) + "," +
                   field("notes", list(end.notes)) + "}") +
         "}";
}

std::string plan_json(const patch_plan& plan, const std::string& result_name,
                      const std::string& patch_line,
                      const std::string& rom_line) {
  // The starting value also serves the refused case. The switch has no default, so a compiler can
  // warn when a new verdict is added and not handled.
  const char* verdict = "refused";
  switch (plan.verdict) {
    case plan_verdict::ready: verdict = "ready"; break;
    case plan_verdict::already_applied: verdict = "already_applied"; break;
    case plan_verdict::refused: break;
  }
  // Guards the parts that only a ready plan has. For other verdicts looksFine and header are null
  // and savedAs is an empty string, while the status fields are sent regardless. The header
  // question is optional even when ready, so it is tested before it is dereferenced.
  const bool ready = plan.verdict == plan_verdict::ready;
  return "{" +
         field("plan",
               "{" + field("verdict", quoted(verdict)) + "," +
                   field("romStatus", quoted(plan.rom.status)) + "," +
                   field("romLine", quoted(rom_line)) + "," +
                   field("patchStatus", quoted(plan.patch_status)) + "," +
                   field("patchLine", quoted(patch_line)) + "," +
                   field("looksFine",
                         ready ? question_json(plan.looks_fine) : "null") +
                   "," +
                   field("header", ready && plan.header_question
                                       ? question_json(*plan.header_question)
                                       : "null") +
                   "," +
                   field("savedAs",
                         quoted(ready ? saved_as_line(result_name) : "")) +
                   "}") +
         "}";
}

// Uses the same outer key as plan_json, with a verdict of its own, so the page must look at the
// verdict before it reads the other fields.
std::string choice_json(const std::string& question_text,
                        const std::vector<std::string>& choices) {
  return "{" +
         field("plan", "{" + field("verdict", quoted("choose")) + "," +
                           field("question", quoted(question_text)) + "," +
                           field("choices", list(choices)) + "}") +
         "}";
}

std::string no_plan_json() { return "{" + field("plan", "null") + "}"; }

std::string page_json(uint64_t rom_needed, uint64_t patch_needed,
                      uint64_t head_needed) {
  // Adds the comma after each field, so it can't write the object's last one; headNeeded ends the
  // object with a plain field.
  const auto text = [](const char* name, const std::string& value) {
    return field(name, quoted(value)) + ",";
  };
  // Both help boxes are sent each time, which leaves the choice between desktop and touch to the
  // page.
  return "{" + text("purpose", PAGE_PURPOSE) +
         text("firstHint", STATUS_FIRST_HINT) +
         text("firstHintTouch", STATUS_FIRST_HINT_TOUCH) +
         text("rom", STATUS_ROM) + text("patch", STATUS_PATCH) +
         text("none", STATUS_NONE) + text("leftOut", STATUS_LEFT_OUT) +
         text("separator", STATUS_LIST_SEPARATOR) +
         field("help", question_json(help_box(false))) + "," +
         field("helpTouch", question_json(help_box(true))) + "," +
         field("romNeeded", std::to_string(rom_needed)) + "," +
         field("patchNeeded", std::to_string(patch_needed)) + "," +
         field("headNeeded", std::to_string(head_needed)) + "}";
}

std::string made_json(const made_patch_texts& made, const unsigned char* result,
                      size_t result_size) {
  const std::string at = std::to_string(reinterpret_cast<uintptr_t>(result));
  // The outer "made" names the kind of message; the inner one is the boolean that says whether
  // there is a patch.
  return "{" +
         field("made", "{" + field("made", made.made ? "true" : "false") + "," +
                           field("refusal", quoted(made.refusal)) + "," +
                           field("summary", quoted(made.summary)) + "," +
                           field("lines", quoted(made.lines)) + "," +
                           field("result", at) + "," +
                           field("resultSize", std::to_string(result_size)) +
                           "," + field("resultName", quoted(made.result_name)) +
                           "," + field("saveLabel", quoted(made.save_label)) +
                           "}") +
         "}";
}
