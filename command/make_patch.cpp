/*
 * Runs the patch maker for the chosen format over the two files' bytes and words the outcome. One
 * made_patch goes by reference into make_into, where the maker fills its bytes and a report, and
 * the summary and lines are then built from that report. The string make_into returns is the
 * refusal, and the made flag is derived from it, so an empty string means success. Names and
 * metadata_name are used only for wording.
 */
#include "command/make_patch.h"

#include <cstdio>

#include "command/messages.h"
#include "engine/bps_maker.h"
#include "engine/ips_maker.h"
#include "engine/ups_maker.h"

namespace {

// Eight digits with leading zeros, so 0x1A2B reads 00001A2B; the ninth char is for the closing
// null.
std::string hex32(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// "BPS patch, 208,647 bytes, 3,923 actions": the format, the patch's size
// and how many steps of its kind it holds.
std::string summary_of(const char* format, uint64_t size, uint64_t steps,
                       const char* step) {
  // Only a count of exactly 1 drops the "s": "1 hunk", but "0 hunks" and "2 hunks".
  return std::string(format) + " patch, " + number_with_commas(size) +
         " bytes, " + number_with_commas(steps) + " " + step +
         (steps == 1 ? "" : "s");
}

// A file's line: its name, length, and the CRC32 the patch holds for it.
std::string file_line(const char* role, const std::string& path,
                      uint64_t length, bool header_left_out, uint32_t crc) {
  std::string line = std::string(role) + " " + path + ": " +
                     number_with_commas(length) + " bytes";
  // When a header was left out, length and crc must both be those of the data after it, as the
  // wording says.
  if (header_left_out) line += " of ROM data, its copier header left out";
  return line + ", CRC32 " + hex32(crc) + "\n";
}

// Empty on success, else why the patch was not made.
std::string make_into(patch_format format, byte_span original,
                      byte_span modified, byte_span metadata,
                      const std::string& original_name,
                      const std::string& modified_name,
                      const std::string& metadata_name, bps_progress progress,
                      made_patch& made) {
  // Shared by BPS and UPS; IPS has its own limit and words. The number is part of the sentence, so
  // it must be changed by hand if the limit changes.
  const std::string too_large =
      "a file larger than 32 megabytes is no ROM Dovrel patches";
  const std::string no_memory = "there is not enough memory to make the patch";
  if (format == patch_format::ips) {
    ips_make_report report;
    // Only ok leaves the switch without returning, so all code after it may rely on a filled
    // report. A result added to the enum needs its own case, or it would go on to the summary as
    // if the patch had been made.
    switch (make_ips_patch(original.data, original.size, modified.data,
                           modified.size, made.bytes, report)) {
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
    made.summary =
        summary_of("IPS", made.bytes.size(), report.records, "record");
    // False for both files: this branch never reports a header left out, and a pair where just one
    // file has a header was refused above.
    made.lines = file_line("from", original_name, report.original_size, false,
                           report.original_crc32) +
                 file_line("to", modified_name, report.modified_size, false,
                           report.modified_crc32);
    // Zero stands for no growth, so the note appears only when the report names a size.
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
  if (format == patch_format::bps) {
    bps_make_report report;
    // The one maker that is given metadata and progress; the other two branches ignore both.
    switch (make_bps_patch(original.data, original.size, modified.data,
                           modified.size, metadata.data, metadata.size,
                           made.bytes, report, progress)) {
      case bps_make_result::ok: break;
      case bps_make_result::too_large: return too_large;
      case bps_make_result::no_memory: return no_memory;
    }
    made.summary =
        summary_of("BPS", made.bytes.size(), report.actions, "action");
    // Sizes come from the report, not from the spans, so that each length matches its CRC32 when a
    // copier header was left out.
    made.lines = file_line("from", original_name, report.source_size,
                           report.source_header_left_out, report.source_crc32) +
                 file_line("to", modified_name, report.target_size,
                           report.target_header_left_out, report.target_crc32);
    // Empty metadata gets no line, so metadata_name matters only when there are bytes to name.
    if (metadata.size != 0)
      made.lines += "metadata: " + number_with_commas(metadata.size) +
                    " bytes from " + metadata_name + "\n";
    return "";
  }
  // UPS has no test of its own: whatever is neither IPS nor BPS arrives here, so a new format
  // needs its branch above this point.
  ups_make_report report;
  switch (make_ups_patch(original.data, original.size, modified.data,
                         modified.size, made.bytes, report)) {
    case ups_make_result::ok: break;
    case ups_make_result::too_large: return too_large;
    case ups_make_result::no_memory: return no_memory;
  }
  made.summary = summary_of("UPS", made.bytes.size(), report.hunks, "hunk");
  made.lines = file_line("from", original_name, report.input_size,
                         report.original_header_left_out, report.input_crc32) +
               file_line("to", modified_name, report.output_size,
                         report.modified_header_left_out, report.output_crc32);
  return "";
}

}  // namespace

made_patch make_patch_from(patch_format format, byte_span original,
                           byte_span modified, byte_span metadata,
                           const std::string& original_name,
                           const std::string& modified_name,
                           const std::string& metadata_name,
                           bps_progress progress) {
  made_patch made;
  // make_into writes bytes, summary and lines into the same object, but never refusal, which is
  // assigned here once it has returned.
  made.refusal = make_into(format, original, modified, metadata, original_name,
                           modified_name, metadata_name, progress, made);
  made.made = made.refusal.empty();
  // A maker may have written some bytes before it gave up; clearing them keeps part of a patch
  // from travelling with a refusal. Summary and lines need no clearing, as they are set only after
  // ok.
  if (!made.made) made.bytes.clear();
  return made;
}
