#include "engine/backup.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "engine/byte_block.h"
#include "engine/file_io.h"
#include "engine/rom_file.h"

namespace {

// How many numbered names an earlier backup may be kept aside under.
constexpr int EARLIER_BACKUP_NAMES = 99;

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
  for (int number = 1; number <= EARLIER_BACKUP_NAMES; ++number) {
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

// ------------------------------------------------------------------------
// The file-to-file copies the command made before it read the ROM once.

namespace {
// How many names are tried for the backup's temporary copy. A name that is
// taken (a planted link, a user's own file) is never opened, and the next
// one is tried.
constexpr int TEMPORARY_NAME_TRIES = 100;

// The short name the copy takes in the backup's folder when the backup's
// own name leaves no room for the suffix.
constexpr const char* SHORT_TEMPORARY_NAME = "dovrel.bak.tmp";

std::string folder_part(const std::string& path) {
#ifdef _WIN32
  size_t end = path.find_last_of("\\/:");
#else
  size_t end = path.find_last_of('/');
#endif
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// The block a whole file is read through in. Small enough to stay in the
// processor's cache and to be the same memory at every read: a fresh
// megabyte costs a page fault per 4 KiB on every call, more than copying
// the file through it does.
constexpr size_t READ_THROUGH_BLOCK_SIZE = size_t{64} << 10;

// Reads the file from its start to its end, handing each block to take with
// its offset; take returns false to stop. Returns the number of bytes read,
// or -1 on a read error, when take stopped, or when there was no memory.
int64_t read_through(
    const owned_file& file,
    const std::function<bool(const unsigned char*, size_t, uint64_t)>& take) {
  std::unique_ptr<unsigned char[]> block =
      allocate_block(READ_THROUGH_BLOCK_SIZE);
  if (!block) return -1;
  uint64_t offset = 0;
  for (;;) {
    int64_t got = read_at(file, offset, block.get(), READ_THROUGH_BLOCK_SIZE);
    if (got < 0) return -1;
    if (got == 0) return static_cast<int64_t>(offset);
    if (!take(block.get(), static_cast<size_t>(got), offset)) return -1;
    offset += static_cast<uint64_t>(got);
  }
}

// Copies the whole of from to the start of to. Returns the number of bytes
// copied, or -1 on a read or write error.
int64_t copy_whole_file(const owned_file& from, const owned_file& to) {
  return read_through(
      from, [&](const unsigned char* block, size_t count, uint64_t offset) {
        return write_at(to, offset, block, count);
      });
}

// An existing backup that can't be opened for writing is read-only, held by
// another program, or no regular file; it is left alone rather than
// replaced behind its owner's back.
bool existing_backup_is_replaceable(const std::string& backup_path) {
  if (!identity_of_path(backup_path).known) return true;
  return open_regular_file(backup_path, file_access::read_write).is_open();
}

// Creates the temporary copy under the first name nothing has: beside the
// backup, or under a short name in its folder when the backup's name is too
// long to take a suffix.
owned_file create_temporary(const std::string& backup_path,
                            unsigned permissions, std::string& name) {
  for (const std::string& base :
       {backup_path + ".tmp",
        folder_part(backup_path) + SHORT_TEMPORARY_NAME}) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
      name = attempt == 0 ? base : base + "." + std::to_string(attempt);
      owned_file file = create_new_file(name, permissions);
      if (file) return file;
      // Only a taken name calls for another; any other refusal (no room, no
      // right to write, a name too long) meets every name of this form.
      if (!name_is_taken(name)) break;
    }
  }
  return owned_file();
}

// Fills the new temporary file with the ROM and puts it on the disk.
bool write_temporary(const owned_file& rom, owned_file& temporary) {
  bool written = copy_whole_file(rom, temporary) >= 0 && sync_file(temporary);
  return close_file(temporary) && written;
}

}  // namespace

int32_t measure_file_size(const std::string& path) {
  owned_file file = open_regular_file(path, file_access::read);
  if (!file) return SIZE_FAILED;
  // A length no result can hold is no size the caller can act on.
  int64_t length = read_through(
      file, [](const unsigned char*, size_t count, uint64_t offset) {
        return offset + count <= INT32_MAX;
      });
  return length < 0 ? SIZE_FAILED : static_cast<int32_t>(length);
}

int32_t make_backup(const std::string& rom_path,
                    const std::string& patch_path) {
  const std::string backup_path = backup_path_for(rom_path);
  owned_file rom = open_regular_file(rom_path, file_access::read);
  if (!rom) return BACKUP_FAILED;

  // Replacing a backup that is the ROM, or the patch, under another name
  // would lose the very file the backup is for.
  const file_identity backup = identity_of_path(backup_path);
  if (same_identity(identity_of(rom), backup)) return BACKUP_FAILED;
  if (!patch_path.empty() &&
      same_identity(identity_of_path(patch_path), backup))
    return BACKUP_FAILED;
  if (!existing_backup_is_replaceable(backup_path)) return BACKUP_FAILED;

  std::string temporary_path;
  owned_file temporary =
      create_temporary(backup_path, permission_bits(rom), temporary_path);
  if (!temporary) return BACKUP_FAILED;
  if (write_temporary(rom, temporary) &&
      replace_file(temporary_path, backup_path))
    return BACKUP_MADE;
  remove_file(temporary_path);
  return BACKUP_FAILED;
}

int32_t restore_backup(const std::string& rom_path) {
  owned_file backup =
      open_regular_file(backup_path_for(rom_path), file_access::read);
  if (!backup) return RESTORE_FAILED;
  // The ROM must still be the file the run worked on: it is never created.
  owned_file rom = open_regular_file(rom_path, file_access::read_write);
  if (!rom || same_identity(identity_of(rom), identity_of(backup)))
    return RESTORE_FAILED;
  int64_t length = copy_whole_file(backup, rom);
  bool restored = length >= 0 &&
                  set_file_length(rom, static_cast<uint64_t>(length)) &&
                  sync_file(rom);
  return close_file(rom) && restored ? RESTORE_DONE : RESTORE_FAILED;
}
