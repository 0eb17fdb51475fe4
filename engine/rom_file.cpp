#include "engine/rom_file.h"

#include <new>
#include <string>
#include <utility>

#include "engine/file_io.h"

namespace {

// What a failed open of the ROM or the patch means to the user.
int32_t read_result_of_open_failure(const std::string& path, int system_error,
                                    bool wants_writing) {
  switch (open_failure_of(path, system_error)) {
    case open_failure::missing: return FILE_MISSING;
    case open_failure::not_regular: return FILE_NOT_REGULAR;
    case open_failure::no_write_access:
      return wants_writing ? FILE_READ_ONLY : FILE_OPEN_FAILED;
    case open_failure::other: break;
  }
  return FILE_OPEN_FAILED;
}

int32_t read_result_of_read(int64_t read) {
  if (read >= 0) return FILE_READ;
  if (read == -2) return FILE_TOO_LARGE;
  if (read == -3) return FILE_NO_MEMORY;
  return FILE_READ_FAILED;
}

// Opens path with access and reads it whole, at most limit bytes; stamp
// gets what the file was before its first byte was read.
int32_t read_file_once(const std::string& path, file_access access,
                       uint64_t limit, std::vector<unsigned char>& out,
                       file_stamp* stamp, int& system_error) {
  system_error = 0;
  owned_file file = open_regular_file(path, access);
  if (!file) {
    system_error = last_system_error();
    return read_result_of_open_failure(path, system_error,
                                       access == file_access::read_write);
  }
  if (stamp) {
    *stamp = stamp_of(file);
    if (!stamp->known) {
      system_error = last_system_error();
      return FILE_READ_FAILED;
    }
  }
  int32_t result = read_result_of_read(read_whole_file(file, limit, out));
  if (result != FILE_READ) system_error = last_system_error();
  return result;
}

#ifdef _WIN32
constexpr bool REPLACES_OPEN_FILES = false;
#else
constexpr bool REPLACES_OPEN_FILES = true;
#endif

// Whether the file at the ROM's name is still the one the run read: 1 when
// it is, ROM_CHANGED_MEANWHILE when another program changed, replaced or
// removed it, ROM_MOVE_FAILED when it could not be looked at (an I/O error
// is no change by anyone).
int32_t check_rom_unchanged(const std::string& rom, const file_stamp& read,
                            int& system_error) {
  const file_stamp now = stamp_of_path(rom);
  if (now.known) return same_stamp(now, read) ? 1 : ROM_CHANGED_MEANWHILE;
  const int error = last_system_error();
  if (open_failure_of(rom, error) == open_failure::missing)
    return ROM_CHANGED_MEANWHILE;
  system_error = error;
  return ROM_MOVE_FAILED;
}

// Gives up the new file's name after a failure, keeping the failure's code.
void abandon(owned_file& file, const std::string& name) {
  close_file(file);
  remove_file(name);
}

}  // namespace

int32_t read_patch_file(const std::string& path,
                        std::vector<unsigned char>& out, int& system_error) {
  try {
    return read_file_once(path, file_access::read, PATCH_SIZE_LIMIT, out,
                          nullptr, system_error);
  } catch (const std::bad_alloc&) {
    system_error = no_memory_system_error();
    return FILE_NO_MEMORY;
  }
}

int32_t read_rom_file(const std::string& path, rom_snapshot& out,
                      int& system_error) {
  try {
    // Opened for writing too, though only read: the swap replaces the file,
    // which a read-only ROM must not have done to it.
    int32_t result =
        read_file_once(path, file_access::read_write, ROM_SIZE_LIMIT, out.data,
                       &out.stamp, system_error);
    if (result != FILE_READ) return result;
    // Without it the new image could go beside a link and replace the
    // link, not the ROM.
    out.real_path = real_path_of(path);
    if (out.real_path.empty()) {
      system_error = last_system_error();
      return FILE_READ_FAILED;
    }
    return FILE_READ;
  } catch (const std::bad_alloc&) {
    system_error = no_memory_system_error();
    return FILE_NO_MEMORY;
  }
}

std::string new_file_name(const std::string& base, int attempt) {
  return attempt == 0 ? base : base + "." + std::to_string(attempt);
}

int32_t create_new_file_beside(const std::string& base,
                               const file_permissions& like, owned_file& file,
                               std::string& name, int& system_error) {
  for (int attempt = 0; attempt < NEW_FILE_NAME_COUNT; ++attempt) {
    name = new_file_name(base, attempt);
    file = create_new_file(name, like);
    if (file) {
      // Held while it is written, so that a later run tells it from the
      // leftover of a killed one. Without locks there, it goes unlocked.
      try_lock_for_run(file);
      return 1;
    }
    system_error = last_system_error();
    // Only a taken name calls for another; any other refusal (no right to
    // write, a name too long, no room) meets every name of this form.
    if (!name_is_taken(name)) return NEW_FILE_CREATE_FAILED;
  }
  return NEW_FILE_NAMES_TAKEN;
}

int32_t write_new_file(owned_file& file, const std::vector<unsigned char>& data,
                       int& system_error) {
  bool written = write_at(file, 0, data.data(), data.size()) && sync_file(file);
  if (!written) system_error = last_system_error();
  if (!close_file(file) && written) {
    system_error = last_system_error();
    written = false;
  }
  return written ? 1 : NEW_FILE_WRITE_FAILED;
}

int32_t replace_rom_file(const rom_snapshot& snapshot,
                         const std::vector<unsigned char>& image,
                         int& system_error, owned_file* run_lock) {
  system_error = 0;
  try {
    const std::string& rom = snapshot.real_path;
    // Checked first so as not to write a whole image for nothing, and again
    // right before the move, the last moment another program could act.
    int32_t unchanged = check_rom_unchanged(rom, snapshot.stamp, system_error);
    if (unchanged != 1) return unchanged;

    owned_file file;
    std::string name;
    int32_t created =
        create_new_file_beside(rom + NEW_FILE_SUFFIX, permissions_of_path(rom),
                               file, name, system_error);
    if (created != 1) return created;
    if (write_new_file(file, image, system_error) != 1) {
      abandon(file, name);
      return NEW_FILE_WRITE_FAILED;
    }
    unchanged = check_rom_unchanged(rom, snapshot.stamp, system_error);
    if (unchanged != 1) {
      abandon(file, name);
      return unchanged;
    }
    if (!REPLACES_OPEN_FILES && run_lock) close_file(*run_lock);
    switch (move_over(name, rom)) {
      case move_outcome::moved: return ROM_REPLACED;
      case move_outcome::moved_unsynced:
        // The image itself is synced and at the ROM's name: the ROM has
        // changed, whatever the folder's sync said.
        system_error = last_system_error();
        return ROM_REPLACED;
      case move_outcome::not_moved: break;
    }
    system_error = last_system_error();
    remove_file(name);
    return ROM_MOVE_FAILED;
  } catch (const std::bad_alloc&) {
    system_error = no_memory_system_error();
    return NEW_FILE_CREATE_FAILED;
  }
}

namespace {

// True when name is base's or one of its numbered names: base ".1" to
// ".99", spelt as new_file_name spells them.
bool is_new_file_name_of(const std::string& name, const std::string& base) {
  if (name.compare(0, base.size(), base) != 0) return false;
  if (name.size() == base.size()) return true;
  const std::string number = name.substr(base.size());
  for (int attempt = 1; attempt < NEW_FILE_NAME_COUNT; ++attempt)
    if (number == "." + std::to_string(attempt)) return true;
  return false;
}

// The folder is listed once, rather than each of the names looked up.
void remove_leftovers_beside(const std::string& rom) {
  const std::string folder = folder_of(rom);
  std::vector<std::string> names;
  if (!list_folder(folder, names)) return;
  const std::string bases[] = {name_of(rom) + NEW_FILE_SUFFIX,
                               name_of(backup_path_for(rom)) + NEW_FILE_SUFFIX};
  const std::string prefix = rom.substr(0, rom.size() - name_of(rom).size());
  for (const std::string& name : names)
    for (const std::string& base : bases)
      if (is_new_file_name_of(name, base)) remove_unheld_file(prefix + name);
}

}  // namespace

void remove_leftovers(const std::string& rom_path) {
  try {
    const std::string real = real_path_of(rom_path);
    remove_leftovers_beside(rom_path);
    if (!real.empty() && real != rom_path) remove_leftovers_beside(real);
  } catch (const std::bad_alloc&) {
    // Left for a later run.
  }
}

bool same_file(const std::string& a, const std::string& b) {
  return same_identity(identity_of_path(a), identity_of_path(b));
}

namespace {

// A finished run may swap a new ROM in between the open and the lock; the
// lock is then taken again on the file the path names now, a few times.
constexpr int RUN_LOCK_TRIES = 8;

}  // namespace

int32_t lock_rom_for_run(const std::string& rom_path, owned_file& lock) {
  for (int attempt = 0; attempt < RUN_LOCK_TRIES; ++attempt) {
    owned_file rom = open_regular_file(rom_path, file_access::read);
    if (!rom) return RUN_LOCK_UNAVAILABLE;
    switch (try_lock_for_run(rom)) {
      case LOCK_TAKEN: break;
      case LOCK_HELD_ELSEWHERE: return RUN_LOCK_BUSY;
      default: return RUN_LOCK_UNAVAILABLE;
    }
    if (same_identity(identity_of(rom), identity_of_path(rom_path))) {
      lock = std::move(rom);
      return RUN_LOCK_TAKEN;
    }
  }
  return RUN_LOCK_UNAVAILABLE;
}
