// The patch command's two platform operations on Windows: a message box
// without owner, and the closing chime played from the program's resources.
#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

#include "../command/selections.h"
#include "../command/user_seam.h"

// The command speaks in MessageBoxA's own flag and answer values.
static_assert(BOX_OK == MB_OK, "box flag");
static_assert(BOX_YESNO == MB_YESNO, "box flag");
static_assert(BOX_ICON_ERROR == MB_ICONERROR, "box flag");
static_assert(BOX_ICON_QUESTION == MB_ICONQUESTION, "box flag");
static_assert(BOX_ICON_EXCLAMATION == MB_ICONEXCLAMATION, "box flag");
static_assert(BOX_ANSWER_OK == IDOK, "box answer");
static_assert(BOX_ANSWER_YES == IDYES, "box answer");
static_assert(BOX_ANSWER_NO == IDNO, "box answer");

// No owner: the main window stays enabled while a box is shown.
int show_box(const std::string& text, const std::string& caption,
             unsigned flags) {
  return MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
}

// Synchronous: the window answers again only once the chime has ended.
void play_closing_sound() {
  static_assert(SND_RESOURCE == 0x40004, "sound flags");
  PlaySoundA("funsound", static_cast<HINSTANCE>(app_instance), SND_RESOURCE);
}
