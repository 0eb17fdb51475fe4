// The patch command's two platform operations on Windows: a message box
// without owner, and the closing chime played from the program's resources.
// The one place a question becomes MessageBox's flags.
#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

#include "command/user_seam.h"
#include "resources/resource_ids.h"
#include "shell/win32_text.h"

namespace {

UINT buttons_flag(box_buttons buttons) {
  switch (buttons) {
    case box_buttons::ok: return MB_OK;
    case box_buttons::ok_cancel: return MB_OKCANCEL;
    case box_buttons::yes_no_cancel: return MB_YESNOCANCEL;
  }
  return MB_OK;
}

UINT icon_flag(box_icon icon) {
  switch (icon) {
    case box_icon::none: return 0;
    case box_icon::error: return MB_ICONERROR;
    case box_icon::warning: return MB_ICONEXCLAMATION;
    case box_icon::question: return MB_ICONQUESTION;
  }
  return 0;
}

// The default answer's place among the buttons; the first when it is not
// one of them.
UINT default_button_flag(const question& q) {
  static const UINT DEFAULT_BUTTONS[] = {MB_DEFBUTTON1, MB_DEFBUTTON2,
                                         MB_DEFBUTTON3};
  const button_row row = buttons_of(q.buttons);
  for (int i = 0; i < row.count; ++i)
    if (row.answers[i] == q.default_answer) return DEFAULT_BUTTONS[i];
  return MB_DEFBUTTON1;
}

}  // namespace

// No owner: the main window stays enabled while a box is shown. The texts
// are UTF-8, so a path in any script shows as it is. The user answers every
// question here, so which question it is does not matter.
box_answer ask_user(const question& q) {
  const int pressed = MessageBoxW(
      nullptr, utf8_to_wide(q.text).c_str(), utf8_to_wide(q.caption).c_str(),
      buttons_flag(q.buttons) | icon_flag(q.icon) | default_button_flag(q));
  switch (pressed) {
    case IDOK: return box_answer::ok;
    case IDYES: return box_answer::yes;
    case IDNO: return box_answer::no;
    case IDCANCEL: return box_answer::cancel;
    default: break;  // the box could not be shown
  }
  return escape_answer(q.buttons);
}

// Synchronous: the window answers again only once the chime has ended. The
// chime is a resource of the program's own module.
void play_closing_sound() {
  PlaySoundW(RESOURCE_WIDE_TEXT(SOUND_RESOURCE_NAME), GetModuleHandleW(nullptr),
             SND_RESOURCE);
}
