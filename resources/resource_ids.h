// The numbers and names that the program, its resource script and the Wine
// driver must agree on. Plain macros, since windres reads this file too.
#ifndef DOVREL_RESOURCE_IDS_H
#define DOVREL_RESOURCE_IDS_H

// The window class's icon group; windres numbers its images 1, 2, ... in
// the order of dovrel.ico.
#define ICON_RESOURCE_ID 1337

// The closing chime, a "WAVE" resource played by this name.
#define SOUND_RESOURCE_NAME FUNSOUND
#define SOUND_RESOURCE_TYPE WAVE

// The main window's controls.
#define ID_LOAD_ROM 1
#define ID_LOAD_PATCH 2
#define ID_PATCH 3
#define ID_HELP 4
#define ID_STATUS_ROM 5    // the ROM's line, or the first hint, or the outcome
#define ID_STATUS_PATCH 6  // the patch's line
#define ID_STATUS_NOTE 7   // files a drop left out
// The list of a zip's patches the player chooses from.
#define ID_ENTRY_QUESTION 20
#define ID_ENTRY_LIST 21

// A name above as a narrow or a wide string literal.
#define RESOURCE_TEXT(name) RESOURCE_TEXT_OF(name)
#define RESOURCE_TEXT_OF(name) #name
#define RESOURCE_WIDE_TEXT(name) RESOURCE_WIDE_TEXT_OF(name)
#define RESOURCE_WIDE_TEXT_OF(name) L"" #name

#endif
