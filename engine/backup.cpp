#include "engine/backup.h"

#include <cstdint>
#include <new>
#include <string>

#include "engine/file_io.h"
#include "engine/limits.h"
#include "engine/rom_file.h"

namespace {

enum class backup_at_name { none, equal, different, unusable };

// What has the backup's name now, beside the bytes about to be backed up.
// Anything that is not a regular file (a folder, a FIFO, a device) is no
// backup of ours and stays where it is.
backup_at_name look_at_backup(const std::string& backup,
                              const file_bytes& rom_bytes) {
  if (!name_is_taken(backup)) return backup_at_name::none;
  owned_file file = open_regular_file(backup, file_access::read);
  if (!file) {
    // A dangling link or a file this user may not read is moved aside like
    // any other backup; a moved name loses nothing.
    return open_failure_of(backup, last_system_error()) ==
                   open_failure::not_regular
               ? backup_at_name::unusable
               : backup_at_name::different;
  }
  file_bytes held;
  switch (read_whole_file(file, rom_bytes.size(), held)) {
    case whole_read::read:
      return held == rom_bytes ? backup_at_name::equal
                               : backup_at_name::different;
    case whole_read::no_memory: return backup_at_name::unusable;
    case whole_read::read_error:
    case whole_read::too_large: break;
  }
  return backup_at_name::different;
}

// Moves the earlier backup to the first free "<backup>.N": made with
// moved_to set, numbered_names_taken or failed. A move whose folder
// could not be synced is undone as far as it can be: the backup stands on
// the disk before the ROM changes, or the run goes no further.
backup_result keep_earlier_backup_aside(const std::string& backup,
                                        std::string& moved_to,
                                        int& system_error) {
  for (int number = 1; number <= NUMBERED_BACKUP_NAME_COUNT; ++number) {
    const std::string name = backup + "." + std::to_string(number);
    if (name_is_taken(name)) continue;
    switch (move_to_free_name(backup, name)) {
      case move_outcome::moved: moved_to = name; return backup_result::made;
      case move_outcome::moved_unsynced:
        system_error = last_system_error();
        move_to_free_name(name, backup);
        return backup_result::failed;
      case move_outcome::not_moved: break;
    }
    system_error = last_system_error();
    // Taken since it was looked at: the next one.
    if (!name_is_taken(name)) return backup_result::failed;
  }
  return backup_result::numbered_names_taken;
}

}  // namespace

std::string backup_path_for(const std::string& rom_path) {
  return rom_path + ".bak";
}

backup_result make_backup(const std::string& rom_path,
                          const file_bytes& rom_bytes,
                          const std::string& patch_path,
                          backup_report& report) {
  report = backup_report();
  try {
    const std::string backup = backup_path_for(rom_path);
    // A backup that is the ROM, or the patch, under another name would be
    // moved away from the very file it stands for.
    const file_identity at_backup = identity_of_path(backup);
    if (same_identity(identity_of_path(rom_path), at_backup))
      return backup_result::is_the_rom;
    if (!patch_path.empty() &&
        same_identity(identity_of_path(patch_path), at_backup))
      return backup_result::is_the_patch;
    const backup_at_name existing = look_at_backup(backup, rom_bytes);
    if (existing == backup_at_name::equal) return backup_result::already_equal;
    if (existing == backup_at_name::unusable) {
      report.system_error = last_system_error();
      return backup_result::failed;
    }

    // The copy is whole and on the disk before anything else moves.
    owned_file file;
    std::string copy;
    switch (create_new_file_beside(backup + NEW_FILE_SUFFIX,
                                   permissions_of_path(rom_path), file, copy,
                                   report.system_error)) {
      case new_file_result::created: break;
      case new_file_result::names_taken: return backup_result::copy_names_taken;
      case new_file_result::create_failed: return backup_result::failed;
    }
    if (!write_new_file(file, rom_bytes.data(), rom_bytes.size(),
                        report.system_error)) {
      remove_file(copy);
      return backup_result::failed;
    }
    if (existing == backup_at_name::different) {
      const backup_result kept = keep_earlier_backup_aside(
          backup, report.earlier_backup_moved_to, report.system_error);
      if (kept != backup_result::made) {
        remove_file(copy);
        return kept;
      }
    }
    const move_outcome copied = move_to_free_name(copy, backup);
    if (copied != move_outcome::moved) {
      report.system_error = last_system_error();
      // Moved but not on the disk: taken back, as if it had not moved.
      remove_file(copied == move_outcome::moved_unsynced ? backup : copy);
      // The earlier backup goes back to its own name where it can.
      if (!report.earlier_backup_moved_to.empty() &&
          move_to_free_name(report.earlier_backup_moved_to, backup) !=
              move_outcome::not_moved)
        report.earlier_backup_moved_to.clear();
      return backup_result::failed;
    }
    return backup_result::made;
  } catch (const std::bad_alloc&) {
    report.system_error = no_memory_system_error();
    return backup_result::failed;
  }
}
