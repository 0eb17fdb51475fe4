// "Patch the ROM": checks the choices, makes the dry pass, measures the ROM,
// offers a backup, grows the ROM when the patch reaches past 3 or 4 MiB of
// ROM data, writes the patch and reports each step through show_box.
#pragma once

#include <cstdint>

// Image lengths, copier header included.
constexpr int32_t IMAGE_3MIB = 0x300200;  // the unexpanded game
constexpr int32_t IMAGE_4MIB = 0x400200;
constexpr int32_t IMAGE_6MIB = 0x600200;

// Runs the whole command on rom_path and patch_path as they are when it
// starts. A call made while a run is in progress (from inside one of its
// boxes) returns at once.
void run_patch_command();

// True while run_patch_command is running.
bool patch_command_running();
