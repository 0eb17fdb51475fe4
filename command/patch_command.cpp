#include "command/patch_command.h"

#include <cstdint>

#include "command/messages.h"
#include "command/selections.h"
#include "engine/ips_patch.h"
#include "engine/patch_format.h"
#include "engine/rom_expand.h"
#include "engine/rom_file.h"

// Every switch over an engine result names each of its values: a result
// added to the engine without its handling here stops the build.
#pragma GCC diagnostic error "-Wswitch"

std::string rom_path;
std::string patch_path;
void* app_instance = nullptr;

namespace {

// Lengths of ROM data, copier header not included. A ROM of exactly one of
// these lengths is the game without its header.
constexpr uint32_t MIB = 0x100000;
constexpr uint32_t ROM_3MIB = 3 * MIB;  // the unexpanded game
constexpr uint32_t ROM_4MIB = 4 * MIB;
constexpr uint32_t ROM_6MIB = 6 * MIB;

bool command_running = false;

void show(const box_message& message, const char* note = "") {
  show_box(std::string(message.text) + note, message.caption, message.flags);
}

// Shows a question and returns the answer.
int ask(const box_message& question) {
  return show_box(question.text, question.caption, question.flags);
}

void clear_selections() {
  rom_path.clear();
  patch_path.clear();
}

// What a run does at its end with the two choices.
enum class choices { keep, clear };

// The box for a failed pass. A file that isn't IPS at all may still be a
// patch in a format the user can be told about.
const box_message& box_for_pass_failure(int32_t code,
                                        const std::string& patch) {
  if (code == BAD_PATCH_HEADER) {
    switch (static_cast<patch_format>(sniff_patch_format(patch))) {
      case PATCH_FORMAT_BPS: return MSG_BPS_PATCH;
      case PATCH_FORMAT_UPS: return MSG_UPS_PATCH;
      case PATCH_FORMAT_OTHER: break;
    }
  }
  const box_message* box = message_for_pass_failure(code);
  return box ? *box : MSG_UNKNOWN_FAILURE;
}

// What the user says the ROM is, when its length leaves it in doubt.
enum class header_choice {
  present,  // a headered image, or a length the guard doesn't question
  add,      // give the ROM a blank copier header first
  absent,   // patch it as it is, counting in ROM offsets
  cancel,
};

header_choice ask_about_header(int32_t size) {
  int megabytes = 0;
  for (uint32_t length : {ROM_3MIB, ROM_4MIB, ROM_6MIB})
    if (static_cast<uint32_t>(size) == length)
      megabytes = static_cast<int>(length / MIB);
  if (megabytes == 0) return header_choice::present;
  const std::string text = header_question_text(megabytes);
  switch (ask({text.c_str(), PROGRAM_NAME, HEADER_QUESTION_FLAGS})) {
    case BOX_ANSWER_YES: return header_choice::add;
    case BOX_ANSWER_NO: return header_choice::absent;
    default: return header_choice::cancel;  // a closed box, too
  }
}

// The expansion a patch reaching up to largest_offset needs, if any.
struct expansion_plan {
  uint32_t rom_length;
  bool to_exhirom;
  const box_message* grown_message;
};

const expansion_plan* plan_expansion(int32_t largest_offset,
                                     uint32_t header_size) {
  static const expansion_plan to_6mib{ROM_6MIB, true, &MSG_GROWN_6MIB};
  static const expansion_plan to_4mib{ROM_4MIB, false, &MSG_GROWN_4MIB};
  auto offset = static_cast<uint32_t>(largest_offset);
  if (offset > ROM_4MIB + header_size) return &to_6mib;
  if (offset > ROM_3MIB + header_size) return &to_4mib;
  return nullptr;
}

// How growing the ROM for the patch went.
enum class growth {
  untouched,  // no growth needed or possible: patch on
  grown,
  vanished,  // the ROM is gone
  failed,    // the ROM may be partly grown: patching on would break it
};

growth grow_if_needed(const std::string& rom, int32_t largest_offset,
                      uint32_t header_size) {
  const expansion_plan* plan = plan_expansion(largest_offset, header_size);
  if (!plan) return growth::untouched;
  // Boxes were open since the ROM was first measured, and the user may have
  // moved, deleted or replaced it meanwhile: a vanished ROM must not be made
  // anew from filler, nor a changed one grown by a stale amount.
  int32_t size = measure_file_size(rom);
  if (size < 0) return growth::vanished;
  const uint32_t target = plan->rom_length + header_size;
  // A ROM already as long as the layout, or longer, has room for it.
  if (static_cast<uint32_t>(size) >= target) return growth::untouched;
  switch (static_cast<expand_result>(
      expand_rom(rom, target - static_cast<uint32_t>(size), plan->to_exhirom,
                 header_size))) {
    case EXPAND_DONE: show(*plan->grown_message); return growth::grown;
    case EXPAND_FAILED: return growth::failed;
    // Never asked for more than the layout's length: a fault of ours, and
    // the ROM can't take the patch without its layout.
    case EXPAND_REFUSED: return growth::failed;
  }
  return growth::failed;
}

// Shows a failure that came after the ROM may have been changed. With a
// backup from this run, the ROM gets its old bytes back first.
void show_failure(const box_message& message, const std::string& rom,
                  bool restore) {
  if (!restore) {
    show(message);
    return;
  }
  switch (static_cast<restore_result>(restore_backup(rom))) {
    case RESTORE_DONE: show(message, RESTORED_NOTE); return;
    case RESTORE_FAILED: break;
  }
  show(message, RESTORE_FAILED_NOTE);
}

// Everything after the two choices were found present and different and
// the ROM was locked for this run.
choices patch_with(const std::string& rom, const std::string& patch) {
  int32_t largest_offset = apply_ips_patch(rom, patch, false);
  // Measured before the pass result is looked at: a vanished ROM is reported
  // as a size problem, and the choices are kept.
  int32_t size = measure_file_size(rom);
  if (size < 0) {
    show(MSG_SIZE_FAILED);
    return choices::keep;
  }
  if (largest_offset < 0) {
    show(box_for_pass_failure(largest_offset, patch));
    return choices::clear;
  }

  show(MSG_LOOKS_FINE);
  const header_choice header = ask_about_header(size);
  if (header == header_choice::cancel) {
    show(MSG_HEADER_CANCELLED);
    return choices::keep;
  }

  bool backup_made = false;
  if (ask(MSG_BACKUP_QUESTION) == BOX_ANSWER_YES) {
    if (make_backup(rom, patch) != BACKUP_MADE) {
      show(MSG_BACKUP_FAILED);
      return choices::keep;
    }
    backup_made = true;
    show_box(backup_saved_text(rom), PROGRAM_NAME, BOX_OK);
  }

  if (header == header_choice::add && add_copier_header(rom) != HEADER_ADDED) {
    show_failure(MSG_HEADER_FAILED, rom, backup_made);
    return choices::clear;
  }

  const uint32_t header_size =
      header == header_choice::absent ? 0 : COPIER_HEADER_SIZE;
  const growth grown = grow_if_needed(rom, largest_offset, header_size);
  switch (grown) {
    case growth::untouched:
    case growth::grown: break;
    case growth::vanished: show(MSG_ROM_OPEN_FAILED); return choices::clear;
    case growth::failed:
      show_failure(MSG_EXPAND_FAILED, rom, backup_made);
      return choices::clear;
  }

  int32_t written = apply_ips_patch(rom, patch, true);
  if (written < 0) {
    const bool changed_before_pass =
        header == header_choice::add || grown == growth::grown;
    // The other failures come before the pass writes anything.
    const bool pass_may_have_written =
        written == ROM_WRITE_FAILED || !message_for_pass_failure(written);
    show_failure(box_for_pass_failure(written, patch), rom,
                 backup_made && (changed_before_pass || pass_may_have_written));
    return choices::clear;
  }
  show(MSG_DONE);
  play_closing_sound();
  return choices::clear;
}

}  // namespace

bool patch_command_running() { return command_running; }

void run_patch_command() {
  if (command_running) return;
  if (rom_path.empty()) return show(MSG_NO_ROM);
  if (patch_path.empty()) return show(MSG_NO_PATCH);
  if (rom_path == patch_path || same_file(rom_path, patch_path))
    return show(MSG_SAME_FILE);

  // The run works on the choices as they were when it started.
  const std::string rom = rom_path;
  const std::string patch = patch_path;
  // Held to the end of the run. A ROM that can't be opened isn't locked, and
  // the steps below say what is wrong with it.
  owned_file lock;
  switch (static_cast<run_lock_result>(lock_rom_for_run(rom, lock))) {
    case RUN_LOCK_TAKEN:
    case RUN_LOCK_UNAVAILABLE: break;
    case RUN_LOCK_BUSY: return show(MSG_ROM_BUSY);
  }

  command_running = true;
  choices end = patch_with(rom, patch);
  command_running = false;
  if (end == choices::clear) clear_selections();
}
