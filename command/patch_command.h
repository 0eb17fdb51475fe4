// "Patch the ROM": checks the choices, locks the ROM, reads the patch and
// the ROM once, makes the plan (command/plan.h), then shows its one box (a
// refusal, or the patch already in the ROM) or asks its questions in order,
// builds the result for the answers, backs the ROM up when asked and puts
// the result in its place (command/apply.h), each step through ask_user. A
// run that fails or is cut off leaves the ROM as it was. The command keeps
// no state between runs: the front end holds the choices and clears them
// when the report says so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "command/zip_patch.h"
#include "engine/rom_recognition.h"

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
  // The run used the two choices up (or found them unusable): the front
  // end clears them. False when a retry may work with the same files.
  bool clear_choices = false;
};

struct run_options {
  // The clean game's data CRC32; tests give a stand-in, since the game is
  // not theirs to ship.
  uint32_t clean_crc32 = CLEAN_EARTHBOUND_CRC32;
  // A zip archive chosen as the patch: the entry the player named (the
  // terminal's --entry); empty lets the archive and the ROM decide, and
  // when they leave it open choose_entry asks (without one the archive is
  // refused, its patches named).
  std::string zip_entry;
  zip_entry_chooser choose_entry;
  // Told which entry was taken ("Patch: Hack v1.ips in Hack v1.zip"), before
  // the patch is checked.
  std::function<void(const std::string&)> entry_taken;
};

// Runs the whole command on the two chosen files (an empty path: nothing
// chosen). A ROM another run, in this process or another, is patching is
// refused. The front end keeps a second run from starting inside one of the
// run's boxes.
patch_run_report run_patch_command(const std::string& rom_path,
                                   const std::string& patch_path,
                                   const run_options& options = {});
