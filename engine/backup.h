// The backup beside the ROM: a copy of the bytes a run read, made before the
// patched image takes the ROM's place, that never replaces a different
// earlier backup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/file_io.h"

// The backup's path: the ROM's path with ".bak" appended.
std::string backup_path_for(const std::string& rom_path);

enum class backup_result {
  made,              // the backup holds the ROM's bytes, synced
  already_equal,     // an existing backup holds exactly these bytes: kept as it
                     // is
  failed,            // nothing changed; an older backup is as it was
  copy_names_taken,  // all names for the temporary copy are taken
  numbered_names_taken,  // all numbered names for the earlier backup are
                         // taken
  is_the_rom,            // the backup's name is another name of the ROM
  is_the_patch,          // the backup's name is another name of the patch
};

struct backup_report {
  // "game.smc.bak.1" when a different older backup was kept aside under
  // that name; else empty.
  std::string earlier_backup_moved_to;
  int system_error = 0;  // why it failed, when a system call did
};

// Backs up rom_bytes, the bytes the run read (the file is not read again).
// An existing backup that differs is first moved (a synced rename that never
// replaces anything) to the first free "<rom>.bak.N" (N = 1 .. 99). The copy
// goes through "<rom>.bak.dovrel-new" (".1" .. ".99" when taken), created
// exclusively with the ROM's mode, locked while written, synced, then moved
// to the backup's name. Refuses when the backup path names the ROM
// or the patch (is_the_rom, is_the_patch), or is no regular file (failed: a
// folder, a FIFO, a device).
backup_result make_backup(const std::string& rom_path,
                          const file_bytes& rom_bytes,
                          const std::string& patch_path, backup_report& report);
