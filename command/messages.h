// Every text the patch command shows, with its caption and box flags.
#pragma once

#include <cstdint>
#include <string>

#include "command/user_seam.h"

struct box_message {
  const char* text;
  const char* caption;
  unsigned flags;
};

inline constexpr const char* PROGRAM_NAME = "Dovrel";

inline constexpr box_message MSG_NO_ROM{"Please load a ROM first.",
                                        PROGRAM_NAME, BOX_OK};
inline constexpr box_message MSG_NO_PATCH{"Please load an IPS patch.",
                                          PROGRAM_NAME, BOX_OK};
inline constexpr box_message MSG_SAME_FILE{
    "Hey!  Are you trying to patch the patch with itself?\nThat won't work!",
    "Huh?", BOX_ICON_EXCLAMATION};
inline constexpr box_message MSG_ROM_BUSY{
    "This ROM is being patched by another run of Dovrel... aborting.\nWait "
    "until that run has finished, then try again.  Nothing was changed.",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_SIZE_FAILED{
    "There was a problem in calculating the ROM's file size.\nThe file may be "
    "in use by another program.  Aborting...",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_PATCH_OPEN_FAILED{
    "IPS patch failed to load... aborting.\nThe file may be in use by another "
    "program or was deleted or moved.",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_ROM_OPEN_FAILED{
    "ROM failed to load... aborting.\nThe file may be in use by another "
    "program or was deleted or moved.",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_BAD_PATCH_HEADER{
    "IPS patch header unrecognized.\nAre you sure this is a clean patch file?",
    PROGRAM_NAME, BOX_ICON_ERROR};
// What a patch in another format gets instead of MSG_BAD_PATCH_HEADER.
inline constexpr box_message MSG_BPS_PATCH{
    "This is a BPS patch... aborting.\nDovrel applies IPS patches only.",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_UPS_PATCH{
    "This is a UPS patch... aborting.\nDovrel applies IPS patches only.",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_TRUNCATED_PATCH{
    "IPS patch is incomplete or damaged... aborting.\nA record runs past the "
    "end of the file.  The ROM was not patched.",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_MISSING_END_MARKER{
    "IPS patch is incomplete or damaged... aborting.\nThe patch ends without "
    "its end marker: it may be cut short.  The ROM was not patched.",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_ROM_WRITE_FAILED{
    "Writing to the ROM failed... aborting.\nThe disk may be full or the file "
    "may be in use by another program.\nThe ROM may be partly patched; if you "
    "made a backup, it still holds the original.",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_EXPAND_FAILED{
    "Expanding the ROM failed... aborting.\nThe disk may be full or the file "
    "may be in use by another program.\nThe ROM may be partly expanded; if "
    "you made a backup, it still holds the original.",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_HEADER_FAILED{
    "Adding the copier header failed... aborting.\nThe disk may be full or "
    "the file may be in use by another program.\nThe ROM may be damaged; if "
    "you made a backup, it still holds the original.",
    PROGRAM_NAME, BOX_ICON_ERROR};
// A pass ended with a result no box above is meant for: a fault of Dovrel's
// own, which the tests of the table are there to catch.
inline constexpr box_message MSG_UNKNOWN_FAILURE{
    "Patching failed for a reason Dovrel does not know... aborting.\nThe ROM "
    "may be partly patched; if you made a backup, it still holds the "
    "original.",
    PROGRAM_NAME, BOX_ICON_ERROR};
inline constexpr box_message MSG_LOOKS_FINE{"This patch looks fine.",
                                            PROGRAM_NAME, BOX_OK};

// The header guard's question, for a ROM exactly megabytes MiB long.
std::string header_question_text(int megabytes);
inline constexpr unsigned HEADER_QUESTION_FLAGS =
    BOX_YESNOCANCEL | BOX_ICON_EXCLAMATION;
inline constexpr box_message MSG_HEADER_CANCELLED{
    "Patching cancelled.  The ROM was not changed.", PROGRAM_NAME, BOX_OK};

inline constexpr box_message MSG_BACKUP_QUESTION{
    "Want to make a backup, just in case?\nPatching the ROM is a one-way "
    "deal.  It cannot be undone.\nIt's best to keep at least one backup.",
    PROGRAM_NAME, BOX_YESNO | BOX_ICON_QUESTION};
inline constexpr box_message MSG_BACKUP_FAILED{
    "Backup failed... aborting.\nThe backup file may already exist and is "
    "open by another program,\nor the source ROM was moved or deleted.",
    PROGRAM_NAME, BOX_ICON_ERROR};
// The box that names the backup just made of the ROM at rom_path; caption
// PROGRAM_NAME, no icon.
std::string backup_saved_text(const std::string& rom_path);
inline constexpr box_message MSG_GROWN_4MIB{
    "Just so you know, I automatically expanded the ROM to accommodate the "
    "patch.\nIt should be about 4 megabytes large now.\n\nDon't panic; this "
    "is completely normal.",
    PROGRAM_NAME, BOX_OK};
inline constexpr box_message MSG_GROWN_6MIB{
    "Just so you know, I automatically expanded the ROM to accommodate the "
    "patch.\nIt should be about 6 megabytes large now.\n\nDon't panic; this "
    "is completely normal.",
    PROGRAM_NAME, BOX_OK};
inline constexpr box_message MSG_DONE{
    "Congratulations!  ROM successfully patched!", PROGRAM_NAME, BOX_OK};

// Appended to the failure box of a run that made a backup and then failed
// while changing the ROM, after the ROM was copied back from the backup.
inline constexpr const char* RESTORED_NOTE =
    "\n\nThe ROM was restored from its backup.";
inline constexpr const char* RESTORE_FAILED_NOTE =
    "\n\nRestoring the ROM from its backup failed too: the ROM may be "
    "damaged.\nThe backup still holds the original.";

// The box for a failed pass, or nullptr for a code that is not one of the
// walk's failures.
const box_message* message_for_pass_failure(int32_t code);
