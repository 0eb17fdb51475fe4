// The two things the patch command needs from the platform. Each front end
// (the Windows shell, the terminal, the web page, the tests) links its own
// definitions.
#pragma once

#include "command/question.h"

// Shows the box, or asks the question, and returns the answer: a closed box
// answers escape_answer(q.buttons).
box_answer ask_user(const question& q);

// Plays the closing sound and returns when it has finished.
void play_closing_sound();
