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
                              const std::vector<unsigned char>& rom_bytes) {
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
  std::vector<unsigned char> held;
  int64_t read = read_whole_file(file, rom_bytes.size(), held);
  if (read == -3) return backup_at_name::unusable;
  return read >= 0 && held == rom_bytes ? backup_at_name::equal
                                        : backup_at_name::different;
}

// Moves the earlier backup to the first free "<backup>.N". Returns 1 with
// moved_to set, BACKUP_NAMES_TAKEN or BACKUP_FAILED. A move whose folder
// could not be synced is undone as far as it can be: the backup stands on
// the disk before the ROM changes, or the run goes no further.
int32_t keep_earlier_backup_aside(const std::string& backup,
                                  std::string& moved_to, int& system_error) {
  for (int number = 1; number <= NUMBERED_BACKUP_NAME_COUNT; ++number) {
    const std::string name = backup + "." + std::to_string(number);
    if (name_is_taken(name)) continue;
    switch (move_to_free_name(backup, name)) {
      case move_outcome::moved: moved_to = name; return 1;
      case move_outcome::moved_unsynced:
        system_error = last_system_error();
        move_to_free_name(name, backup);
        return BACKUP_FAILED;
      case move_outcome::not_moved: break;
    }
    system_error = last_system_error();
    // Taken since it was looked at: the next one.
    if (!name_is_taken(name)) return BACKUP_FAILED;
  }
  return BACKUP_NAMES_TAKEN;
}

}  // namespace

std::string backup_path_for(const std::string& rom_path) {
  return rom_path + ".bak";
}

int32_t make_backup(const std::string& rom_path,
                    const std::vector<unsigned char>& rom_bytes,
                    const std::string& patch_path, backup_report& report) {
  report = backup_report();
  try {
    const std::string backup = backup_path_for(rom_path);
    // A backup that is the ROM, or the patch, under another name would be
    // moved away from the very file it stands for.
    const file_identity at_backup = identity_of_path(backup);
    if (same_identity(identity_of_path(rom_path), at_backup) ||
        (!patch_path.empty() &&
         same_identity(identity_of_path(patch_path), at_backup)))
      return BACKUP_FAILED;
    const backup_at_name existing = look_at_backup(backup, rom_bytes);
    if (existing == backup_at_name::equal) return BACKUP_ALREADY_EQUAL;
    if (existing == backup_at_name::unusable) {
      report.system_error = last_system_error();
      return BACKUP_FAILED;
    }

    // The copy is whole and on the disk before anything else moves.
    owned_file file;
    std::string copy;
    int32_t created = create_new_file_beside(backup + NEW_FILE_SUFFIX,
                                             permissions_of_path(rom_path),
                                             file, copy, report.system_error);
    if (created == NEW_FILE_NAMES_TAKEN) return BACKUP_NAMES_TAKEN;
    if (created != 1) return BACKUP_FAILED;
    if (write_new_file(file, rom_bytes, report.system_error) != 1) {
      remove_file(copy);
      return BACKUP_FAILED;
    }
    if (existing == backup_at_name::different) {
      int32_t kept = keep_earlier_backup_aside(
          backup, report.earlier_backup_moved_to, report.system_error);
      if (kept != 1) {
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
      return BACKUP_FAILED;
    }
    return BACKUP_MADE;
  } catch (const std::bad_alloc&) {
    report.system_error = no_memory_system_error();
    return BACKUP_FAILED;
  }
}
