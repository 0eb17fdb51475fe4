// Services on the ROM file before it is changed: measuring its length and
// copying it to a backup beside it.
#pragma once

#include <cstdint>
#include <string>

enum rom_file_result : int32_t {
  BACKUP_MADE = 1,     // the backup holds the ROM's bytes
  BACKUP_FAILED = -1,  // no backup was made; an older backup is kept as it was
  SIZE_FAILED = -1,    // the file can't be opened or read
};

// The number of bytes in the file, learned by reading it through, or
// SIZE_FAILED. An empty file gives 0.
int32_t measure_file_size(const std::string& path);

// The backup's path: the ROM's path with ".bak" appended.
std::string backup_path_for(const std::string& rom_path);

// Copies the ROM byte for byte to backup_path_for(rom_path). The copy goes to
// a temporary file beside the backup first and replaces the backup only once
// it is whole, so a failed copy never destroys the previous backup. Returns
// BACKUP_MADE or BACKUP_FAILED.
int32_t make_backup(const std::string& rom_path);
