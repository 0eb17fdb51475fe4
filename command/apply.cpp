/*
 * Carries out the file steps of a run through the engine and turns the engine's result codes into
 * answers the command can act on or show. read_run_files fills the run_files that the later steps
 * depend on: back_up_rom and swap_in both hand its ROM snapshot to the engine, so they work from
 * what was read and not from a fresh read. Failures in these steps go through a box_for_ function
 * and failure_box, which makes the question. read_file_for_info stands apart and gives its reason
 * as plain text.
 */
#include "command/apply.h"

#include "command/file_boxes.h"
#include "command/messages.h"
#include "engine/backup.h"
#include "engine/limits.h"

namespace {

question failure_box(const file_failure_box& box) {
  return question_of(*box.message, file_failure_text(box));
}

}  // namespace

lock_outcome lock_rom(const std::string& rom_path,
                      const std::string& patch_path, owned_file& lock) {
  // Leftovers are cleared in the taken case alone. A result not handled here would end as busy,
  // the answer that stops a run.
  switch (lock_rom_for_run(rom_path, lock)) {
    case run_lock_result::taken:
      remove_leftovers(rom_path, patch_path);
      return lock_outcome::taken;
    case run_lock_result::unavailable: return lock_outcome::unavailable;
    case run_lock_result::busy: break;
  }
  return lock_outcome::busy;
}

bool read_run_files(const std::string& rom_path, const std::string& patch_path,
                    run_files& files, question& failure) {
  int system_error = 0;
  // The patch comes first, so when both files are unreadable the box is about the patch, and the
  // ROM is not opened.
  const file_read_result patch =
      read_patch_file(patch_path, files.patch, system_error);
  if (patch != file_read_result::read) {
    failure = failure_box(box_for_patch_read(patch, system_error));
    return false;
  }
  const file_read_result rom = read_rom_file(rom_path, files.rom, system_error);
  if (rom != file_read_result::read) {
    failure = failure_box(box_for_rom_read(rom, system_error));
    return false;
  }
  return true;
}

bool read_file_for_info(const std::string& path, bool as_rom, byte_vector& out,
                        std::string& reason) {
  const uint64_t limit = as_rom ? ROM_SIZE_LIMIT : PATCH_SIZE_LIMIT;
  owned_file file = open_regular_file(path, file_access::read);
  // Starting from read_error lets a file that didn't open fail the test for success below and
  // reach the code that words the reason.
  whole_read read = whole_read::read_error;
  int error = 0;
  if (!file) {
    // The system's error is fetched right after the call that failed, before another call can
    // replace it.
    error = last_system_error();
  } else {
    read = read_whole_file(file, limit, out);
    if (read == whole_read::read_error) error = last_system_error();
    if (read == whole_read::no_memory) error = no_memory_system_error();
  }
  if (read == whole_read::read) return true;
  // The system's words are the default, and the two cases below replace them. A file over the
  // limit leaves error at 0, so its reason must come from the limit.
  reason = system_error_text(error);
  if (!file && open_failure_of(path, error) == open_failure::not_regular)
    reason = "it is no regular file, but a folder, device or the like";
  // Shifting by 20 turns bytes into megabytes: a limit of 33554432 bytes would read as 32.
  if (read == whole_read::too_large)
    reason = "it is larger than " + std::to_string(limit >> 20) + " megabytes";
  return false;
}

file_step back_up_rom(const std::string& rom_path, const run_files& files,
                      const std::string& patch_path) {
  // The ROM may have changed while the questions waited: a backup of what
  // it was then, and an earlier backup moved aside, would be for nothing.
  int system_error = 0;
  const rom_state state = rom_state_now(files.rom, system_error);
  // The last value, false, is choices_stay: trying again with the same choices would compare with
  // the same outdated snapshot.
  if (state != rom_state::unchanged)
    return {
        false, failure_box(box_for_rom_state(state, system_error)), {}, false};
  backup_report report;
  // The backup is made from the bytes in memory, the same ones the planned image was built from,
  // and not from a new read of the ROM.
  const backup_result made =
      make_backup(rom_path, files.rom.data, patch_path, report);
  switch (made) {
    case backup_result::made:
    // A backup that already holds these bytes serves as well as a new one, so the step counts as
    // done and shows the same notice.
    case backup_result::already_equal:
      return {true,
              message_of(
                  backup_saved_text(rom_path, report.earlier_backup_moved_to)),
              {}};
    case backup_result::copy_names_taken:
    case backup_result::numbered_names_taken:
    case backup_result::is_the_rom:
    case backup_result::is_the_patch:
    case backup_result::failed: break;
  }
  return {false, failure_box(box_for_backup(made, report.system_error)), {}};
}

file_step swap_in(const run_files& files, const byte_vector& image,
                  owned_file& lock, bool backup_made) {
  int system_error = 0;
  const replace_result replaced =
      replace_rom_file(files.rom, image, system_error, &lock);
  // Both replaced results count as done. The others leave the switch for the failure box, where
  // backup_made can change the wording.
  switch (replaced) {
    case replace_result::replaced: return {true, {}, {}};
    // The ROM is the result: a success that says what it can't vouch for.
    case replace_result::replaced_unconfirmed:
      return {true, {}, unconfirmed_swap_note(system_error)};
    case replace_result::rom_changed_meanwhile:
    case replace_result::new_file_names_taken:
    case replace_result::new_file_create_failed:
    case replace_result::new_file_write_failed:
    case replace_result::rom_move_failed: break;
  }
  return {false,
          failure_box(box_for_replace(replaced, system_error, backup_made)),
          {}};
}
