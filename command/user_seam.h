// The two things the patch command needs from the platform. Each front end
// (the Windows shell, the terminal, the web page, the tests) links its own
// definitions.
#pragma once

#include <string>

// Box flags and answers, with the values MessageBoxA uses.
constexpr unsigned BOX_OK = 0x00;
constexpr unsigned BOX_YESNOCANCEL = 0x03;
constexpr unsigned BOX_YESNO = 0x04;
constexpr unsigned BOX_TYPE_MASK = 0x0F;  // the buttons
constexpr unsigned BOX_ICON_MASK = 0xF0;
constexpr unsigned BOX_ICON_ERROR = 0x10;
constexpr unsigned BOX_ICON_QUESTION = 0x20;
constexpr unsigned BOX_ICON_EXCLAMATION = 0x30;
// The button Enter presses: the first, second or third.
constexpr unsigned BOX_DEFBUTTON1 = 0x000;
constexpr unsigned BOX_DEFBUTTON2 = 0x100;
constexpr unsigned BOX_DEFBUTTON3 = 0x200;
constexpr unsigned BOX_DEFBUTTON_MASK = 0xF00;
constexpr int BOX_ANSWER_OK = 1;
constexpr int BOX_ANSWER_CANCEL = 2;
constexpr int BOX_ANSWER_YES = 6;
constexpr int BOX_ANSWER_NO = 7;

// Which question a box asks, so that a front end answering for the user
// (the terminal's options, the tests) can never take one for another.
enum class box_question {
  none,           // no question: an OK box
  backup,         // Yes/No: make a backup first?
  add_header,     // Yes/No/Cancel: add a copier header to a ROM without one?
  remove_header,  // Yes/No/Cancel: remove the copier header the ROM has?
};

// Shows a modal box without owner and returns the button pressed.
int show_box(const std::string& text, const std::string& caption,
             unsigned flags, box_question question = box_question::none);

// Plays the closing sound and returns when it has finished.
void play_closing_sound();
