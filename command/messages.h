// Every text the patch command shows, with its caption and box flags.
#pragma once

#include "user_seam.h"

struct box_message {
  const char* text;
  const char* caption;
  unsigned flags;
};

constexpr const char* PROGRAM_NAME = "Dovrel";

constexpr box_message MSG_NO_ROM{"Please load a ROM first.", PROGRAM_NAME,
                                 BOX_OK};
constexpr box_message MSG_NO_PATCH{"Please load an IPS patch.", PROGRAM_NAME,
                                   BOX_OK};
constexpr box_message MSG_SAME_FILE{
    "Hey!  Are you trying to patch the patch with itself?\nThat won't work!",
    "Huh?", BOX_ICON_EXCLAMATION};
constexpr box_message MSG_SIZE_FAILED{
    "There was a problem in calculating the ROM's file size.\nThe file may be "
    "in use by another program.  Aborting...",
    PROGRAM_NAME, BOX_ICON_ERROR};
constexpr box_message MSG_PATCH_OPEN_FAILED{
    "IPS patch failed to load... aborting.\nThe file may be in use by another "
    "program or was deleted or moved.",
    PROGRAM_NAME, BOX_ICON_ERROR};
constexpr box_message MSG_ROM_OPEN_FAILED{
    "ROM failed to load... aborting.\nThe file may be in use by another "
    "program or was deleted or moved.",
    PROGRAM_NAME, BOX_ICON_ERROR};
constexpr box_message MSG_BAD_PATCH_HEADER{
    "IPS patch header unrecognized.\nAre you sure this is a clean patch file?",
    PROGRAM_NAME, BOX_ICON_ERROR};
constexpr box_message MSG_TRUNCATED_PATCH{
    "IPS patch is incomplete or damaged... aborting.\nA record runs past the "
    "end of the file.  The ROM was not patched.",
    PROGRAM_NAME, BOX_ICON_ERROR};
constexpr box_message MSG_ROM_WRITE_FAILED{
    "Writing to the ROM failed... aborting.\nThe disk may be full or the file "
    "may be in use by another program.\nThe ROM may be partly patched; if you "
    "made a backup, it still holds the original.",
    PROGRAM_NAME, BOX_ICON_ERROR};
constexpr box_message MSG_EXPAND_FAILED{
    "Expanding the ROM failed... aborting.\nThe disk may be full or the file "
    "may be in use by another program.\nThe ROM may be partly expanded; if "
    "you made a backup, it still holds the original.",
    PROGRAM_NAME, BOX_ICON_ERROR};
constexpr box_message MSG_LOOKS_FINE{"This patch looks fine.", PROGRAM_NAME,
                                     BOX_OK};
constexpr box_message MSG_BACKUP_QUESTION{
    "Want to make a backup, just in case?\nPatching the ROM is a one-way "
    "deal.  It cannot be undone.\nIt's best to keep at least one backup.",
    PROGRAM_NAME, BOX_YESNO | BOX_ICON_QUESTION};
constexpr box_message MSG_BACKUP_FAILED{
    "Backup failed... aborting.\nThe backup file may already exist and is "
    "open by another program,\nor the source ROM was moved or deleted.",
    PROGRAM_NAME, BOX_ICON_ERROR};
// Shown as MSG_BACKUP_SAVED_START + ROM path + ".bak" + MSG_BACKUP_SAVED_END.
constexpr box_message MSG_BACKUP_SAVED_START{"Backup successfully saved to ",
                                             PROGRAM_NAME, BOX_OK};
constexpr const char* MSG_BACKUP_SAVED_END =
    "\n\nIf you want to use the backup ROM again, just rename it without the "
    "extra .bak extension.";
constexpr box_message MSG_GROWN_4MIB{
    "Just so you know, I automatically expanded the ROM to accommodate the "
    "patch.\nIt should be about 4 megabytes large now.\n\nDon't panic; this "
    "is completely normal.",
    PROGRAM_NAME, BOX_OK};
constexpr box_message MSG_GROWN_6MIB{
    "Just so you know, I automatically expanded the ROM to accommodate the "
    "patch.\nIt should be about 6 megabytes large now.\n\nDon't panic; this "
    "is completely normal.",
    PROGRAM_NAME, BOX_OK};
constexpr box_message MSG_DONE{"Congratulations!  ROM successfully patched!",
                               PROGRAM_NAME, BOX_OK};

// The box for a failed pass (a negative apply_ips_patch result).
const box_message& message_for_pass_failure(int32_t code);
