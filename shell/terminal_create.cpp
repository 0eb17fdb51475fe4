// dovrel --create: a patch made from two files and written as the ROM is,
// by a new file synced and renamed into place.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command/messages.h"
#include "engine/bps_maker.h"
#include "engine/file_io.h"
#include "engine/ips_maker.h"
#include "engine/rom_file.h"
#include "engine/ups_maker.h"
#include "shell/terminal_front_end.h"

namespace {

constexpr int EXIT_MADE = 0;
constexpr int EXIT_NOT_MADE = 1;

int failed(const std::string& text) {
  std::fprintf(stderr, "dovrel: %s\n", text.c_str());
  return EXIT_NOT_MADE;
}

std::string hex32(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::string named(const std::string& path) { return escaped_name(path); }

std::string read_failure(const std::string& what, const std::string& path,
                         file_read_result result, int system_error) {
  const std::string start = "can't read " + what + " " + named(path) + ": ";
  switch (result) {
    case file_read_result::missing: return start + "there is no such file";
    case file_read_result::not_regular: return start + "it is no regular file";
    case file_read_result::too_large:
      return start + "it is larger than 64 megabytes, more than any ROM";
    case file_read_result::no_memory: return start + "not enough memory";
    case file_read_result::read:
    case file_read_result::read_only:
    case file_read_result::not_allowed:
    case file_read_result::open_failed:
    case file_read_result::read_failed: break;
  }
  return start + system_error_text(system_error);
}

// A file's line: its name, length, and the CRC32 the patch holds for it.
std::string file_line(const char* role, const std::string& path,
                      uint64_t length, bool header_left_out, uint32_t crc) {
  std::string line = std::string(role) + " " + named(path) + ": " +
                     number_with_commas(length) + " bytes";
  if (header_left_out) line += " of ROM data, its copier header left out";
  return line + ", CRC32 " + hex32(crc) + "\n";
}

// What a made patch says of itself, and the patch.
struct made_patch {
  byte_vector bytes;
  std::string summary;  // "BPS patch, 208,647 bytes, 3,923 actions"
  std::string lines;    // the two files', then any notes
};

// Empty on success, else why the patch was not made.
std::string make_patch(const terminal_options& options,
                       const std::vector<unsigned char>& original,
                       const std::vector<unsigned char>& modified,
                       const std::vector<unsigned char>& metadata,
                       made_patch& made) {
  const std::string too_large =
      "a file larger than 32 megabytes is no ROM Dovrel patches";
  const std::string no_memory = "there is not enough memory to make the patch";
  if (options.format == "ips") {
    ips_make_report report;
    switch (make_ips_patch(original.data(), original.size(), modified.data(),
                           modified.size(), made.bytes, report)) {
      case ips_make_result::ok: break;
      case ips_make_result::too_large:
        return "MODIFIED is 16 megabytes or more: IPS can't address it (make "
               "a BPS or UPS patch)";
      case ips_make_result::original_has_header:
        return "ORIGINAL has a 512-byte copier header and MODIFIED none: an "
               "IPS patch can't make one of the other (make a BPS or UPS "
               "patch, which leaves headers out)";
      case ips_make_result::modified_has_header:
        return "MODIFIED has a 512-byte copier header and ORIGINAL none: an "
               "IPS patch can't make one of the other (make a BPS or UPS "
               "patch, which leaves headers out)";
      case ips_make_result::no_memory: return no_memory;
    }
    made.summary = "IPS patch, " + number_with_commas(made.bytes.size()) +
                   " bytes, " + number_with_commas(report.records) +
                   (report.records == 1 ? " record" : " records");
    made.lines = file_line("from", options.original, report.original_size,
                           false, report.original_crc32) +
                 file_line("to", options.modified, report.modified_size, false,
                           report.modified_crc32);
    if (report.grown_to_megabytes != 0)
      made.lines += "Dovrel grows ORIGINAL to the " +
                    std::to_string(report.grown_to_megabytes) +
                    " MiB layout for it; the patch also writes what a "
                    "patcher that grows with zeros needs\n";
    if (report.truncates)
      made.lines +=
          "it ends with MODIFIED's length, to which the result is "
          "cut\n";
    return "";
  }
  if (options.format == "bps") {
    bps_make_report report;
    switch (make_bps_patch(original.data(), original.size(), modified.data(),
                           modified.size(), metadata.data(), metadata.size(),
                           made.bytes, report)) {
      case bps_make_result::ok: break;
      case bps_make_result::too_large: return too_large;
      case bps_make_result::no_memory: return no_memory;
    }
    made.summary = "BPS patch, " + number_with_commas(made.bytes.size()) +
                   " bytes, " + number_with_commas(report.actions) +
                   (report.actions == 1 ? " action" : " actions");
    made.lines = file_line("from", options.original, report.source_size,
                           report.source_header_left_out, report.source_crc32) +
                 file_line("to", options.modified, report.target_size,
                           report.target_header_left_out, report.target_crc32);
    if (!metadata.empty())
      made.lines += "metadata: " + number_with_commas(metadata.size()) +
                    " bytes from " + named(options.metadata) + "\n";
    return "";
  }
  ups_make_report report;
  switch (make_ups_patch(original.data(), original.size(), modified.data(),
                         modified.size(), made.bytes, report)) {
    case ups_make_result::ok: break;
    case ups_make_result::too_large: return too_large;
    case ups_make_result::no_memory: return no_memory;
  }
  made.summary = "UPS patch, " + number_with_commas(made.bytes.size()) +
                 " bytes, " + number_with_commas(report.hunks) +
                 (report.hunks == 1 ? " hunk" : " hunks");
  made.lines = file_line("from", options.original, report.input_size,
                         report.original_header_left_out, report.input_crc32) +
               file_line("to", options.modified, report.output_size,
                         report.modified_header_left_out, report.output_crc32);
  return "";
}

// A new patch gets the mode a new file gets here (0666 less the umask); a
// replaced one keeps its own.
file_permissions permissions_for(const std::string& path, bool replacing) {
  if (replacing) {
    const file_permissions kept = permissions_of_path(path);
    if (kept.known) return kept;
  }
  const mode_t mask = umask(0);
  umask(mask);
  file_permissions fresh;
  fresh.mode = 0666 & ~static_cast<unsigned>(mask);
  return fresh;
}

// Writes the patch to a new file beside path, synced, then moves it to
// path: only to a free name unless force. Empty on success.
std::string write_patch(const std::string& path, bool force,
                        const byte_vector& patch) {
  const std::string base = path + NEW_FILE_SUFFIX;
  remove_leftovers(path);
  owned_file file;
  std::string name;
  int system_error = 0;
  switch (create_new_file_beside(base, permissions_for(path, force), file, name,
                                 system_error)) {
    case new_file_result::created: break;
    case new_file_result::names_taken:
      return "can't write " + named(path) + ": every name for its new file (" +
             named(base) + ", .1 to .99) is taken";
    case new_file_result::create_failed:
      return "can't write " + named(path) + ": " +
             system_error_text(system_error);
  }
  if (!write_new_file(file, patch.data(), patch.size(), system_error)) {
    remove_file(name);
    return "can't write " + named(path) + ": " +
           system_error_text(system_error);
  }
  const move_outcome moved =
      force ? move_over(name, path) : move_to_free_name(name, path);
  if (moved == move_outcome::not_moved) {
    const int move_error = last_system_error();
    remove_file(name);
    if (!force && name_is_taken(path))
      return named(path) + " already exists: give --force to replace it";
    return "can't write " + named(path) + ": " + system_error_text(move_error);
  }
  if (moved == move_outcome::moved_unsynced)
    std::fprintf(stderr,
                 "dovrel: the system could not confirm that %s is on the "
                 "disk (%s)\n",
                 named(path).c_str(),
                 system_error_text(last_system_error()).c_str());
  return "";
}

}  // namespace

int create_patch_file(const terminal_options& options) {
  if (!options.force && name_is_taken(options.patch))
    return failed(named(options.patch) +
                  " already exists: give --force to replace it");
  for (const std::string* input : {&options.original, &options.modified})
    if (same_file(options.patch, *input))
      return failed(named(options.patch) + " is " +
                    (input == &options.original ? "ORIGINAL" : "MODIFIED") +
                    " itself: name another file for the patch");

  std::vector<unsigned char> original, modified, metadata;
  const struct {
    const char* what;
    const std::string& path;
    std::vector<unsigned char>& into;
  } inputs[] = {{"ORIGINAL", options.original, original},
                {"MODIFIED", options.modified, modified},
                {"the metadata", options.metadata, metadata}};
  for (const auto& input : inputs) {
    if (input.path.empty()) continue;
    int system_error = 0;
    const file_read_result read =
        read_patch_file(input.path, input.into, system_error);
    if (read != file_read_result::read)
      return failed(read_failure(input.what, input.path, read, system_error));
  }

  made_patch made;
  const std::string refused =
      make_patch(options, original, modified, metadata, made);
  if (!refused.empty()) return failed("no patch made: " + refused);
  const std::string unwritten =
      write_patch(options.patch, options.force, made.bytes);
  if (!unwritten.empty()) return failed(unwritten);
  std::printf("Made %s: %s.\n%s", named(options.patch).c_str(),
              made.summary.c_str(), made.lines.c_str());
  return EXIT_MADE;
}
