#include "tests/scripted_seam.h"

#include "command/user_seam.h"

box_script script;

void reset_script() { script = box_script{}; }

int show_box(const std::string& text, const std::string& caption,
             unsigned flags) {
  script.shown.push_back({text, caption, flags});
  if (script.trigger && text.rfind(script.trigger_prefix, 0) == 0)
    script.trigger();
  switch (flags & BOX_TYPE_MASK) {
    case BOX_YESNO: return script.answer_yes ? BOX_ANSWER_YES : BOX_ANSWER_NO;
    case BOX_YESNOCANCEL: return script.header_answer;
    default: return BOX_ANSWER_OK;
  }
}

void play_closing_sound() { ++script.sounds_played; }

std::vector<std::string> shown_texts() {
  std::vector<std::string> texts;
  for (const shown_box& box : script.shown) texts.push_back(box.text);
  return texts;
}

::testing::AssertionResult boxes_are(const std::vector<std::string>& shown,
                                     const std::vector<std::string>& starts) {
  bool same = shown.size() == starts.size();
  for (size_t i = 0; same && i < shown.size(); ++i)
    same = shown[i].rfind(starts[i], 0) == 0;
  if (same) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "boxes shown:";
  for (const std::string& text : shown) failure << "\n  [" << text << "]";
  failure << "\nexpected boxes starting with:";
  for (const std::string& text : starts) failure << "\n  [" << text << "]";
  return failure;
}
