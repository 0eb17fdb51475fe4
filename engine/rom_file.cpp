#include "engine/rom_file.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine/file_io.h"

namespace {

// What a failed open of the ROM or the patch means to the user.
file_read_result read_result_of_open_failure(const std::string& path,
                                             int system_error,
                                             bool wants_writing) {
  switch (open_failure_of(path, system_error)) {
    case open_failure::missing: return file_read_result::missing;
    case open_failure::not_regular: return file_read_result::not_regular;
    case open_failure::read_only:
      return wants_writing ? file_read_result::read_only
                           : file_read_result::open_failed;
    case open_failure::no_write_access:
      return wants_writing ? file_read_result::not_allowed
                           : file_read_result::open_failed;
    case open_failure::other: break;
  }
  return file_read_result::open_failed;
}

file_read_result read_result_of_read(whole_read read) {
  switch (read) {
    case whole_read::read: return file_read_result::read;
    case whole_read::too_large: return file_read_result::too_large;
    case whole_read::no_memory: return file_read_result::no_memory;
    case whole_read::read_error: break;
  }
  return file_read_result::read_failed;
}

// Opens path with access and reads it whole, at most limit bytes; stamp
// gets what the file was before its first byte was read.
template <typename byte_vector_type>
file_read_result read_file_once(const std::string& path, file_access access,
                                uint64_t limit, byte_vector_type& out,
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
      return file_read_result::read_failed;
    }
  }
  const file_read_result result =
      read_result_of_read(read_whole_file(file, limit, out));
  if (result != file_read_result::read) system_error = last_system_error();
  return result;
}

#ifdef _WIN32
constexpr bool REPLACES_OPEN_FILES = false;
#else
constexpr bool REPLACES_OPEN_FILES = true;
#endif

rom_state of_failed_open(const std::string& rom, int& system_error) {
  const int error = last_system_error();
  if (open_failure_of(rom, error) == open_failure::missing)
    return rom_state::changed;
  system_error = error;
  return rom_state::unknown;
}

// Whether the file at the ROM's name holds the bytes the run read. The
// stamp alone misses a change of the same length made within one step of
// the file system's clock (whole seconds on ext4 with small inodes, two on
// FAT).
rom_state check_rom_content(const std::string& rom, const file_bytes& read,
                            int& system_error) {
  owned_file file = open_regular_file(rom, file_access::read);
  if (!file) return of_failed_open(rom, system_error);
  unsigned char piece[0x10000];
  uint64_t offset = 0;
  for (;;) {
    const int64_t got = read_at(file, offset, piece, sizeof piece);
    if (got < 0) {
      system_error = last_system_error();
      return rom_state::unknown;
    }
    const size_t count = static_cast<size_t>(got);
    if (read.size() - offset < count ||
        std::memcmp(piece, read.data() + offset, count) != 0)
      return rom_state::changed;
    offset += count;
    if (count < sizeof piece) break;
  }
  return offset == read.size() ? rom_state::unchanged : rom_state::changed;
}

rom_state check_rom_unchanged(const std::string& rom, const file_stamp& read,
                              int& system_error) {
  const file_stamp now = stamp_of_path(rom);
  if (now.known)
    return same_stamp(now, read) ? rom_state::unchanged : rom_state::changed;
  return of_failed_open(rom, system_error);
}

// Both checks: the stamp first, as it costs nothing.
rom_state check_rom_whole(const rom_snapshot& snapshot, int& system_error) {
  const rom_state by_stamp =
      check_rom_unchanged(snapshot.real_path, snapshot.stamp, system_error);
  if (by_stamp != rom_state::unchanged) return by_stamp;
  return check_rom_content(snapshot.real_path, snapshot.data, system_error);
}

replace_result failure_of(rom_state rom) {
  return rom == rom_state::changed ? replace_result::rom_changed_meanwhile
                                   : replace_result::rom_move_failed;
}

// Gives up the new file's name after a failure, keeping the failure's code.
void abandon(owned_file& file, const std::string& name) {
  close_file(file);
  remove_file(name);
}

}  // namespace

rom_state rom_state_now(const rom_snapshot& snapshot, int& system_error) {
  system_error = 0;
  return check_rom_whole(snapshot, system_error);
}

file_read_result read_patch_file(const std::string& path,
                                 std::vector<unsigned char>& out,
                                 int& system_error) {
  try {
    return read_file_once(path, file_access::read, PATCH_SIZE_LIMIT, out,
                          nullptr, system_error);
  } catch (const std::bad_alloc&) {
    system_error = no_memory_system_error();
    return file_read_result::no_memory;
  }
}

file_read_result read_rom_file(const std::string& path, rom_snapshot& out,
                               int& system_error) {
  try {
    // Opened for writing too, though only read: the swap replaces the file,
    // which a read-only ROM must not have done to it.
    const file_read_result result =
        read_file_once(path, file_access::read_write, ROM_SIZE_LIMIT, out.data,
                       &out.stamp, system_error);
    if (result != file_read_result::read) return result;
    // Without it the new image could go beside a link and replace the
    // link, not the ROM.
    out.real_path = real_path_of(path);
    if (out.real_path.empty()) {
      system_error = last_system_error();
      return file_read_result::read_failed;
    }
    return file_read_result::read;
  } catch (const std::bad_alloc&) {
    system_error = no_memory_system_error();
    return file_read_result::no_memory;
  }
}

std::string new_file_name(const std::string& base, int attempt) {
  return attempt == 0 ? base : base + "." + std::to_string(attempt);
}

new_file_result create_new_file_beside(const std::string& base,
                                       const file_permissions& like,
                                       owned_file& file, std::string& name,
                                       int& system_error) {
  for (int attempt = 0; attempt < NEW_FILE_NAME_COUNT; ++attempt) {
    name = new_file_name(base, attempt);
    file = create_new_file(name, like);
    if (file) {
      // Held while it is written, so that a later run tells it from the
      // leftover of a killed one. Without locks there, it goes unlocked.
      try_lock_for_run(file);
      return new_file_result::created;
    }
    system_error = last_system_error();
    // Only a taken name calls for another; any other refusal (no right to
    // write, a name too long, no room) meets every name of this form.
    if (!name_is_taken(name)) return new_file_result::create_failed;
  }
  return new_file_result::names_taken;
}

bool write_new_file(owned_file& file, const unsigned char* data, size_t size,
                    int& system_error) {
  bool written = write_at(file, 0, data, size) && sync_file(file);
  if (!written) system_error = last_system_error();
  if (!close_file(file) && written) {
    system_error = last_system_error();
    written = false;
  }
  return written;
}

replace_result replace_rom_file(const rom_snapshot& snapshot,
                                const std::vector<unsigned char>& image,
                                int& system_error, owned_file* run_lock) {
  system_error = 0;
  try {
    const std::string& rom = snapshot.real_path;
    // Checked first so as not to write a whole image for nothing, and again
    // right before the move, the last moment another program could act:
    // then the bytes too.
    rom_state unchanged =
        check_rom_unchanged(rom, snapshot.stamp, system_error);
    if (unchanged != rom_state::unchanged) return failure_of(unchanged);

    owned_file file;
    std::string name;
    switch (create_new_file_beside(rom + NEW_FILE_SUFFIX,
                                   permissions_of_path(rom), file, name,
                                   system_error)) {
      case new_file_result::created: break;
      case new_file_result::names_taken:
        return replace_result::new_file_names_taken;
      case new_file_result::create_failed:
        return replace_result::new_file_create_failed;
    }
    if (!write_new_file(file, image.data(), image.size(), system_error)) {
      abandon(file, name);
      return replace_result::new_file_write_failed;
    }
    unchanged = check_rom_whole(snapshot, system_error);
    if (unchanged != rom_state::unchanged) {
      abandon(file, name);
      return failure_of(unchanged);
    }
    if (!REPLACES_OPEN_FILES && run_lock) close_file(*run_lock);
    switch (move_over(name, rom)) {
      case move_outcome::moved: return replace_result::replaced;
      case move_outcome::moved_unsynced:
        // The image itself is synced and at the ROM's name: the ROM has
        // changed, whatever the folder's sync said.
        system_error = last_system_error();
        return replace_result::replaced_unconfirmed;
      case move_outcome::not_moved: break;
    }
    system_error = last_system_error();
    remove_file(name);
    return replace_result::rom_move_failed;
  } catch (const std::bad_alloc&) {
    system_error = no_memory_system_error();
    return replace_result::new_file_create_failed;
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

// The folder is listed once, rather than each of the names looked up. The
// file kept (the run's patch) stays under any name. A backup's copy may be
// a second name of the backup itself: a move by link and unlink (where the
// file system has no exclusive rename) cut short between the two.
void remove_leftovers_beside(const std::string& rom,
                             const file_identity& kept) {
  const std::string folder = folder_of(rom);
  std::vector<std::string> names;
  if (!list_folder(folder, names)) return;
  const std::string prefix = rom.substr(0, rom.size() - name_of(rom).size());
  const std::string backup = prefix + name_of(backup_path_for(rom));
  const struct {
    std::string base;
    std::string other_name;  // the one other name a leftover may have
  } kinds[] = {{name_of(rom) + NEW_FILE_SUFFIX, {}},
               {name_of(backup) + NEW_FILE_SUFFIX, backup}};
  for (const std::string& name : names)
    for (const auto& kind : kinds) {
      if (!is_new_file_name_of(name, kind.base)) continue;
      const std::string path = prefix + name;
      if (same_identity(identity_of_path(path), kept)) continue;
      remove_unheld_file(path, kind.other_name);
    }
}

}  // namespace

void remove_leftovers(const std::string& rom_path,
                      const std::string& patch_path) {
  try {
    const file_identity kept =
        patch_path.empty() ? file_identity() : identity_of_path(patch_path);
    const std::string real = real_path_of(rom_path);
    remove_leftovers_beside(rom_path, kept);
    if (!real.empty() && real != rom_path) remove_leftovers_beside(real, kept);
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

run_lock_result lock_rom_for_run(const std::string& rom_path,
                                 owned_file& lock) {
  for (int attempt = 0; attempt < RUN_LOCK_TRIES; ++attempt) {
    owned_file rom = open_regular_file(rom_path, file_access::read);
    if (!rom) return run_lock_result::unavailable;
    switch (try_lock_for_run(rom)) {
      case lock_attempt::taken: break;
      case lock_attempt::held_elsewhere: return run_lock_result::busy;
      case lock_attempt::unsupported: return run_lock_result::unavailable;
    }
    if (same_identity(identity_of(rom), identity_of_path(rom_path))) {
      lock = std::move(rom);
      return run_lock_result::taken;
    }
  }
  return run_lock_result::unavailable;
}
