#include "command/messages.h"

#include "engine/ips_patch.h"
#include "engine/rom_file.h"

std::string header_question_text(int megabytes) {
  return "This ROM has no copier header: it is exactly " +
         std::to_string(megabytes) +
         " megabytes long.\nWas the patch made for a ROM with a 512-byte "
         "copier header?\n\nYes: add a blank copier header, then patch.\nNo: "
         "patch the ROM as it is, without a header.\nCancel: stop here; "
         "nothing is changed.";
}

std::string backup_saved_text(const std::string& rom_path) {
  return "Backup successfully saved to " + backup_path_for(rom_path) +
         "\n\nIf you want to use the backup ROM again, just rename it without "
         "the extra .bak extension.";
}

// No default below: a failure added to the walk without a box here stops
// the build.
#pragma GCC diagnostic error "-Wswitch"
const box_message* message_for_pass_failure(int32_t code) {
  switch (static_cast<ips_result>(code)) {
    case PATCH_OPEN_FAILED: return &MSG_PATCH_OPEN_FAILED;
    case ROM_OPEN_FAILED: return &MSG_ROM_OPEN_FAILED;
    case BAD_PATCH_HEADER: return &MSG_BAD_PATCH_HEADER;
    case TRUNCATED_PATCH: return &MSG_TRUNCATED_PATCH;
    case ROM_WRITE_FAILED: return &MSG_ROM_WRITE_FAILED;
    case MISSING_END_MARKER: return &MSG_MISSING_END_MARKER;
    case IPS_OK: break;
  }
  return nullptr;
}
