// "Patch the ROM": checks the choices, reads the patch and the ROM once,
// studies the patch, says what the ROM is, asks about a copier header when
// the ROM's length or the patch leaves it in doubt, builds the whole patched
// ROM in memory (header, growth to the 4 or 6 MiB layout, records), offers a
// backup, puts the new ROM in the original's place in one step and reports
// each step through show_box. A run that fails or is cut off leaves the ROM
// as it was.
#pragma once

#include <cstdint>
#include <string>

enum class patch_outcome {
  patched,          // the patched ROM is in the original's place
  not_patched,      // a check or a step failed; the ROM is as it was
  already_patched,  // the ROM already was what the patch makes of it
  cancelled,        // the user stopped at a question
};

struct patch_run_report {
  patch_outcome outcome = patch_outcome::not_patched;
  uint32_t result_crc32 = 0;  // the patched ROM's data CRC32 (no header)
  std::string rom_path;       // the ROM this run worked on
};

// Runs the whole command on rom_path and patch_path as they are when it
// starts. A call made while a run is in progress (from inside one of its
// boxes) returns at once, not_patched; a ROM another process is patching is
// refused.
patch_run_report run_patch_command();

// True while run_patch_command is running.
bool patch_command_running();

// The clean game's data CRC32 the command recognises; tests set a stand-in.
extern uint32_t clean_rom_crc32;

// For a status line: what the ROM at path is, read once: "clean, no
// header", "clean, with header" or "CRC32 1A2B3C4D"; "" when it can't be
// read.
std::string describe_rom_file(const std::string& path);
