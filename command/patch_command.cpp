#include "patch_command.h"

#include "../engine/ips_patch.h"
#include "../engine/rom_expand.h"
#include "../engine/rom_file.h"
#include "messages.h"
#include "selections.h"

std::string rom_path;
std::string patch_path;
void* app_instance = nullptr;

namespace {

bool command_running = false;

void show(const box_message& message) {
  show_box(message.text, message.caption, message.flags);
}

void clear_selections() {
  rom_path.clear();
  patch_path.clear();
}

// The expansion a patch reaching up to largest_offset needs, if any.
struct expansion_plan {
  int32_t target;
  bool to_exhirom;
  const box_message* grown_message;
};

const expansion_plan* plan_expansion(int32_t largest_offset) {
  static const expansion_plan to_6mib{IMAGE_6MIB, true, &MSG_GROWN_6MIB};
  static const expansion_plan to_4mib{IMAGE_4MIB, false, &MSG_GROWN_4MIB};
  if (largest_offset > IMAGE_4MIB) return &to_6mib;
  if (largest_offset > IMAGE_3MIB) return &to_4mib;
  return nullptr;
}

// How growing the ROM for the patch went.
enum class growth {
  ready,     // grown, or no growth needed or possible: patch on
  vanished,  // the ROM is gone
  failed,    // the ROM may be partly grown: patching on would break it
};

growth expand_if_needed(const std::string& rom, int32_t largest_offset) {
  const expansion_plan* plan = plan_expansion(largest_offset);
  if (!plan) return growth::ready;
  // Boxes were open since the ROM was first measured, and the user may have
  // moved, deleted or replaced it meanwhile: a vanished ROM must not be made
  // anew from filler, nor a changed one grown by a stale amount.
  int32_t size = measure_file_size(rom);
  if (size < 0) return growth::vanished;
  if (size == plan->target) return growth::ready;
  // A ROM already longer than the target makes the difference negative; as
  // an unsigned count it is far over the limit and the expansion refuses it.
  auto added = static_cast<uint32_t>(static_cast<int64_t>(plan->target) - size);
  int32_t result = expand_rom(rom, added, plan->to_exhirom);
  if (result == EXPAND_DONE) show(*plan->grown_message);
  return result == EXPAND_FAILED ? growth::failed : growth::ready;
}

// Everything after the two choices were found present and different.
// Returns true when the selections are to be cleared afterwards.
bool patch_with(const std::string& rom, const std::string& patch) {
  int32_t largest_offset = apply_ips_patch(rom, patch, false);
  // Measured before the pass result is looked at: a vanished ROM is reported
  // as a size problem, and the choices are kept.
  int32_t size = measure_file_size(rom);
  if (size < 0) {
    show(MSG_SIZE_FAILED);
    return false;
  }
  if (largest_offset < 0) {
    show(message_for_pass_failure(largest_offset));
    return true;
  }

  show(MSG_LOOKS_FINE);
  if (show_box(MSG_BACKUP_QUESTION.text, MSG_BACKUP_QUESTION.caption,
               MSG_BACKUP_QUESTION.flags) == BOX_ANSWER_YES) {
    if (make_backup(rom) != BACKUP_MADE) {
      show(MSG_BACKUP_FAILED);
      return false;
    }
    show_box(MSG_BACKUP_SAVED_START.text + backup_path_for(rom) +
                 MSG_BACKUP_SAVED_END,
             MSG_BACKUP_SAVED_START.caption, MSG_BACKUP_SAVED_START.flags);
  }

  switch (expand_if_needed(rom, largest_offset)) {
    case growth::ready: break;
    case growth::vanished: show(MSG_ROM_OPEN_FAILED); return true;
    case growth::failed: show(MSG_EXPAND_FAILED); return true;
  }

  int32_t written = apply_ips_patch(rom, patch, true);
  if (written < 0) {
    show(message_for_pass_failure(written));
    return true;
  }
  show(MSG_DONE);
  play_closing_sound();
  return true;
}

}  // namespace

const box_message& message_for_pass_failure(int32_t code) {
  switch (code) {
    case PATCH_OPEN_FAILED: return MSG_PATCH_OPEN_FAILED;
    case ROM_OPEN_FAILED: return MSG_ROM_OPEN_FAILED;
    case BAD_PATCH_HEADER: return MSG_BAD_PATCH_HEADER;
    case TRUNCATED_PATCH: return MSG_TRUNCATED_PATCH;
    default: return MSG_ROM_WRITE_FAILED;
  }
}

bool patch_command_running() { return command_running; }

void run_patch_command() {
  if (command_running) return;
  if (rom_path.empty()) return show(MSG_NO_ROM);
  if (patch_path.empty()) return show(MSG_NO_PATCH);
  if (rom_path == patch_path) return show(MSG_SAME_FILE);

  command_running = true;
  // The run works on the choices as they were when it started.
  const std::string rom = rom_path;
  const std::string patch = patch_path;
  bool clear = patch_with(rom, patch);
  command_running = false;
  if (clear) clear_selections();
}
