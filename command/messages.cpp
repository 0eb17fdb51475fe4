/*
 * Builds the texts that depend on a value, such as a CRC32, a size or a kind of file, and turns
 * table entries into the question values that front ends show. The text builders return bare
 * strings without caption or icon; question_of joins such a string to a table entry's settings,
 * and message_of makes a plain message of it. Nothing here keeps state, so calls may come in any
 * order.
 */
#include "command/messages.h"

#include <cstdio>
#include <utility>

#include "engine/limits.h"
#include "engine/patch_format.h"
#include "engine/rom_image.h"

namespace {

// Eight digits with leading zeros, so that CRC32s shown side by side have equal length; the ninth
// char is for the closing null.
std::string hex8(uint32_t value) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
  return digits;
}

// What a box calls a file that is no ROM or no patch.
const char* kind_or_unknown(file_kind kind) {
  // file_kind_name gives null for an unknown kind, and null must not reach the std::string joins
  // in the callers.
  const char* name = file_kind_name(kind);
  return name ? name : "an unknown file";
}

// Decides whether a refusal advises unzipping. A new archive kind must be added here as well as in
// file_kind_name, or its box would give the general advice.
bool is_archive(file_kind kind) {
  return kind == file_kind::zip_archive ||
         kind == file_kind::seven_zip_archive ||
         kind == file_kind::rar_archive || kind == file_kind::gzip_archive;
}

}  // namespace

question question_of(const box_message& message) {
  return question_of(message, message.text);
}

// Everything but the text comes from the table entry, so a built text keeps the buttons and
// default answer of its question. The text is taken by value and moved, which spares a second copy
// of a long string.
question question_of(const box_message& message, std::string text) {
  question q;
  q.kind = message.kind;
  q.text = std::move(text);
  q.caption = message.caption;
  q.icon = message.icon;
  q.buttons = message.buttons;
  q.default_answer = message.default_answer;
  return q;
}

// Kind, caption, buttons and default answer stay as a new question has them.
question message_of(std::string text, box_icon icon) {
  question q;
  q.text = std::move(text);
  q.icon = icon;
  return q;
}

// Each name carries its article, because callers put it straight after "This is ".
const char* file_kind_name(file_kind kind) {
  switch (kind) {
    case file_kind::ips_patch: return "an IPS patch";
    case file_kind::bps_patch: return "a BPS patch";
    case file_kind::ups_patch: return "a UPS patch";
    case file_kind::zip_archive: return "a zip archive";
    case file_kind::seven_zip_archive: return "a 7z archive";
    case file_kind::rar_archive: return "a RAR archive";
    case file_kind::gzip_archive: return "a gzip archive";
    case file_kind::pdf_document: return "a PDF document";
    case file_kind::png_picture: return "a PNG picture";
    case file_kind::jpeg_picture: return "a JPEG picture";
    case file_kind::gif_picture: return "a GIF picture";
    case file_kind::unknown: break;
  }
  // Reached by unknown and by any value without a case, so callers must check for null before
  // using the name.
  return nullptr;
}

std::string not_a_rom_text(file_kind kind) {
  const std::string what = std::string("This is ") + kind_or_unknown(kind) +
                           ", not a ROM... aborting.\n";
  if (is_archive(kind))
    return what + "Unzip it first, then choose the .smc or .sfc file inside.";
  return what +
         "Choose the game's .smc or .sfc file as the ROM, and the patch as the "
         "patch.";
}

std::string not_a_patch_text(file_kind kind) {
  const std::string what = std::string("This is ") + kind_or_unknown(kind) +
                           ", not a patch... aborting.\n";
  if (is_archive(kind))
    return what +
           "Unzip it first, then choose the .ips, .bps or .ups file inside.";
  return what + CHOOSE_THE_PATCH;
}

// The patch's CRC32 comes first, the ROM's second; both have the same type, so the compiler won't
// notice a swap.
std::string wrong_rom_text(uint32_t expected_crc32, uint32_t rom_crc32) {
  return "This patch was made for another ROM... aborting.\nThe patch expects "
         "a ROM with CRC32 " +
         hex8(expected_crc32) + "; this ROM has CRC32 " + hex8(rom_crc32) +
         ".  The ROM was not patched.";
}

// The order is the reverse of wrong_rom_text: first what was computed, then what the patch
// promised.
std::string wrong_result_text(uint32_t result_crc32, uint32_t promised_crc32) {
  return "The patched ROM would not be what the patch promises... "
         "aborting.\nIts CRC32 would be " +
         hex8(result_crc32) + ", not " + hex8(promised_crc32) +
         ".  The ROM was not patched.";
}

std::string looks_fine_text(bool clean, bool headered, uint32_t data_crc32) {
  std::string text = std::string(MSG_LOOKS_FINE.text) + "\n\n";
  // For a ROM that is not clean, headered plays no part; for a clean one, data_crc32 plays none.
  if (!clean)
    return text + "This is not a clean EarthBound (USA) ROM (CRC32 " +
           hex8(data_crc32) +
           "): a patch made for the clean game may not work on it.";
  return text + "This is a clean EarthBound (USA) ROM " +
         (headered ? "with" : "without") + " a copier header.";
}

// The words explain Yes, No and Cancel one by one, so they must stay in step with the buttons of
// MSG_ADD_HEADER_QUESTION.
std::string header_question_text(int megabytes) {
  return "This ROM has no copier header: it is exactly " +
         std::to_string(megabytes) +
         " megabytes long.\nWas the patch made for a ROM with a 512-byte "
         "copier header?\n\nYes: add a blank copier header, then patch.\nNo: "
         "patch the ROM as it is, without a header.\nCancel: stop here; "
         "nothing is changed.";
}

// The two flags are separate because the questions ask opposite things. A patch made for a ROM
// without a header points to No when asked to add one, but to Yes when asked to remove one.
std::string header_evidence_line(bool answer_is_yes, bool made_for_headered,
                                 int ends_at_megabytes) {
  const std::string kind =
      made_for_headered ? "with a copier header" : "without a copier header";
  std::string line = std::string("The patch points to ") +
                     (answer_is_yes ? "Yes" : "No") + ": ";
  // Zero is a marker for the internal header evidence, not a size; any other value is printed as
  // the megabytes where the patch ends.
  if (ends_at_megabytes == 0)
    return line + "it writes the game's internal header where a ROM " + kind +
           " has it.";
  return line + "it ends exactly at the end of a " +
         std::to_string(ends_at_megabytes) + " megabyte ROM " + kind + ".";
}

std::string done_text(uint32_t data_crc32, bool headered, uint32_t file_crc32) {
  std::string text = std::string(MSG_DONE.text) +
                     "\n\nCRC32 of the patched ROM: " + hex8(data_crc32);
  // file_crc32 is read only for a headered ROM; without a header the data is the whole file and
  // one number is enough.
  if (headered)
    text += " without its copier header, " + hex8(file_crc32) + " with it";
  return text + ".";
}

std::string number_with_commas(uint64_t value) {
  std::string digits = std::to_string(value);
  // Works from the right, so an inserted comma never shifts the places still to come. 1234567
  // becomes 1234,567 with at 7, then 1,234,567 with at 4, and stops at 1. The test at > 3 keeps
  // 123 from getting a leading comma.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// At least one flag must be true, or the box would open with the dots and no reason. When both
// are, the length is what gets reported, since too_short is tested first.
std::string implausible_rom_text(bool too_short, bool text, uint64_t length) {
  std::string what;
  if (too_short)
    what = "This file is " + number_with_commas(length) + " byte" +
           (length == 1 ? "" : "s") + " long: an EarthBound ROM is at least " +
           std::to_string(ROM_3MIB >> 20) + " megabytes";
  else if (text)
    what = "This is a text file of " + number_with_commas(length) +
           " bytes, not a ROM";
  return what + "... aborting.\n" + CHOOSE_THE_ROM;
}

std::string wrong_rom_size_text(uint64_t expected_size, uint64_t rom_size) {
  return "This patch was made for another ROM... aborting.\nThe patch expects "
         "a ROM of " +
         number_with_commas(expected_size) + " bytes; this ROM's data is " +
         number_with_commas(rom_size) +
         " bytes long.  The ROM was not patched.";
}

// Shifting by 20 turns bytes into whole megabytes: 4,194,304 >> 20 is 4. A limit that is not a
// whole number of them would be shown rounded down.
std::string result_too_large_text(const char* format) {
  return std::string(format) + " patch would make a ROM larger than " +
         std::to_string(ROM_SIZE_LIMIT >> 20) +
         " megabytes... aborting.\nIt is not a patch for this game, or it is "
         "damaged.  The ROM was not patched.";
}

// named_as is read only for misnamed, where it must not be null and must bring its article, as in
// "a BPS".
std::string unknown_patch_text(unknown_patch why, const char* named_as) {
  switch (why) {
    case unknown_patch::empty:
      return std::string("The patch is an empty file... aborting.\n") +
             CHOOSE_THE_PATCH;
    case unknown_patch::text:
      return std::string("This is a text file, not a patch... aborting.\n") +
             "A hack's readme comes beside its patch: " + CHOOSE_THE_PATCH;
    case unknown_patch::rom:
      return std::string(
          "This looks like a ROM, not a patch... aborting.\nChoose the "
          "game as the ROM and the hack's .ips, .bps or .ups file as "
          "the patch.  The ROM was not changed.");
    case unknown_patch::misnamed:
      return std::string("This is not ") + named_as +
             " patch: it does not start as one... aborting.\nIt may be "
             "damaged, or another kind of file.  " +
             CHOOSE_THE_PATCH;
    // With nothing more exact to say, the general header message below serves.
    case unknown_patch::other: break;
  }
  return MSG_BAD_PATCH_HEADER.text;
}

std::string grown_text(int megabytes, uint64_t length) {
  std::string text =
      "Just so you know, I automatically expanded the ROM to accommodate the "
      "patch.\n";
  // Widened before the shift, so the product is computed in 64 bits: 4 gives 4,194,304.
  const uint64_t layout = uint64_t(megabytes) << 20;
  // A copier header's length on top still counts as the layout size. With 4 megabytes and a
  // 512-byte header, 4,194,816 bytes is "about 4 megabytes", while one byte more gets the exact
  // length and the note about writing past the layout.
  if (length <= layout + COPIER_HEADER_SIZE)
    text += "It should be about " + std::to_string(megabytes) +
            " megabytes large now.";
  else
    text += "It is " + number_with_commas(length) +
            " bytes large now: the patch writes past the " +
            std::to_string(megabytes) + " megabyte layout.";
  return text + "\n\nDon't panic; this is completely normal.";
}
