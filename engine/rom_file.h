// Services on the ROM file around a run: measuring its length, copying it to
// a backup beside it and back, telling whether two paths name one file, and
// the lock that lets one run at a time work on a ROM.
#pragma once

#include <cstdint>
#include <string>

#include "engine/file_io.h"

enum size_result : int32_t {
  SIZE_FAILED = -1,  // not a regular file, or it can't be opened or read
};

// The number of bytes in the file, learned by reading it through, or
// SIZE_FAILED. An empty file gives 0.
int32_t measure_file_size(const std::string& path);

// The backup's path: the ROM's path with ".bak" appended.
std::string backup_path_for(const std::string& rom_path);

enum backup_result : int32_t {
  BACKUP_MADE = 1,     // the backup holds the ROM's bytes and is on the disk
  BACKUP_FAILED = -1,  // no backup was made; an older backup is kept as it was
};

// Copies the ROM byte for byte to backup_path_for(rom_path). The copy goes to
// a new temporary file beside the backup (created exclusively, with the ROM's
// permission bits, under a name nothing has), is synced, and replaces the
// backup only once it is whole; the temporary file is removed on every
// failure. Fails before copying anything when the backup path names the ROM
// itself or, when given, the patch, or when an existing backup can't be
// opened for writing (read-only, held by another program, no regular file).
int32_t make_backup(const std::string& rom_path,
                    const std::string& patch_path = {});

enum restore_result : int32_t {
  RESTORE_DONE = 1,     // the ROM holds the backup's bytes and length, synced
  RESTORE_FAILED = -1,  // the ROM may be damaged; the backup is untouched
};

// Copies backup_path_for(rom_path) back over the existing ROM, in place.
int32_t restore_backup(const std::string& rom_path);

// True when both paths name one existing file (through any spelling or
// link); false when they don't or either can't be looked at.
bool same_file(const std::string& a, const std::string& b);

enum run_lock_result : int32_t {
  RUN_LOCK_TAKEN = 1,         // held in lock until it is closed
  RUN_LOCK_BUSY = -1,         // another run holds the ROM
  RUN_LOCK_UNAVAILABLE = -2,  // the ROM can't be opened; no lock is held
};

// Takes the one-run-at-a-time lock on the ROM into lock.
int32_t lock_rom_for_run(const std::string& rom_path, owned_file& lock);
