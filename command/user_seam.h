// The two things the patch command needs from the platform. Each front end
// (the Windows shell, the terminal, the tests) links its own definitions.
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
constexpr int BOX_ANSWER_OK = 1;
constexpr int BOX_ANSWER_CANCEL = 2;
constexpr int BOX_ANSWER_YES = 6;
constexpr int BOX_ANSWER_NO = 7;

// Shows a modal box without owner and returns the button pressed.
int show_box(const std::string& text, const std::string& caption,
             unsigned flags);

// Plays the closing sound and returns when it has finished.
void play_closing_sound();
