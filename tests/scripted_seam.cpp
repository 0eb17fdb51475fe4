/*
 * Plays the user for the command under test: ask_user and play_closing_sound record what they are
 * given in the one global script and answer from it. A test resets the script, sets its answers,
 * runs the command, then compares the recorded texts through shown_texts and boxes_are. The
 * expected texts that depend on a ROM come from looks_fine_for and done_for, which compute the
 * checksums from the bytes.
 */
#include "tests/scripted_seam.h"

#include "command/messages.h"
#include "command/user_seam.h"
#include "engine/crc32.h"
#include "engine/rom_image.h"

box_script script;

void reset_script() { script = box_script{}; }

box_answer ask_user(const question& q) {
  // Recorded before the trigger runs, so the trigger already finds this box in shown; it may also
  // still change the answer, which is read afterwards.
  script.shown.push_back(q);
  if (script.trigger && q.text.rfind(script.trigger_prefix, 0) == 0)
    script.trigger();
  switch (q.kind) {
    case question_kind::backup: return script.backup_answer;
    case question_kind::add_header: return script.header_answer;
    case question_kind::remove_header: return script.remove_header_answer;
    case question_kind::go_on: return script.go_on_answer;
    case question_kind::message: break;
  }
  return box_answer::ok;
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
  // The size check comes first and keeps starts[i] in range.
  for (size_t i = 0; same && i < shown.size(); ++i)
    same = shown[i].rfind(starts[i], 0) == 0;
  if (same) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "boxes shown:";
  for (const std::string& text : shown) failure << "\n  [" << text << "]";
  failure << "\nexpected boxes starting with:";
  for (const std::string& text : starts) failure << "\n  [" << text << "]";
  return failure;
}

namespace {
uint32_t data_crc32(const bytes& rom) {
  // Only the size decides: of 0x300200 bytes, the last 0x300000 are summed.
  const size_t skipped = has_copier_header(rom.size()) ? 0x200 : 0;
  return crc32(rom.data() + skipped, rom.size() - skipped);
}
}  // namespace

std::string looks_fine_for(const bytes& rom) {
  return looks_fine_text(false, has_copier_header(rom.size()), data_crc32(rom));
}

std::string done_for(const bytes& patched) {
  return done_text(data_crc32(patched), has_copier_header(patched.size()),
                   crc32(patched.data(), patched.size()));
}
