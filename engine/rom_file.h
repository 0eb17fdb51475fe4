// The ROM and the patch as files around a run: each read once, whole and
// bounded; the patched image swapped in whole in place of the ROM; leftovers
// of killed runs cleared; the lock that lets one run at a time work on a ROM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/backup.h"
#include "engine/file_io.h"
#include "engine/limits.h"

enum class file_read_result {
  read,
  missing,      // nothing has the name (ENOENT, ENOTDIR)
  not_regular,  // a folder, FIFO, device, pseudo-file
  read_only,    // exists but is marked read-only (ROM only: the Windows
                // attribute, no write bit for its owner, a read-only disk)
  not_allowed,  // exists but this user may not write it (ROM only: a
                // protected folder, another user's file)
  open_failed,  // any other open failure (held by another program)
  read_failed,  // a read error
  too_large,    // longer than the limit; nothing was read
  no_memory,
};

// A ROM as the run read it: its bytes, and what it was, for the swap.
struct rom_snapshot {
  file_bytes data;
  file_stamp stamp;
  // The file itself, links resolved: where the new image goes.
  std::string real_path;
};

// Reads the patch whole (read-only access), at most PATCH_SIZE_LIMIT bytes.
file_read_result read_patch_file(const std::string& path,
                                 std::vector<unsigned char>& out,
                                 int& system_error);
// Opens the ROM for reading and writing (refusing a read-only one), reads it
// whole (at most ROM_SIZE_LIMIT bytes), records its stamp and real path,
// closes it.
file_read_result read_rom_file(const std::string& path, rom_snapshot& out,
                               int& system_error);

enum class replace_result {
  replaced,                // the new image is at the ROM's name, synced
  replaced_unconfirmed,    // the new image is at the ROM's name, but the
                           // folder's sync after the move failed
                           // (system_error says why): a power cut may still
                           // undo the move
  rom_changed_meanwhile,   // the file at the path is not the one read:
                           // nothing written
  new_file_names_taken,    // all the new file's names are taken
  new_file_create_failed,  // folder not writable, name too long, ...
                           // (system_error says)
  new_file_write_failed,   // write, sync or close of the new file failed
                           // (full disk, EFBIG, EIO)
  rom_move_failed,         // the rename over the ROM failed, or the ROM
                           // could not be looked at before it
};

// Whether the file at snapshot.real_path is still the one the run read,
// holding the bytes it read: its stamp, then its bytes (a change of the same
// length within one step of the file system's clock leaves the stamp).
enum class rom_state {
  unchanged,
  changed,  // another program changed, replaced or removed it
  unknown,  // it could not be looked at (system_error says why): an I/O
            // error is no change by anyone
};
rom_state rom_state_now(const rom_snapshot& snapshot, int& system_error);

// Writes image to a new file beside snapshot.real_path named
// "<rom name>.dovrel-new" (".1" .. ".99" when taken), created exclusively,
// locked while written, synced, given the ROM's mode (and owner when root),
// checks the ROM's stamp is still snapshot.stamp, then renames it over the
// ROM and syncs the folder. The new file is removed on every failure.
// Windows replaces no file that is open, the run's own lock included: the
// run lock, when given, is closed right before the move there (elsewhere
// it stays held).
replace_result replace_rom_file(const rom_snapshot& snapshot,
                                const std::vector<unsigned char>& image,
                                int& system_error,
                                owned_file* run_lock = nullptr);

// Removes leftovers of killed runs of this ROM ("<rom>.dovrel-new[.N]",
// "<rom>.bak.dovrel-new[.N]", beside the path as given and beside the file
// it names) that no running process holds. Never touches any other name,
// nor links, nor files with other names (but a backup's copy whose one
// other name is "<rom>.bak": a second name of the backup), nor the file
// patch_path names, whatever it is called. Call after taking the run lock.
void remove_leftovers(const std::string& rom_path,
                      const std::string& patch_path = {});

// The names a run's new files take, in the order they are tried: base, then
// base + ".1" .. ".99" (NEW_FILE_NAME_COUNT in all).
std::string new_file_name(const std::string& base, int attempt);
// The suffix that marks a new file as this program's.
constexpr const char* NEW_FILE_SUFFIX = ".dovrel-new";
enum class new_file_result {
  created,        // file and name set
  names_taken,    // every one of the names has something at it
  create_failed,  // refused for a reason every name meets (system_error)
};
// Creates the first free of base's new-file names exclusively, with like's
// permissions, and locks it.
new_file_result create_new_file_beside(const std::string& base,
                                       const file_permissions& like,
                                       owned_file& file, std::string& name,
                                       int& system_error);
// Writes data whole from offset 0, syncs and closes file (closed either
// way). False when a write, the sync or the close failed.
bool write_new_file(owned_file& file, const unsigned char* data, size_t size,
                    int& system_error);

// True when both paths name one existing file (through any spelling or
// link); false when they don't or either can't be looked at.
bool same_file(const std::string& a, const std::string& b);

enum class run_lock_result {
  taken,        // held in lock until it is closed
  busy,         // another run holds the ROM
  unavailable,  // the ROM can't be opened or its file system has no locks;
                // no lock is held
};

// Takes the one-run-at-a-time lock on the ROM into lock. After locking, it
// checks the path still names the locked file (a run that finished meanwhile
// may have swapped a new ROM in) and locks that one instead if not.
run_lock_result lock_rom_for_run(const std::string& rom_path, owned_file& lock);
