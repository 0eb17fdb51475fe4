/*
 * Chooses the message for each failure the engine's file layer reports, and whether the system's
 * words follow it. The box_for_ functions share one shape: results with a message of their own
 * return from inside the switch, and the others break out to a general message at the end. The
 * success values are listed only to make the switch complete, as callers ask for a box after a
 * failure. file_failure_text then turns a box into the text shown.
 */
#include "command/file_boxes.h"

#include "engine/file_io.h"

namespace {

// The box keeps the message's address and no copy, so the message must outlive it, as the MSG_
// constants do. A temporary must not be passed.
file_failure_box from_system(const box_message& message, int system_error) {
  return {&message, system_error};
}
// For failures that the message explains in full. The 0 keeps file_failure_text from adding a
// system reason that has nothing to do with them.
file_failure_box of_its_own(const box_message& message) {
  return {&message, 0};
}

}  // namespace

file_failure_box box_for_rom_read(file_read_result result, int system_error) {
  switch (result) {
    case file_read_result::missing:
      return from_system(MSG_ROM_MISSING, system_error);
    case file_read_result::not_regular:
      // Only a folder has a message of its own. Anything else that is no regular file, such as a
      // device, gets the general one.
      return from_system(
          cause_of_system_error(system_error) == system_cause::is_a_folder
              ? MSG_ROM_IS_FOLDER
              : MSG_ROM_OPEN_FAILED,
          system_error);
    case file_read_result::read_only:
      return from_system(MSG_ROM_READ_ONLY, system_error);
    case file_read_result::not_allowed:
      return from_system(MSG_ROM_NOT_ALLOWED, system_error);
    case file_read_result::too_large: return of_its_own(MSG_ROM_TOO_LARGE);
    case file_read_result::no_memory: return of_its_own(MSG_NO_MEMORY);
    case file_read_result::open_failed:
      // A path that is too long arrives as a plain open_failed, and only the system's code tells
      // it apart.
      if (cause_of_system_error(system_error) == system_cause::name_too_long)
        return from_system(MSG_ROM_PATH_TOO_LONG, system_error);
      break;
    case file_read_result::read_failed:
    case file_read_result::read: break;
  }
  return from_system(MSG_ROM_OPEN_FAILED, system_error);
}

file_failure_box box_for_patch_read(file_read_result result, int system_error) {
  switch (result) {
    case file_read_result::too_large: return of_its_own(MSG_PATCH_TOO_LARGE);
    case file_read_result::no_memory: return of_its_own(MSG_NO_MEMORY);
    case file_read_result::missing:
      return from_system(MSG_PATCH_MISSING, system_error);
    // These share the general message for the patch, and the system's words after it tell them
    // apart.
    case file_read_result::not_regular:
    case file_read_result::read_only:
    case file_read_result::not_allowed:
    case file_read_result::open_failed:
    case file_read_result::read_failed:
    case file_read_result::read: break;
  }
  return from_system(MSG_PATCH_OPEN_FAILED, system_error);
}

file_failure_box box_for_replace(replace_result result, int system_error,
                                 bool backup_made) {
  switch (result) {
    case replace_result::rom_changed_meanwhile:
      // The ROM changed in either case, but after a backup the user also has a new file beside it,
      // so the message differs.
      return of_its_own(backup_made ? MSG_ROM_CHANGED_AFTER_BACKUP
                                    : MSG_ROM_CHANGED_MEANWHILE);
    case replace_result::new_file_names_taken:
      return of_its_own(MSG_NEW_FILE_NAMES_TAKEN);
    case replace_result::new_file_create_failed:
      // The new file could not be created, so the system's code is about the folder or the new
      // name and not about the ROM's content. Causes without advice of their own get the general
      // write message.
      switch (cause_of_system_error(system_error)) {
        case system_cause::not_allowed:
          return from_system(MSG_FOLDER_NOT_WRITABLE, system_error);
        case system_cause::name_too_long:
          return from_system(MSG_NAME_TOO_LONG, system_error);
        case system_cause::is_a_folder:
        case system_cause::other: break;
      }
      return from_system(MSG_ROM_WRITE_FAILED, system_error);
    case replace_result::new_file_write_failed:
      return from_system(MSG_ROM_WRITE_FAILED, system_error);
    case replace_result::rom_move_failed:
      return from_system(MSG_ROM_MOVE_FAILED, system_error);
    case replace_result::replaced:
    case replace_result::replaced_unconfirmed: break;
  }
  return from_system(MSG_ROM_WRITE_FAILED, system_error);
}

file_failure_box box_for_rom_state(rom_state state, int system_error) {
  switch (state) {
    case rom_state::changed: return of_its_own(MSG_ROM_CHANGED_MEANWHILE);
    // unknown means that the state could not be found out, so the box says the ROM could not be
    // opened, with the system's words.
    case rom_state::unknown:
    case rom_state::unchanged: break;
  }
  return from_system(MSG_ROM_OPEN_FAILED, system_error);
}

file_failure_box box_for_backup(backup_result result, int system_error) {
  switch (result) {
    // The four results before failed are refusals with a cause of their own, so no system code
    // goes with them. Only failed carries one.
    case backup_result::copy_names_taken:
      return of_its_own(MSG_BACKUP_NAMES_TAKEN);
    case backup_result::numbered_names_taken:
      return of_its_own(MSG_BACKUP_NUMBERED_NAMES_TAKEN);
    case backup_result::is_the_rom: return of_its_own(MSG_BACKUP_IS_THE_ROM);
    case backup_result::is_the_patch:
      return of_its_own(MSG_BACKUP_IS_THE_PATCH);
    case backup_result::failed:
    case backup_result::made:
    case backup_result::already_equal: break;
  }
  return from_system(MSG_BACKUP_FAILED, system_error);
}

std::string unconfirmed_swap_note(int system_error) {
  // The note is appended to the done box's text, so it brings its own blank line. Starting with a
  // std::string makes each + join strings.
  return std::string("\n\n") + SWAP_UNCONFIRMED_LINE +
         system_reason_line(system_error);
}

std::string file_failure_text(const file_failure_box& box) {
  // Works on a copy, so the shared message stays as it is. A box from of_its_own has code 0 and
  // gives the message's text alone.
  std::string text = box.message->text;
  if (box.system_error != 0) text += system_reason_line(box.system_error);
  return text;
}
