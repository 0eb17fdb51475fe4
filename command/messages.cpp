#include "command/messages.h"

#include <cstdio>

#include "engine/backup.h"
#include "engine/file_io.h"
#include "engine/patch_format.h"

namespace {

std::string hex8(uint32_t value) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
  return digits;
}

// What a box calls a file that is no ROM or no patch.
const char* kind_or_unknown(file_kind kind) {
  const char* name = file_kind_name(kind);
  return name ? name : "an unknown file";
}

bool is_archive(file_kind kind) {
  return kind == file_kind::zip_archive ||
         kind == file_kind::seven_zip_archive ||
         kind == file_kind::rar_archive || kind == file_kind::gzip_archive;
}

}  // namespace

const char* file_kind_name(file_kind kind) {
  switch (kind) {
    case file_kind::ips_patch: return "an IPS patch";
    case file_kind::bps_patch: return "a BPS patch";
    case file_kind::ups_patch: return "a UPS patch";
    case file_kind::zip_archive: return "a zip archive";
    case file_kind::seven_zip_archive: return "a 7z archive";
    case file_kind::rar_archive: return "a RAR archive";
    case file_kind::gzip_archive: return "a gzip archive";
    case file_kind::unknown: break;
  }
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
  return std::string("This is ") + kind_or_unknown(kind) +
         ", not a patch... aborting.\nUnzip it first, then choose the .ips, "
         ".bps or .ups file inside.";
}

std::string wrong_rom_text(uint32_t expected_crc32, uint32_t rom_crc32) {
  return "This patch was made for another ROM... aborting.\nThe patch expects "
         "a ROM with CRC32 " +
         hex8(expected_crc32) + "; this ROM has CRC32 " + hex8(rom_crc32) +
         ".  The ROM was not patched.";
}

std::string wrong_result_text(uint32_t result_crc32, uint32_t promised_crc32) {
  return "The patched ROM would not be what the patch promises... "
         "aborting.\nIts CRC32 would be " +
         hex8(result_crc32) + ", not " + hex8(promised_crc32) +
         ".  The ROM was not patched.";
}

std::string looks_fine_text(bool clean, bool headered, uint32_t data_crc32) {
  std::string text = std::string(MSG_LOOKS_FINE.text) + "\n\n";
  if (!clean)
    return text + "This is not a clean EarthBound (USA) ROM (CRC32 " +
           hex8(data_crc32) +
           "): a patch made for the clean game may not work on it.";
  return text + "This is a clean EarthBound (USA) ROM " +
         (headered ? "with" : "without") + " a copier header.";
}

std::string header_question_text(int megabytes) {
  return "This ROM has no copier header: it is exactly " +
         std::to_string(megabytes) +
         " megabytes long.\nWas the patch made for a ROM with a 512-byte "
         "copier header?\n\nYes: add a blank copier header, then patch.\nNo: "
         "patch the ROM as it is, without a header.\nCancel: stop here; "
         "nothing is changed.";
}

std::string header_evidence_line(bool answer_is_yes, bool made_for_headered,
                                 int ends_at_megabytes) {
  const std::string kind =
      made_for_headered ? "with a copier header" : "without a copier header";
  std::string line = std::string("The patch points to ") +
                     (answer_is_yes ? "Yes" : "No") + ": ";
  if (ends_at_megabytes == 0)
    return line + "it writes the game's internal header where a ROM " + kind +
           " has it.";
  return line + "it ends exactly at the end of a " +
         std::to_string(ends_at_megabytes) + " megabyte ROM " + kind + ".";
}

std::string backup_saved_text(const std::string& rom_path,
                              const std::string& earlier_backup_moved_to) {
  std::string text =
      "Backup successfully saved to " + backup_path_for(rom_path);
  if (!earlier_backup_moved_to.empty())
    text += "\nThe earlier backup, which differs from this ROM, is now " +
            earlier_backup_moved_to + ".";
  return text +
         "\n\nIf you want to use the backup ROM again, just rename it without "
         "the extra .bak extension.";
}

std::string done_text(uint32_t data_crc32, bool headered, uint32_t file_crc32) {
  std::string text = std::string(MSG_DONE.text) +
                     "\n\nCRC32 of the patched ROM: " + hex8(data_crc32);
  if (headered)
    text += " without its copier header, " + hex8(file_crc32) + " with it";
  return text + ".";
}

std::string system_reason_line(int code) {
  const std::string words = system_error_text(code);
  std::string line(SYSTEM_REASON_FORMAT);
  return line.replace(line.find("%s"), 2, words);
}
