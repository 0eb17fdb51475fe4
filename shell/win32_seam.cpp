// The patch command's two platform operations on Windows: a message box
// without owner, and the closing chime played from the program's resources.
#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

#include "command/selections.h"
#include "command/user_seam.h"
#include "resources/resource_ids.h"
#include "shell/win32_text.h"

// The command speaks in MessageBox's own flag and answer values.
static_assert(BOX_OK == MB_OK, "box flag");
static_assert(BOX_YESNO == MB_YESNO, "box flag");
static_assert(BOX_YESNOCANCEL == MB_YESNOCANCEL, "box flag");
static_assert(BOX_TYPE_MASK == MB_TYPEMASK, "box flag");
static_assert(BOX_ICON_MASK == MB_ICONMASK, "box flag");
static_assert(BOX_ICON_ERROR == MB_ICONERROR, "box flag");
static_assert(BOX_ICON_QUESTION == MB_ICONQUESTION, "box flag");
static_assert(BOX_ICON_EXCLAMATION == MB_ICONEXCLAMATION, "box flag");
static_assert(BOX_DEFBUTTON1 == MB_DEFBUTTON1, "box flag");
static_assert(BOX_DEFBUTTON2 == MB_DEFBUTTON2, "box flag");
static_assert(BOX_DEFBUTTON3 == MB_DEFBUTTON3, "box flag");
static_assert(BOX_DEFBUTTON_MASK == MB_DEFMASK, "box flag");
static_assert(BOX_ANSWER_OK == IDOK, "box answer");
static_assert(BOX_ANSWER_CANCEL == IDCANCEL, "box answer");
static_assert(BOX_ANSWER_YES == IDYES, "box answer");
static_assert(BOX_ANSWER_NO == IDNO, "box answer");

// No owner: the main window stays enabled while a box is shown. The texts
// are UTF-8, so a path in any script shows as it is. The user answers every
// question here, so which question it is does not matter; the flags, the
// default button among them, go to the system as they are.
int show_box(const std::string& text, const std::string& caption,
             unsigned flags, box_question) {
  return MessageBoxW(nullptr, utf8_to_wide(text).c_str(),
                     utf8_to_wide(caption).c_str(), flags);
}

// Synchronous: the window answers again only once the chime has ended.
void play_closing_sound() {
  PlaySoundW(RESOURCE_WIDE_TEXT(SOUND_RESOURCE_NAME),
             static_cast<HINSTANCE>(app_instance), SND_RESOURCE);
}
