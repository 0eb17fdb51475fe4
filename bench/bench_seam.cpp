// The benchmarks' stand-ins for the message box and the sound: every
// question is answered Yes (so the backup is made), and the last text is kept
// to tell whether the run ended patched.
#include <string>

#include "command/user_seam.h"

std::string bench_last_box_text;

int show_box(const std::string& text, const std::string&, unsigned) {
  bench_last_box_text = text;
  return BOX_ANSWER_YES;
}

void play_closing_sound() {}
