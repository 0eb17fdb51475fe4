// "Patch the ROM": checks the choices, makes the dry pass, measures the ROM,
// asks about a missing copier header, offers a backup, grows the ROM when the
// patch reaches past 3 or 4 MiB of ROM data, writes the patch and reports
// each step through show_box. A run that made a backup and then failed while
// changing the ROM puts the backup back.
#pragma once

// Runs the whole command on rom_path and patch_path as they are when it
// starts. A call made while a run is in progress (from inside one of its
// boxes) returns at once, and a ROM another process is patching is refused.
void run_patch_command();

// True while run_patch_command is running.
bool patch_command_running();
