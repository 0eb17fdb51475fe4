// dovrel --info: what Dovrel knows of a ROM and a patch, read once each and
// changed in nothing.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "command/messages.h"
#include "command/patch_result.h"
#include "engine/bps_patch.h"
#include "engine/checked_patch.h"
#include "engine/file_io.h"
#include "engine/header_evidence.h"
#include "engine/ips_patch.h"
#include "engine/patch_format.h"
#include "engine/rom_file.h"
#include "engine/rom_image.h"
#include "engine/rom_recognition.h"
#include "engine/ups_patch.h"
#include "shell/terminal_front_end.h"

namespace {

// One "  label  value" line, the values in one column.
void print_fact(const char* label, const std::string& value) {
  std::printf("  %-15s %s\n", label, value.c_str());
}

std::string hex(uint64_t value, int digits = 0) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

std::string crc_text(uint32_t crc) { return hex(crc, 8); }

std::string length_text(uint64_t length) {
  return std::to_string(length) + " bytes (0x" + hex(length) + ")";
}

// Reads a file whole for reading only, at most limit bytes; says why on
// standard error when it can't.
bool read_for_info(const char* what, const std::string& path, uint64_t limit,
                   std::vector<unsigned char>& out) {
  owned_file file = open_regular_file(path, file_access::read);
  whole_read read = whole_read::read_error;
  int error = 0;
  if (!file) {
    error = last_system_error();
  } else {
    read = read_whole_file(file, limit, out);
    if (read == whole_read::read_error) error = last_system_error();
    if (read == whole_read::no_memory) error = no_memory_system_error();
  }
  if (read == whole_read::read) return true;
  std::string reason = system_error_text(error);
  if (!file && open_failure_of(path, error) == open_failure::not_regular)
    reason = "it is no regular file, but a folder, device or the like";
  if (read == whole_read::too_large)
    reason = "it is larger than " + std::to_string(limit >> 20) + " megabytes";
  std::fprintf(stderr, "dovrel: %s %s can't be read: %s.\n", what,
               escaped_name(path).c_str(), reason.c_str());
  return false;
}

void print_rom(const std::string& path, const std::vector<unsigned char>& rom) {
  std::printf("ROM %s\n", escaped_name(path).c_str());
  print_fact("length", length_text(rom.size()));
  const rom_recognition what = recognise_rom(rom.data(), rom.size());
  print_fact("copier header", what.headered ? "yes, 512 bytes" : "no");
  print_fact("CRC32",
             crc_text(what.data_crc32) +
                 (what.headered ? " (without the copier header)" : ""));
  print_fact("clean game", what.clean ? "yes, EarthBound (USA)" : "no");
  if (const char* kind =
          file_kind_name(sniff_file_kind(rom.data(), rom.size())))
    print_fact("looks like", std::string(kind) + ", not a ROM");
}

std::string evidence_text(const header_clue& clue) {
  if (clue.points_to == header_evidence::none) return "nothing shows which ROM";
  const bool headered = clue.points_to == header_evidence::headered;
  std::string text = std::string("a ROM ") + (headered ? "with" : "without") +
                     " a copier header: ";
  switch (clue.reason) {
    case evidence_reason::internal_header:
      return text +
             "it writes the game's internal header where such a ROM "
             "has it";
    case evidence_reason::ends_at_4mib:
      return text + "it ends exactly at the end of such a 4 megabyte ROM";
    case evidence_reason::ends_at_6mib:
      return text + "it ends exactly at the end of such a 6 megabyte ROM";
    case evidence_reason::none: break;
  }
  return text;
}

std::string growth_text(const growth_plan& growth) {
  if (growth.target == 0) return "none";
  return "to the " + std::to_string(growth.megabytes) + " MiB layout, 0x" +
         hex(growth.target) + " bytes";
}

// What a run of the patch on the ROM would do, by the command's own rules:
// the header question it asks, the growth for each answer that changes the
// header and for the ROM as it is, and whether the ROM has the patch.
void print_ips_run(const std::vector<unsigned char>& rom,
                   const std::vector<unsigned char>& patch,
                   const ips_study& study) {
  const header_question_kind question = header_question_for(rom.size(), study);
  // The ROM as it is: "No" to either question, or no question at all.
  const header_step as_is = question == header_question_kind::add
                                ? header_step::no_header
                                : header_step::as_is;
  const growth_plan growth =
      plan_growth(rom.size(), study, header_size_after(as_is));
  switch (question) {
    case header_question_kind::none:
      print_fact("question", "none: the ROM is patched as it is");
      print_fact("growth", growth_text(growth));
      break;
    case header_question_kind::add:
      print_fact("question", "add a copier header? (the ROM has none)");
      print_fact(
          "growth",
          "as it is: " + growth_text(growth) + "; with a header added: " +
              growth_text(plan_growth(rom.size() + COPIER_HEADER_SIZE, study,
                                      header_size_after(header_step::add))));
      break;
    case header_question_kind::remove:
      print_fact("question", "remove the copier header?");
      print_fact(
          "growth",
          "as it is: " + growth_text(growth) + "; with the header removed: " +
              growth_text(plan_growth(rom.size() - COPIER_HEADER_SIZE, study,
                                      header_size_after(header_step::remove))));
      break;
  }
  print_fact("applied",
             ips_result_is_rom(rom, patch, study, as_is) ? "yes" : "no");
}

void print_ips(const std::vector<unsigned char>& patch,
               const std::vector<unsigned char>* rom) {
  ips_study study;
  const ips_result result = study_ips_patch(patch.data(), patch.size(), study);
  if (result != ips_result::ok) {
    print_fact("damaged", result == ips_result::bad_header ? "no IPS header"
                          : result == ips_result::truncated
                              ? "a record runs past the end"
                          : result == ips_result::bytes_after_end
                              ? "bytes after the end marker"
                              : "the records end without the end marker");
    return;
  }
  print_fact("records", std::to_string(study.records));
  print_fact("bytes written", std::to_string(study.bytes_written));
  print_fact("last written", study.writes_anything
                                 ? "file offset 0x" + hex(study.last_written)
                                 : "nothing");
  if (study.has_length)
    print_fact("cut to", "0x" + hex(study.length) + " bytes, when longer");
  print_fact("made for", evidence_text(header_clue_of(study)));
  if (rom) print_ips_run(*rom, patch, study);
}

// The two sizes and CRC32s a BPS or UPS patch carries. False when even
// they can't be read.
struct checked_patch_ends {
  uint64_t from_size = 0, to_size = 0;
  uint32_t from_crc32 = 0, to_crc32 = 0;
  bool steps_whole = false;  // every action or hunk within bounds
  uint64_t steps = 0;        // how many (those before a bad one)
};

bool read_ends(file_kind kind, const std::vector<unsigned char>& patch,
               checked_patch_ends& ends) {
  if (kind == file_kind::bps_patch) {
    bps_header header;
    if (read_bps_header(patch.data(), patch.size(), header) ==
        bps_result::damaged)
      return false;
    ends = {header.source_size, header.target_size, header.source_crc32,
            header.target_crc32};
    ends.steps_whole =
        check_bps_actions(patch.data(), header, ends.steps) == bps_result::ok;
    return true;
  }
  ups_header header;
  if (read_ups_header(patch.data(), patch.size(), header) ==
      ups_result::damaged)
    return false;
  ends = {header.input_size, header.output_size, header.input_crc32,
          header.output_crc32};
  ends.steps_whole =
      check_ups_hunks(patch.data(), header, ends.steps) == ups_result::ok;
  return true;
}

// A BPS or UPS patch: what it is made from and makes, and, checked against
// the ROM as a run would check it, whether it matches.
void print_checked_patch(file_kind kind,
                         const std::vector<unsigned char>& patch,
                         const std::vector<unsigned char>* rom) {
  checked_patch_ends ends;
  if (!read_ends(kind, patch, ends)) {
    print_fact("damaged", "its header or footer can't be read");
    return;
  }
  print_fact("made from", std::to_string(ends.from_size) + " bytes, CRC32 " +
                              crc_text(ends.from_crc32));
  print_fact("makes", std::to_string(ends.to_size) + " bytes, CRC32 " +
                          crc_text(ends.to_crc32));
  if (ends.steps_whole)
    print_fact(kind == file_kind::bps_patch ? "actions" : "hunks",
               std::to_string(ends.steps));
  print_fact("bytes written", std::to_string(ends.to_size));
  print_fact("last written", ends.to_size > 0
                                 ? "file offset 0x" + hex(ends.to_size - 1)
                                 : "nothing");
  print_fact("growth", "none: the patch makes the whole ROM");
  if (!rom) return;
  std::vector<unsigned char> result;
  checked_patch_report report;
  const checked_patch_result checked =
      apply_checked_patch(kind, patch.data(), patch.size(), rom->data(),
                          rom->size(), result, report);
  switch (checked) {
    case checked_patch_result::applied:
      print_fact("matches", report.header_kept
                                ? "yes, the ROM's data after its copier header"
                                : "yes, the ROM as it is");
      print_fact("applied", "no");
      return;
    case checked_patch_result::already_applied:
      print_fact("matches", "the ROM is what the patch makes");
      print_fact("applied", "yes");
      return;
    case checked_patch_result::wrong_rom:
      print_fact("matches", "no: the patch expects a ROM with CRC32 " +
                                crc_text(report.expected_source_crc32) +
                                "; this ROM has CRC32 " +
                                crc_text(report.rom_crc32));
      return;
    case checked_patch_result::damaged:
      print_fact("damaged", "it is cut short or was changed since it was made");
      return;
    case checked_patch_result::result_too_large:
      print_fact("damaged", "it makes a file larger than any ROM");
      return;
    case checked_patch_result::wrong_result:
      print_fact("damaged", "the result would have CRC32 " +
                                crc_text(report.result_crc32) + ", not " +
                                crc_text(report.expected_result_crc32));
      return;
    case checked_patch_result::no_memory:
      print_fact("matches", "not known: there is not enough memory");
      return;
  }
}

void print_patch(const std::string& path,
                 const std::vector<unsigned char>& patch,
                 const std::vector<unsigned char>* rom) {
  std::printf("Patch %s\n", escaped_name(path).c_str());
  const file_kind kind = sniff_file_kind(patch.data(), patch.size());
  switch (kind) {
    case file_kind::ips_patch:
      print_fact("format", "IPS");
      print_ips(patch, rom);
      return;
    case file_kind::bps_patch:
    case file_kind::ups_patch:
      print_fact("format", kind == file_kind::bps_patch ? "BPS" : "UPS");
      print_checked_patch(kind, patch, rom);
      return;
    default: break;
  }
  const char* name = file_kind_name(kind);
  print_fact("format", std::string("none: ") + (name ? name : "not a patch"));
}

}  // namespace

int print_file_info(const std::string& rom_path,
                    const std::string& patch_path) {
  std::vector<unsigned char> rom, patch;
  const bool rom_read = read_for_info("ROM", rom_path, ROM_SIZE_LIMIT, rom);
  const bool patch_read =
      patch_path.empty() ||
      read_for_info("patch", patch_path, PATCH_SIZE_LIMIT, patch);
  if (rom_read) print_rom(rom_path, rom);
  if (patch_read && !patch_path.empty())
    print_patch(patch_path, patch, rom_read ? &rom : nullptr);
  std::fflush(stdout);
  return rom_read && patch_read ? 0 : 1;
}
