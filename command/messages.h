// Every text the patch command shows, with its caption and icon, and for a
// question its kind, buttons and default answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "command/question.h"
#include "engine/limits.h"
#include "engine/patch_format.h"

// Texts that name a limit, put together at compile time so that its number
// is written once, in engine/limits.h.
namespace constant_text {

template <size_t length>
using chars = std::array<char, length>;  // the closing '\0' included

template <size_t length>
constexpr chars<length> of(const char (&text)[length]) {
  chars<length> copy{};
  for (size_t i = 0; i < length; ++i) copy[i] = text[i];
  return copy;
}

constexpr size_t digit_count(uint64_t value) {
  return value < 10 ? 1 : 1 + digit_count(value / 10);
}

template <uint64_t value>
constexpr chars<digit_count(value) + 1> decimal() {
  chars<digit_count(value) + 1> text{};
  uint64_t rest = value;
  for (size_t i = digit_count(value); i-- > 0; rest /= 10)
    text[i] = static_cast<char>('0' + rest % 10);
  return text;
}

template <size_t... lengths>
constexpr chars<(lengths + ...) - sizeof...(lengths) + 1> joined(
    const chars<lengths>&... parts) {
  chars<(lengths + ...) - sizeof...(lengths) + 1> text{};
  size_t at = 0;
  const auto append = [&text, &at](const auto& part) {
    for (size_t i = 0; i + 1 < part.size(); ++i) text[at++] = part[i];
  };
  (append(parts), ...);
  return text;
}

inline constexpr auto ROM_LIMIT_MEGABYTES = decimal<(ROM_SIZE_LIMIT >> 20)>();
inline constexpr auto PATCH_LIMIT_MEGABYTES =
    decimal<(PATCH_SIZE_LIMIT >> 20)>();
inline constexpr auto NEW_FILE_NAMES = decimal<NEW_FILE_NAME_COUNT>();

inline constexpr auto PATCH_TOO_LARGE = joined(
    of("Patch failed to load... aborting.\nThe file is larger than "),
    PATCH_LIMIT_MEGABYTES,
    of(" megabytes: it is not a patch for this game.  Nothing was changed."));
inline constexpr auto ROM_TOO_LARGE = joined(
    of("ROM failed to load... aborting.\nThe file is larger than "),
    ROM_LIMIT_MEGABYTES,
    of(" megabytes: it is not an EarthBound ROM.  Nothing was changed."));
inline constexpr auto LAST_NEW_FILE_NUMBER = decimal<NEW_FILE_NAME_COUNT - 1>();
inline constexpr auto NUMBERED_BACKUP_NAMES =
    decimal<NUMBERED_BACKUP_NAME_COUNT>();
inline constexpr auto BACKUP_NAMES_TAKEN = joined(
    of("Backup failed... aborting.\nAll "), NEW_FILE_NAMES,
    of(" names for the backup's temporary copy (the backup's name with "
       ".dovrel-new, then .1 to ."),
    LAST_NEW_FILE_NUMBER,
    of(") are taken by other files or links, or by other runs of Dovrel.  "
       "Remove the ones no run is using, then try again.  Nothing was "
       "changed."));
inline constexpr auto BACKUP_NUMBERED_NAMES_TAKEN = joined(
    of("Backup failed... aborting.\nThe earlier backup could not be kept: "
       "all "),
    NUMBERED_BACKUP_NAMES, of(" numbered names for it (.bak.1 to .bak."),
    NUMBERED_BACKUP_NAMES,
    of(") are taken.  Move some old backups to another folder, then try "
       "again.  Nothing was changed."));
inline constexpr auto NEW_FILE_NAMES_TAKEN = joined(
    of("Saving the patched ROM failed... aborting.\nAll "), NEW_FILE_NAMES,
    of(" names for the new file beside the ROM (the ROM's name with "
       ".dovrel-new, then .1 to ."),
    LAST_NEW_FILE_NUMBER,
    of(") are taken by other files or links, or by other runs of Dovrel.  "
       "Remove the ones no run is using, then try again.\nThe ROM was not "
       "changed."));

}  // namespace constant_text

struct box_message {
  const char* text;
  const char* caption;
  box_icon icon = box_icon::none;
  question_kind kind = question_kind::message;
  box_buttons buttons = box_buttons::ok;
  box_answer default_answer = box_answer::ok;
};

// A table entry as the value the front ends render; text, when given,
// stands for the entry's own (a text built around a path or a reason).
question question_of(const box_message& message);
question question_of(const box_message& message, std::string text);
// A message (OK only) with a built text.
question message_of(std::string text, box_icon icon = box_icon::none);

inline constexpr box_message MSG_NO_ROM{"Please load a ROM first.",
                                        PROGRAM_NAME};
inline constexpr box_message MSG_NO_PATCH{"Please load a patch.", PROGRAM_NAME};
inline constexpr box_message MSG_SAME_FILE{
    "Hey!  Are you trying to patch the patch with itself?\nThat won't work!",
    "Huh?", box_icon::warning};
inline constexpr box_message MSG_ROM_BUSY{
    "This ROM is being patched by another run of Dovrel... aborting.\nWait "
    "until that run has finished, then try again.  Nothing was changed.",
    PROGRAM_NAME, box_icon::error};

// Reading the two files.
inline constexpr box_message MSG_PATCH_OPEN_FAILED{
    "Patch failed to load... aborting.\nThe file may be in use by another "
    "program, or it can't be read.  Nothing was changed.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_PATCH_MISSING{
    "Patch failed to load... aborting.\nThe file is not there any more: it "
    "was moved, renamed or deleted.  Choose it again.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_PATCH_TOO_LARGE{
    constant_text::PATCH_TOO_LARGE.data(), PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_ROM_OPEN_FAILED{
    "ROM failed to load... aborting.\nThe file may be in use by another "
    "program or was deleted or moved.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_ROM_MISSING{
    "ROM failed to load... aborting.\nThe file is not there any more: it was "
    "moved, renamed or deleted.  Choose it again.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_ROM_IS_FOLDER{
    "ROM failed to load... aborting.\nThis is a folder, not a ROM: choose the "
    ".smc or .sfc file inside it.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_ROM_READ_ONLY{
    "ROM failed to load... aborting.\nThe ROM is read-only: clear its "
    "read-only attribute, or copy it to a folder of your own, then try again.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_ROM_NOT_ALLOWED{
    "ROM failed to load... aborting.\nDovrel may not change this file: it may "
    "be in a protected folder, or belong to another user.  Copy the ROM to a "
    "folder of your own, then try again.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_ROM_PATH_TOO_LONG{
    "ROM failed to load... aborting.\nThe ROM's name or path is too long for "
    "the system.  Rename the ROM or move it to a shorter path, then try "
    "again.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_ROM_TOO_LARGE{
    constant_text::ROM_TOO_LARGE.data(), PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_NO_MEMORY{
    "There is not enough memory to patch this ROM... aborting.\nClose some "
    "programs, then try again.  Nothing was changed.",
    PROGRAM_NAME, box_icon::error};

// What is wrong with the patch.
inline constexpr box_message MSG_BAD_PATCH_HEADER{
    "IPS patch header unrecognized.\nAre you sure this is a clean patch file?",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_TRUNCATED_PATCH{
    "IPS patch is incomplete or damaged... aborting.\nA record runs past the "
    "end of the file.  The ROM was not patched.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_MISSING_END_MARKER{
    "IPS patch is incomplete or damaged... aborting.\nThe patch ends without "
    "its end marker: it may be cut short.  The ROM was not patched.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_BYTES_AFTER_END_MARKER{
    "IPS patch is damaged... aborting.\nThe patch goes on past its end "
    "marker with bytes that are not records.  The ROM was not patched.",
    PROGRAM_NAME, box_icon::error};
// BPS and UPS patches, checked whole before anything changes.
inline constexpr box_message MSG_BPS_DAMAGED{
    "BPS patch is damaged... aborting.\nIt may be cut short or changed since "
    "it was made.  The ROM was not patched.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_UPS_DAMAGED{
    "UPS patch is damaged... aborting.\nIt may be cut short or changed since "
    "it was made.  The ROM was not patched.",
    PROGRAM_NAME, box_icon::error};
// The ROM is not the one the patch was made from; the result would not be
// what the patch promises. Caption PROGRAM_NAME, error icon.
std::string wrong_rom_text(uint32_t expected_crc32, uint32_t rom_crc32);
std::string wrong_result_text(uint32_t result_crc32, uint32_t promised_crc32);

// A file chosen as the ROM that is something else, and a patch that is an
// archive; kind is a file_kind (engine/patch_format.h). Caption PROGRAM_NAME,
// error icon.
std::string not_a_rom_text(file_kind kind);
// What the file of that kind is, as the boxes name it ("a zip archive"), or
// null for file_kind::unknown.
const char* file_kind_name(file_kind kind);
std::string not_a_patch_text(file_kind kind);

// "This patch looks fine.", then after a blank line what the ROM is:
// the clean game with or without its copier header, or not it (data_crc32
// is of the ROM's bytes after any copier header).
std::string looks_fine_text(bool clean, bool headered, uint32_t data_crc32);
inline constexpr box_message MSG_LOOKS_FINE{"This patch looks fine.",
                                            PROGRAM_NAME};

// The header questions. The add question is for a ROM exactly megabytes MiB
// long (no header); the remove question for a ROM with a header and a patch
// made for one without.
std::string header_question_text(int megabytes);
inline constexpr box_message MSG_REMOVE_HEADER_QUESTION{
    "This ROM has a 512-byte copier header, but the patch looks made for a "
    "ROM without one.\n\nYes: remove the copier header, then patch.\nNo: "
    "patch the ROM as it is, with its header.\nCancel: stop here; nothing is "
    "changed.",
    PROGRAM_NAME,
    box_icon::warning,
    question_kind::remove_header,
    box_buttons::yes_no_cancel,
    box_answer::cancel};
// The add question's kind, buttons and icon, for header_question_text.
inline constexpr box_message MSG_ADD_HEADER_QUESTION{"",
                                                     PROGRAM_NAME,
                                                     box_icon::warning,
                                                     question_kind::add_header,
                                                     box_buttons::yes_no_cancel,
                                                     box_answer::cancel};
// The line a header question gets, after a blank line, when the patch
// points to an answer: answer_is_yes says which of the question's buttons
// that is, made_for_headered what kind of ROM the patch points to, and
// ends_at_megabytes (4 or 6; 0 for the internal header) why.
std::string header_evidence_line(bool answer_is_yes, bool made_for_headered,
                                 int ends_at_megabytes);
inline constexpr box_message MSG_HEADER_CANCELLED{
    "Patching cancelled.  The ROM was not changed.", PROGRAM_NAME};

inline constexpr box_message MSG_ALREADY_PATCHED{
    "This ROM already has this patch.  Nothing was changed.", PROGRAM_NAME};

inline constexpr box_message MSG_BACKUP_QUESTION{
    "Want to make a backup, just in case?\nPatching the ROM is a one-way "
    "deal.  It cannot be undone.\nIt's best to keep at least one backup.",
    PROGRAM_NAME,
    box_icon::question,
    question_kind::backup,
    box_buttons::yes_no_cancel,
    box_answer::yes};
inline constexpr box_message MSG_BACKUP_FAILED{
    "Backup failed... aborting.\nThe backup file may already exist and is "
    "open by another program,\nor the source ROM was moved or deleted.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_BACKUP_NAMES_TAKEN{
    constant_text::BACKUP_NAMES_TAKEN.data(), PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_BACKUP_NUMBERED_NAMES_TAKEN{
    constant_text::BACKUP_NUMBERED_NAMES_TAKEN.data(), PROGRAM_NAME,
    box_icon::error};
inline constexpr box_message MSG_BACKUP_IS_THE_ROM{
    "Backup failed... aborting.\nThe backup's name (the ROM's name with .bak) "
    "is another name of the ROM itself, so a backup there would change with "
    "the ROM.  Rename or delete that .bak file, then try again.  Nothing was "
    "changed.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_BACKUP_IS_THE_PATCH{
    "Backup failed... aborting.\nThe backup's name (the ROM's name with .bak) "
    "is the patch, so a backup there would replace it.  Rename the patch, "
    "then try again.  Nothing was changed.",
    PROGRAM_NAME, box_icon::error};
// The box that names the backup just made of the ROM at rom_path, and where
// an earlier, different backup went (empty: there was none); caption
// PROGRAM_NAME, no icon.
std::string backup_saved_text(const std::string& rom_path,
                              const std::string& earlier_backup_moved_to = {});

// Putting the patched ROM in the original's place.
inline constexpr box_message MSG_ROM_WRITE_FAILED{
    "Writing to the ROM failed... aborting.\nThe disk may be full or the file "
    "may be in use by another program.\nThe ROM was not changed.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_FOLDER_NOT_WRITABLE{
    "Saving the patched ROM failed... aborting.\nDovrel may not create files "
    "in the ROM's folder.  Move the ROM to a folder of your own, then try "
    "again.\nThe ROM was not changed.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_NAME_TOO_LONG{
    "Saving the patched ROM failed... aborting.\nThe ROM's name or path is "
    "too long for the file Dovrel makes beside it.  Rename the ROM or move it "
    "to a shorter path.\nThe ROM was not changed.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_NEW_FILE_NAMES_TAKEN{
    constant_text::NEW_FILE_NAMES_TAKEN.data(), PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_ROM_MOVE_FAILED{
    "Saving the patched ROM failed... aborting.\nThe patched ROM could not "
    "take the original's place: the ROM may be open in another program, or it "
    "is not a file Dovrel can replace.\nThe ROM was not changed.",
    PROGRAM_NAME, box_icon::error};
inline constexpr box_message MSG_ROM_CHANGED_MEANWHILE{
    "The ROM was changed by another program while Dovrel was working... "
    "aborting.\nNothing was written.  Choose the ROM again and patch it once "
    "more.",
    PROGRAM_NAME, box_icon::error};
// The same, once a backup was saved.
inline constexpr box_message MSG_ROM_CHANGED_AFTER_BACKUP{
    "The ROM was changed by another program while Dovrel was working... "
    "aborting.\nThe ROM was not patched; the backup holds the ROM as Dovrel "
    "read it, before that change.  Choose the ROM again and patch it once "
    "more.",
    PROGRAM_NAME, box_icon::error};

inline constexpr box_message MSG_GROWN_4MIB{
    "Just so you know, I automatically expanded the ROM to accommodate the "
    "patch.\nIt should be about 4 megabytes large now.\n\nDon't panic; this "
    "is completely normal.",
    PROGRAM_NAME};
inline constexpr box_message MSG_GROWN_6MIB{
    "Just so you know, I automatically expanded the ROM to accommodate the "
    "patch.\nIt should be about 6 megabytes large now.\n\nDon't panic; this "
    "is completely normal.",
    PROGRAM_NAME};
// "Congratulations!  ROM successfully patched!", then after a blank line
// the patched ROM's CRC32: of its data, and when it has a copier header also
// of the whole file with it. Caption PROGRAM_NAME, no icon.
std::string done_text(uint32_t data_crc32, bool headered, uint32_t file_crc32);
inline constexpr box_message MSG_DONE{
    "Congratulations!  ROM successfully patched!", PROGRAM_NAME};

// The done box's last line when the patched ROM took the original's place
// but the folder's sync after the move failed; the system's words follow.
inline constexpr const char* SWAP_UNCONFIRMED_LINE =
    "The system could not confirm that the change is on the disk.";

// Appended to a failure box that comes from a system call: the system's
// own words for code.
inline constexpr const char* SYSTEM_REASON_FORMAT = "\n(The system said: %s.)";
std::string system_reason_line(int code);

// The line after a refusal of a file that is no ROM or no patch.
inline constexpr const char* CHOOSE_THE_ROM =
    "Choose the game's .smc or .sfc file as the ROM.  The file was not "
    "changed.";
inline constexpr const char* CHOOSE_THE_PATCH =
    "Choose the hack's .ips, .bps or .ups file as the patch.  The ROM was not "
    "changed.";

// 1,234,567.
std::string number_with_commas(uint64_t value);
// A file chosen as the ROM that can't be an EarthBound ROM: too short for
// one (length in bytes), or text. Caption PROGRAM_NAME, error icon.
std::string implausible_rom_text(bool too_short, bool text, uint64_t length);
// "This is the ROM the patch was made for.": a BPS or UPS patch's own check
// proved the ROM right.
inline constexpr const char* MADE_FOR_THIS_ROM_LINE =
    "This is the ROM the patch was made for.";
// A BPS or UPS patch made from a file of another length (whatever its
// CRC32); expected_size and rom_size count the data, a header left out.
std::string wrong_rom_size_text(uint64_t expected_size, uint64_t rom_size);
// A whole BPS or UPS patch whose result would pass the ROM size limit;
// format is "BPS" or "UPS".
std::string result_too_large_text(const char* format);
// A patch in none of the formats, said as precisely as its bytes allow;
// named_as ("a BPS", "a UPS") when its name says a format it is not in.
enum class unknown_patch { empty, text, rom, misnamed, other };
std::string unknown_patch_text(unknown_patch why, const char* named_as);
// The growth notice for a ROM grown to the megabytes layout whose result is
// length bytes: "about N megabytes", or its true length when the patch
// writes past the layout.
std::string grown_text(int megabytes, uint64_t length);
