#include "scripted_seam.h"

#include "command/user_seam.h"

box_script script;

void reset_script() { script = box_script{}; }

int show_box(const std::string& text, const std::string& caption,
             unsigned flags) {
  script.shown.push_back({text, caption, flags});
  if (script.trigger && text.rfind(script.trigger_prefix, 0) == 0)
    script.trigger();
  if ((flags & 0x0F) == BOX_YESNO)
    return script.answer_yes ? BOX_ANSWER_YES : BOX_ANSWER_NO;
  return BOX_ANSWER_OK;
}

void play_closing_sound() { ++script.sounds_played; }
