// The file side of a run, after the plan has decided everything: the lock
// that lets one run at a time work on a ROM, the leftovers of killed runs,
// reading the two files once, the backup (an earlier, different one kept
// aside) and the swap of the planned image into the ROM's place, refused
// when another program changed the ROM since it was read. Each step returns
// what became of it and, when it failed, the box that says why.
#pragma once

#include <string>

#include "command/question.h"
#include "engine/byte_block.h"
#include "engine/file_io.h"
#include "engine/rom_file.h"

enum class lock_outcome {
  taken,        // held until the lock is closed; leftovers cleared
  unavailable,  // no locks on this file system: the run goes on without
  busy,         // another run holds the ROM; nothing was done
};
// Takes the ROM's run lock into lock and, holding it, clears the leftovers
// of killed runs (never the file patch_path names): only a run that holds
// the lock knows that no other run is writing them.
lock_outcome lock_rom(const std::string& rom_path,
                      const std::string& patch_path, owned_file& lock);

// The two files as a run read them.
struct run_files {
  rom_snapshot rom;
  byte_vector patch;
};

// Reads the patch, then the ROM (opened for writing, so a read-only ROM is
// refused here), each once, whole and within its limit. False with failure
// set when either can't be read.
bool read_run_files(const std::string& rom_path, const std::string& patch_path,
                    run_files& files, question& failure);

// Reads a file for reading only, within its limit (the ROM's or the
// patch's), as --info does. False with the reason, in the system's words or
// the limit's, when it can't.
bool read_file_for_info(const std::string& path, bool as_rom, byte_vector& out,
                        std::string& reason);

// What a backup or a swap did: done, or failed with the box that says why
// (nothing was changed then).
struct file_step {
  bool done = false;
  question box;  // the backup's notice when done; the failure else
  // A swap done that the system could not confirm is on the disk: what the
  // done box adds (a line and the system's words); else empty.
  std::string note;
  // A failure the same choices may meet again: they stay for another try.
  // False when another program changed the ROM: it must be chosen again.
  bool choices_stay = true;
};

// Backs up the bytes the run read beside the ROM ("game.smc.bak"); an
// earlier, different backup is kept aside as "game.smc.bak.1", ".2", ...
// Refused, with nothing written, when the ROM changed since it was read.
file_step back_up_rom(const std::string& rom_path, const run_files& files,
                      const std::string& patch_path);

// Puts image in the ROM's place in one step, unless the ROM on the disk is
// no longer the one the run read. box is unused when done; backup_made
// (this run saved a backup) decides what a failure's box says of it.
file_step swap_in(const run_files& files, const byte_vector& image,
                  owned_file& lock, bool backup_made);
