// The box for each failure of the file layer: which text tells the user what
// happened, and whether the system's own words for the failed call end it.
#pragma once

#include <string>

#include "command/messages.h"
#include "engine/backup.h"
#include "engine/rom_file.h"

// A failure's box, and the system's code whose words end its text (0 when
// the failure is no system call's: a limit, a taken name, another program's
// change).
struct file_failure_box {
  const box_message* message;
  int system_error;
};

// For a read_rom_file or read_patch_file result other than read, with the
// system_error it left.
file_failure_box box_for_rom_read(file_read_result result, int system_error);
file_failure_box box_for_patch_read(file_read_result result, int system_error);
// For a replace_rom_file result other than replaced and
// replaced_unconfirmed; backup_made says whether this run saved a backup.
file_failure_box box_for_replace(replace_result result, int system_error,
                                 bool backup_made = false);
// For a rom_state_now result other than unchanged, checked before the
// backup is made.
file_failure_box box_for_rom_state(rom_state state, int system_error);
// For a make_backup result other than made and already_equal.
file_failure_box box_for_backup(backup_result result, int system_error);

// What the done box adds when the swap is done but the system could not
// confirm it is on the disk (replaced_unconfirmed): a line and the system's
// words.
std::string unconfirmed_swap_note(int system_error);

// The box's text with the system's words after it, when there are any.
std::string file_failure_text(const file_failure_box& box);
