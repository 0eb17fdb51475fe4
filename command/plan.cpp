/*
 * Judges a patch against a ROM in memory, shows nothing and writes no file. plan_patch examines
 * the ROM, tells the patch's format by its bytes and lets the branch for that format fill one
 * patch_plan with the --info lines, the status, the verdict and the boxes. build_result then takes
 * the same input and plan with the header answer and gives the finished image, its CRC32s and the
 * closing notices. Images made while judging are kept in the plan and moved out by build_result,
 * so a plan serves one build. The input only points to the caller's bytes, which must stay
 * unchanged until then.
 */
#include "command/plan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "command/messages.h"
#include "engine/bps_patch.h"
#include "engine/checked_patch.h"
#include "engine/crc32.h"
#include "engine/header_evidence.h"
#include "engine/rom_image.h"
#include "engine/ups_patch.h"

namespace {

constexpr uint64_t MIB = 0x100000;

// digits is the least width, filled up with zeros: hex(0x1A2B, 8) gives 00001A2B and hex(0x1A2B)
// gives 1A2B. A 64-bit value has at most 16 digits, which fit in text with the end mark.
std::string hex(uint64_t value, int digits = 0) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

std::string crc_text(uint32_t crc) { return hex(crc, 8); }

// For example, 3146240 gives "3146240 bytes (0x300200)".
std::string length_text(uint64_t length) {
  return std::to_string(length) + " bytes (0x" + hex(length) + ")";
}

question error_box(std::string text) {
  return message_of(std::move(text), box_icon::error);
}

// Looks at the first count bytes, or at the whole span when it is shorter. A file without a zero
// byte there is taken for text.
bool has_nul(byte_span bytes, size_t count) {
  return std::memchr(bytes.data, 0, std::min(count, bytes.size)) != nullptr;
}

// suffix must be in lower case, because only the name's letters are folded: "HACK.BPS" ends with
// ".bps". The folding covers A to Z alone, whatever the locale.
bool name_ends_with(const std::string& name, const char* suffix) {
  const size_t length = std::strlen(suffix);
  if (name.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = name[name.size() - length + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The ROM's part of --info.
std::vector<plan_fact> rom_lines_of(const rom_facts& rom) {
  std::vector<plan_fact> lines{
      {"length", length_text(rom.length)},
      {"copier header", rom.headered ? "yes, 512 bytes" : "no"},
      {"CRC32", crc_text(rom.data_crc32) +
                    (rom.headered ? " (without the copier header)" : "")},
      {"clean game", rom.clean ? "yes, EarthBound (USA)" : "no"},
  };
  // A null name means the bytes match no known format, and only then do the length and text
  // findings get their say. At most one such line is added.
  if (const char* kind = file_kind_name(rom.kind))
    lines.push_back({"looks like", std::string(kind) + ", not a ROM"});
  else if (rom.plausibility == rom_plausibility::too_short)
    lines.push_back({"looks like", "too short for an EarthBound ROM"});
  else if (rom.plausibility == rom_plausibility::text)
    lines.push_back({"looks like", "a text file, not a ROM"});
  return lines;
}

// The box a ROM that can't be one is refused with.
question implausible_rom_box(const rom_facts& rom) {
  if (rom.plausibility == rom_plausibility::other_kind)
    return error_box(not_a_rom_text(rom.kind));
  // The caller has ruled out a plausible ROM, so the two flags tell the text which of the
  // remaining reasons holds.
  return error_box(implausible_rom_text(
      rom.plausibility == rom_plausibility::too_short,
      rom.plausibility == rom_plausibility::text, rom.length));
}

// "This patch looks fine." and what the ROM is; with a warning, a way out.
question looks_fine_box(const rom_facts& rom, bool proved_by_patch) {
  // Here the patch's own check has accepted the ROM, so even a ROM that is not the clean game gets
  // the plain box, without a Cancel.
  if (proved_by_patch)
    return message_of(std::string(MSG_LOOKS_FINE.text) + "\n\n" +
                      MADE_FOR_THIS_ROM_LINE);
  question box =
      message_of(looks_fine_text(rom.clean, rom.headered, rom.data_crc32));
  // An IPS patch carries no checksum of the ROM it was made for, so a ROM that is not the clean
  // game turns the notice into a question. ask_and_apply ends the run on Cancel, before anything
  // is written.
  if (!rom.clean) {
    box.kind = question_kind::go_on;
    box.buttons = box_buttons::ok_cancel;
    box.default_answer = box_answer::ok;
  }
  return box;
}

question backup_box() {
  question box = question_of(MSG_BACKUP_QUESTION);
  box.kind = question_kind::backup;
  box.icon = box_icon::question;
  box.buttons = box_buttons::yes_no_cancel;
  // Taking the default makes the backup. No goes on without one, and Cancel ends the run.
  box.default_answer = box_answer::yes;
  return box;
}

// The header question for the ROM's length and what the patch points to,
// with the pointed answer (or Cancel, when there is none) as the default.
question header_box(header_question_kind kind, uint64_t rom_length,
                    const ips_study& study) {
  const bool ask_add = kind == header_question_kind::add;
  const header_clue clue = header_clue_of(study);
  // Yes adds a header in the one question, removes it in the other.
  const header_evidence yes_means =
      ask_add ? header_evidence::headered : header_evidence::unheadered;
  question box;
  box.kind = ask_add ? question_kind::add_header : question_kind::remove_header;
  // The add question is asked only at exactly 3, 4 or 6 MiB, so the division leaves no remainder:
  // 0x400000 / 0x100000 is 4.
  box.text = ask_add ? header_question_text(static_cast<int>(rom_length / MIB))
                     : MSG_REMOVE_HEADER_QUESTION.text;
  box.icon = box_icon::warning;
  box.buttons = box_buttons::yes_no_cancel;
  // Stands unless a clue replaces it below: with no evidence, the user has to pick Yes or No on
  // purpose.
  box.default_answer = box_answer::cancel;
  if (clue.points_to != header_evidence::none) {
    // In the add question, a patch that points to a headered ROM makes Yes the default, and one
    // that points to an unheadered ROM makes it No. In the remove question the meanings are
    // swapped through yes_means.
    const bool answer_is_yes = clue.points_to == yes_means;
    const int ends_at = clue.reason == evidence_reason::ends_at_4mib   ? 4
                        : clue.reason == evidence_reason::ends_at_6mib ? 6
                                                                       : 0;
    box.evidence = header_evidence_line(
        answer_is_yes, clue.points_to == header_evidence::headered, ends_at);
    // The evidence is both kept on its own and added to the text, so a front end that shows
    // box.text must not add box.evidence again.
    box.text += "\n\n" + box.evidence;
    box.default_answer = answer_is_yes ? box_answer::yes : box_answer::no;
  }
  return box;
}

std::string evidence_text(const header_clue& clue) {
  if (clue.points_to == header_evidence::none) return "nothing shows which ROM";
  const bool headered = clue.points_to == header_evidence::headered;
  // This opening says with or without a header, and "such a ROM" in the endings below refers back
  // to it.
  std::string text = std::string("a ROM ") + (headered ? "with" : "without") +
                     " a copier header: ";
  switch (clue.reason) {
    case evidence_reason::internal_header:
      return text +
             "it writes the game's internal header where such a ROM has it";
    case evidence_reason::ends_at_4mib:
      return text + "it ends exactly at the end of such a 4 megabyte ROM";
    case evidence_reason::ends_at_6mib:
      return text + "it ends exactly at the end of such a 6 megabyte ROM";
    case evidence_reason::none: break;
  }
  return text;
}

// The header step each answer to the question means.
header_step step_for(header_question_kind kind, header_answer answer) {
  switch (kind) {
    // With no question the ROM is patched as it stands, and as_is makes the growth count a
    // 512-byte header.
    case header_question_kind::none: return header_step::as_is;
    case header_question_kind::add:
      // No must give no_header here, not as_is: this ROM starts with its data, and as_is would
      // shift the growth by the 512 bytes of a header that isn't there. An answer of not_asked
      // counts as No in both questions.
      return answer == header_answer::yes ? header_step::add
                                          : header_step::no_header;
    case header_question_kind::remove:
      return answer == header_answer::yes ? header_step::remove
                                          : header_step::as_is;
  }
  return header_step::as_is;
}

// The length of the image after the header step, before the growth.
uint64_t length_after_step(uint64_t length, header_step step) {
  if (step == header_step::add) return length + COPIER_HEADER_SIZE;
  if (step == header_step::remove) return length - COPIER_HEADER_SIZE;
  return length;
}

// What an IPS patch makes of the ROM for one header step: the length it
// will have, and its growth.
struct ips_reading {
  header_step step;
  growth_plan growth;
  // The whole file's length, copier header included, after the growth, the records and the cut.
  uint64_t length;
};
ips_reading reading_of(uint64_t rom_length, const ips_study& study,
                       header_step step) {
  // Must follow the same steps as build_ips_result_in, since plan_ips leaves out a reading by this
  // length alone. Take a 3 MiB ROM without a header and a last write at 0x3FFFFF: the target is
  // 0x400000 and last_written + 1 is the same, so the length is 0x400000. A target of 0, for no
  // growth, loses to after_step in the max.
  const uint64_t after_step = length_after_step(rom_length, step);
  growth_plan growth = plan_growth(after_step, study, header_size_after(step));
  uint64_t length = std::max(after_step, growth.target);
  if (study.writes_anything)
    length = std::max<uint64_t>(length, study.last_written + 1);
  // The length after the end marker cuts the result, as the build does.
  if (study.has_length && study.length < length) {
    // A cut to 0x380000 in a file grown to 0x400000 leaves less than the layout, so the growth is
    // forgotten and no box tells of it.
    length = study.length;
    if (length < growth.target) growth = {};
  }
  return {step, growth, length};
}

// Two steps that make the same image: the same header change and growth.
bool same_image(const ips_reading& a, const ips_reading& b) {
  const bool a_changes =
      a.step == header_step::add || a.step == header_step::remove;
  const bool b_changes =
      b.step == header_step::add || b.step == header_step::remove;
  // Adding or removing a header matches only the same step. What is left is as_is against
  // no_header, which differ only in the header size the growth counts with: without growth they
  // make the same bytes, and with growth they do not, as 512 is not 0.
  if (a_changes || b_changes) return a.step == b.step;
  return a.growth.target == b.growth.target &&
         a.growth.to_exhirom == b.growth.to_exhirom &&
         (a.growth.target == 0 ||
          header_size_after(a.step) == header_size_after(b.step));
}

// Builds the IPS result for a reading from the ROM's bytes. False when out
// of memory.
bool build_ips_image(const plan_input& input, const ips_study& study,
                     const ips_reading& reading, byte_vector& image) {
  try {
    image.clear();
    // Reserves for the longer of the two, because the whole ROM is copied in first even when a
    // removed header or a cut makes the result shorter. The build works on this copy, so the ROM's
    // bytes stay as read for the comparison and for another build.
    image.reserve(static_cast<size_t>(
        std::max<uint64_t>(reading.length, input.rom.size)));
    image.assign(input.rom.data, input.rom.data + input.rom.size);
  } catch (const std::exception&) {  // bad_alloc, length_error
    return false;
  }
  // The build works the growth out again and reports it here. The reading already holds it, so
  // this one is not used further.
  growth_plan growth;
  return build_ips_result_in(image, input.patch.data, input.patch.size, study,
                             reading.step, growth);
}

bool equals_rom(const plan_input& input, const byte_vector& image) {
  // The empty check comes before memcmp, since data() of an empty vector may be null and memcmp
  // must not be given a null pointer, even for no bytes.
  return image.size() == input.rom.size &&
         (image.empty() ||
          std::memcmp(image.data(), input.rom.data, image.size()) == 0);
}

std::string growth_text(const ips_reading& reading) {
  if (reading.growth.target == 0) return "none";
  std::string text = "to the " + std::to_string(reading.growth.megabytes) +
                     " MiB layout, 0x" + hex(reading.growth.target) + " bytes";
  // Records may write past the layout: with a target of 0x600000 and a last write at 0x6000FF, the
  // text goes on to 0x600100 bytes.
  if (reading.length > reading.growth.target)
    text += "; the records reach on to 0x" + hex(reading.length) + " bytes";
  return text;
}

// An IPS patch: studied whole; the ROM already patched when the result of
// any reading the patch allows is the ROM as it is.
void plan_ips(const plan_input& input, patch_plan& plan) {
  plan.patch_lines.push_back({"format", "IPS"});
  // The study stays in the plan because build_result works its readings out from it again.
  const ips_result studied =
      study_ips_patch(input.patch.data, input.patch.size, plan.study);
  if (studied != ips_result::ok) {
    plan.patch_lines.push_back(
        {"damaged", studied == ips_result::bad_header ? "no IPS header"
                    : studied == ips_result::truncated
                        ? "a record runs past the end"
                    : studied == ips_result::bytes_after_end
                        ? "bytes after the end marker"
                        : "the records end without the end marker"});
    plan.patch_status = "damaged";
    switch (studied) {
      case ips_result::truncated:
        plan.only_box = question_of(MSG_TRUNCATED_PATCH);
        return;
      case ips_result::missing_end_marker:
        plan.only_box = question_of(MSG_MISSING_END_MARKER);
        return;
      case ips_result::bytes_after_end:
        plan.only_box = question_of(MSG_BYTES_AFTER_END_MARKER);
        return;
      // A bad header shares the box after the switch. ok can't get here and is listed only to
      // complete the cases.
      case ips_result::bad_header:
      case ips_result::ok: break;
    }
    plan.only_box = question_of(MSG_BAD_PATCH_HEADER);
    return;
  }
  const ips_study& study = plan.study;
  const header_clue clue = header_clue_of(study);
  plan.patch_lines.push_back({"records", std::to_string(study.records)});
  plan.patch_lines.push_back(
      {"bytes written", std::to_string(study.bytes_written)});
  plan.patch_lines.push_back(
      {"last written", study.writes_anything
                           ? "file offset 0x" + hex(study.last_written)
                           : "nothing"});
  if (study.has_length)
    plan.patch_lines.push_back(
        {"cut to", "0x" + hex(study.length) + " bytes, when longer"});
  plan.patch_lines.push_back({"made for", evidence_text(clue)});

  const uint64_t rom_length = input.rom.size;
  plan.header_kind = header_question_for(rom_length, study);
  // The ROM as it is: "No" to either question, or no question at all.
  const header_step as_is = step_for(plan.header_kind, header_answer::no);
  // This reading serves both the growth line and, worked out again, the first entry in the list of
  // readings below.
  const ips_reading kept = reading_of(rom_length, study, as_is);
  switch (plan.header_kind) {
    case header_question_kind::none:
      plan.patch_lines.push_back(
          {"question", "none: the ROM is patched as it is"});
      plan.patch_lines.push_back({"growth", growth_text(kept)});
      break;
    case header_question_kind::add:
      plan.patch_lines.push_back(
          {"question", "add a copier header? (the ROM has none)"});
      plan.patch_lines.push_back(
          {"growth",
           "as it is: " + growth_text(kept) + "; with a header added: " +
               growth_text(reading_of(rom_length, study, header_step::add))});
      break;
    case header_question_kind::remove:
      plan.patch_lines.push_back({"question", "remove the copier header?"});
      plan.patch_lines.push_back(
          {"growth", "as it is: " + growth_text(kept) +
                         "; with the header removed: " +
                         growth_text(reading_of(rom_length, study,
                                                header_step::remove))});
      break;
  }

  // Every reading whose result is as long as the ROM is built and compared;
  // the others can't be the ROM.
  std::vector<ips_reading> readings{reading_of(rom_length, study, as_is)};
  // Steps are tried here even when no question would offer them, so the check for a patch already
  // in the ROM does not hang on the answer. same_image keeps out repeats: without growth, as_is
  // and no_header are one reading and are built once.
  for (header_step step : {header_step::as_is, header_step::no_header,
                           header_step::add, header_step::remove}) {
    // Without a header there is nothing to remove, and on a ROM shorter than 512 bytes the length
    // would wrap round below zero.
    if (step == header_step::remove && !has_copier_header(rom_length)) continue;
    const ips_reading reading = reading_of(rom_length, study, step);
    bool known = false;
    for (const ips_reading& r : readings)
      known = known || same_image(r, reading);
    if (!known) readings.push_back(reading);
  }
  bool applied = false;
  for (const ips_reading& reading : readings) {
    // Saves building what can't match: a 0x300000 byte ROM that would grow to 0x400000 is passed
    // over by length. After one match the others are passed over too.
    if (reading.length != rom_length || applied) continue;
    patch_plan::built_image built{reading.step, {}, reading.growth};
    // Without the image nobody can tell whether the patch is already in the ROM, so the plan ends
    // with the memory box and is not made ready.
    if (!build_ips_image(input, study, reading, built.image)) {
      plan.only_box = question_of(MSG_NO_MEMORY);
      return;
    }
    applied = equals_rom(input, built.image);
    // An image that differs from the ROM is kept as well: it is the finished result for its step,
    // and build_result can take it without building again.
    plan.built.push_back(std::move(built));
  }
  plan.patch_lines.push_back({"applied", applied ? "yes" : "no"});
  if (applied) {
    plan.verdict = plan_verdict::already_applied;
    plan.only_box = question_of(MSG_ALREADY_PATCHED);
    plan.patch_status = "already applied";
    // The matching image is the ROM itself, so nothing will be built from this plan and the memory
    // can go.
    plan.built.clear();
    return;
  }

  // Stays empty when the patch gives no clue and the ROM does not grow, and plan_the_patch then
  // leaves out the "for this ROM" line.
  std::string status;
  if (clue.points_to == header_evidence::headered && !plan.rom.headered)
    status = "needs a copier header";
  else if (clue.points_to == header_evidence::unheadered && plan.rom.headered)
    status = "made for a ROM without one";
  else if (clue.points_to != header_evidence::none)
    status = "fits this ROM";
  plan.verdict = plan_verdict::ready;
  plan.looks_fine = looks_fine_box(plan.rom, false);
  if (plan.header_kind != header_question_kind::none)
    plan.header_question = header_box(plan.header_kind, rom_length, study);
  plan.backup_question = backup_box();

  // The growth of the answer the patch points to, or of the ROM as it is.
  const header_answer pointed =
      plan.header_question &&
              plan.header_question->default_answer == box_answer::yes
          ? header_answer::yes
          : header_answer::no;
  // A default of Cancel or No is read as No. So a 3 MiB ROM whose patch points to a headered one
  // has its growth told with the header added, and one whose patch points nowhere has it told as
  // the ROM stands.
  const ips_reading likely =
      reading_of(rom_length, study, step_for(plan.header_kind, pointed));
  // Joined to what is there, as in "needs a copier header, grows the ROM to 4 MB", or standing
  // alone when there was no clue.
  if (likely.growth.target != 0)
    status += std::string(status.empty() ? "" : ", ") + "grows the ROM to " +
              std::to_string(likely.growth.megabytes) + " MB";
  plan.patch_status = status;
}

// The two sizes and CRC32s a BPS or UPS patch carries, and its steps.
struct checked_patch_ends {
  uint64_t from_size = 0, to_size = 0;
  uint32_t from_crc32 = 0, to_crc32 = 0;
  bool steps_whole = false;  // every action or hunk within bounds
  uint64_t steps = 0;        // how many (those before a bad one)
};

// False means only that the header or footer can't be read. Bad actions or hunks still give true
// with steps_whole false, so the sizes and CRC32s can be described, and the judgement is left to
// apply_checked_patch.
bool read_ends(file_kind kind, byte_span patch, checked_patch_ends& ends) {
  if (kind == file_kind::bps_patch) {
    bps_header header;
    if (read_bps_header(patch.data, patch.size, header) == bps_result::damaged)
      return false;
    // The fields not listed go back to their defaults, so steps_whole and steps must be set after
    // this assignment.
    ends = {header.source_size, header.target_size, header.source_crc32,
            header.target_crc32};
    ends.steps_whole =
        check_bps_actions(patch.data, header, ends.steps) == bps_result::ok;
    return true;
  }
  // Any kind but BPS is read as UPS here, so the caller must pass one of the two.
  ups_header header;
  if (read_ups_header(patch.data, patch.size, header) == ups_result::damaged)
    return false;
  ends = {header.input_size, header.output_size, header.input_crc32,
          header.output_crc32};
  ends.steps_whole =
      check_ups_hunks(patch.data, header, ends.steps) == ups_result::ok;
  return true;
}

// A BPS or UPS patch, checked whole against the ROM: it decides the header
// and the layout itself, and its own checks prove the ROM right or wrong.
void plan_checked(const plan_input& input, patch_plan& plan) {
  const file_kind kind = plan.patch_format;
  const bool bps = kind == file_kind::bps_patch;
  const char* format = bps ? "BPS" : "UPS";
  plan.patch_lines.push_back({"format", format});
  const box_message& damaged = bps ? MSG_BPS_DAMAGED : MSG_UPS_DAMAGED;
  checked_patch_ends ends;
  if (!read_ends(kind, input.patch, ends)) {
    plan.patch_lines.push_back(
        {"damaged", "its header or footer can't be read"});
    plan.patch_status = "damaged";
    plan.only_box = question_of(damaged);
    return;
  }
  plan.patch_lines.push_back({"made from", std::to_string(ends.from_size) +
                                               " bytes, CRC32 " +
                                               crc_text(ends.from_crc32)});
  plan.patch_lines.push_back({"makes", std::to_string(ends.to_size) +
                                           " bytes, CRC32 " +
                                           crc_text(ends.to_crc32)});
  // A count that stopped at a bad step would mislead, so the line appears only when the steps are
  // whole.
  if (ends.steps_whole)
    plan.patch_lines.push_back(
        {bps ? "actions" : "hunks", std::to_string(ends.steps)});
  plan.patch_lines.push_back({"bytes written", std::to_string(ends.to_size)});
  plan.patch_lines.push_back(
      {"last written", ends.to_size > 0
                           ? "file offset 0x" + hex(ends.to_size - 1)
                           : "nothing"});
  plan.patch_lines.push_back({"growth", "none: the patch makes the whole ROM"});

  checked_patch_report report;
  // The ROM's data CRC32 is known from examining it: not read again.
  const checked_patch_result checked = apply_checked_patch(
      kind, input.patch.data, input.patch.size, input.rom.data, input.rom.size,
      plan.checked_image, report, plan.rom.data_crc32);
  // Only applied and already_applied set a verdict. The other outcomes leave it as the plan began
  // and give their reason in only_box.
  switch (checked) {
    case checked_patch_result::applied:
      plan.patch_lines.push_back(
          {"matches", report.header_kept
                          ? "yes, the ROM's data after its copier header"
                          : "yes, the ROM as it is"});
      plan.patch_lines.push_back({"applied", "no"});
      plan.patch_status = "fits this ROM";
      // These two belong together: with the header kept, the CRC32 covers the data after it,
      // otherwise the whole file. build_result picks its sums by this.
      plan.checked_header_kept = report.header_kept;
      plan.checked_crc32 = report.result_crc32;
      plan.verdict = plan_verdict::ready;
      plan.looks_fine = looks_fine_box(plan.rom, true);
      plan.backup_question = backup_box();
      return;
    case checked_patch_result::already_applied:
      plan.patch_lines.push_back(
          {"matches", "the ROM is what the patch makes"});
      plan.patch_lines.push_back({"applied", "yes"});
      plan.patch_status = "already applied";
      plan.verdict = plan_verdict::already_applied;
      plan.only_box = question_of(MSG_ALREADY_PATCHED);
      return;
    case checked_patch_result::wrong_rom: {
      // The size told must cover the same bytes as the CRC32, so a headered ROM of 3146240 bytes
      // is told as 3145728.
      const uint64_t data_size = plan.rom.headered
                                     ? plan.rom.length - COPIER_HEADER_SIZE
                                     : plan.rom.length;
      plan.patch_lines.push_back(
          {"matches", "no: the patch expects a ROM with CRC32 " +
                          crc_text(report.expected_source_crc32) +
                          "; this ROM has CRC32 " +
                          crc_text(report.rom_crc32)});
      plan.patch_status = "made for another ROM (CRC32 " +
                          crc_text(report.expected_source_crc32) + ")";
      // The same CRC32 and another length: say what differs.
      plan.only_box = error_box(
          report.expected_source_crc32 == report.rom_crc32
              ? wrong_rom_size_text(report.expected_source_size, data_size)
              : wrong_rom_text(report.expected_source_crc32, report.rom_crc32));
      return;
    }
    case checked_patch_result::damaged:
      plan.patch_lines.push_back(
          {"damaged", "it is cut short or was changed since it was made"});
      plan.patch_status = "damaged";
      plan.only_box = question_of(damaged);
      return;
    case checked_patch_result::wrong_result:
      plan.patch_lines.push_back(
          {"damaged", "the result would have CRC32 " +
                          crc_text(report.result_crc32) + ", not " +
                          crc_text(report.expected_result_crc32)});
      plan.patch_status = "damaged";
      plan.only_box = error_box(
          wrong_result_text(report.result_crc32, report.expected_result_crc32));
      return;
    case checked_patch_result::result_too_large:
      plan.patch_lines.push_back(
          {"damaged", "it makes a file larger than any ROM"});
      plan.patch_status = "damaged";
      plan.only_box = error_box(result_too_large_text(format));
      return;
    case checked_patch_result::no_memory:
      plan.patch_lines.push_back(
          {"matches", "not known: there is not enough memory"});
      // patch_status is left empty, because whether the patch fits was not found out.
      plan.only_box = question_of(MSG_NO_MEMORY);
      return;
  }
}

// A file in none of the formats, as precisely as its bytes and name allow.
question unknown_patch_box(const plan_input& input) {
  const char* named_as = name_ends_with(input.patch_name, ".bps")   ? "a BPS"
                         : name_ends_with(input.patch_name, ".ups") ? "a UPS"
                                                                    : nullptr;
  unknown_patch why = unknown_patch::other;
  // The order of the tests matters. An empty file has no zero byte either and would pass for text
  // if that were asked first, and a file that could be a ROM is called one even when its name ends
  // in .bps. The name is the last resort.
  if (input.patch.size == 0)
    why = unknown_patch::empty;
  else if (!has_nul(input.patch, ROM_HEAD_NEEDED))
    why = unknown_patch::text;
  else if (rom_plausibility_of(input.patch.size, input.patch) ==
           rom_plausibility::plausible)
    why = unknown_patch::rom;
  else if (named_as)
    why = unknown_patch::misnamed;
  if (why == unknown_patch::other) return question_of(MSG_BAD_PATCH_HEADER);
  return error_box(unknown_patch_text(why, named_as));
}

}  // namespace

bool length_shows_copier_header(uint64_t length) {
  return has_copier_header(length);
}

bool is_zip_archive(byte_span file) {
  return sniff_file_kind(file.data, file.size) == file_kind::zip_archive;
}

rom_plausibility rom_plausibility_of(uint64_t length, byte_span head) {
  // head may be just the start of the file, with length giving the size of the whole. It should
  // hold ROM_HEAD_NEEDED bytes where the file has them, or the text test may miss a zero byte
  // further on.
  if (sniff_file_kind(head.data, head.size) != file_kind::unknown)
    return rom_plausibility::other_kind;
  // Measured without the copier header, so 0x300000 and 0x300200 bytes both count as 3 MiB of data
  // and pass, while 0x2FFFFF is too short.
  const uint64_t data_length =
      has_copier_header(length) ? length - COPIER_HEADER_SIZE : length;
  if (data_length < ROM_3MIB) return rom_plausibility::too_short;
  if (!has_nul(head, ROM_HEAD_NEEDED)) return rom_plausibility::text;
  return rom_plausibility::plausible;
}

rom_facts examine_rom(byte_span rom, uint32_t clean_crc32) {
  rom_facts facts;
  facts.length = rom.size;
  facts.plausibility = rom_plausibility_of(rom.size, rom);
  facts.kind = sniff_file_kind(rom.data, rom.size);
  // Done for an implausible file too, since --info gives the CRC32 of whatever was chosen.
  const rom_recognition what = recognise_rom(rom.data, rom.size, clean_crc32);
  facts.headered = what.headered;
  facts.data_crc32 = what.data_crc32;
  facts.clean = what.clean;
  // Asked before clean, so that a file refused as a ROM is not described by its checksum.
  if (facts.plausibility != rom_plausibility::plausible)
    facts.status = "not a ROM";
  else if (facts.clean)
    facts.status = facts.headered ? "clean, with header" : "clean, no header";
  else
    facts.status = "CRC32 " + crc_text(facts.data_crc32);
  return facts;
}

namespace {

// The patch's own judgement, whatever the ROM is.
void plan_the_patch(const plan_input& input, patch_plan& plan) {
  switch (plan.patch_format) {
    case file_kind::bps_patch:
    case file_kind::ups_patch:
    case file_kind::ips_patch:
      if (plan.patch_format == file_kind::ips_patch)
        plan_ips(input, plan);
      else
        plan_checked(input, plan);
      // Comes after either branch whatever it decided, so a damaged patch gets this line as well.
      if (!plan.patch_status.empty())
        plan.patch_lines.push_back({"for this ROM", plan.patch_status});
      return;
    case file_kind::unknown:
      plan.patch_lines.push_back({"format", "none: not a patch"});
      plan.only_box = unknown_patch_box(input);
      return;
    case file_kind::zip_archive:
    case file_kind::seven_zip_archive:
    case file_kind::rar_archive:
    case file_kind::gzip_archive:
    case file_kind::pdf_document:
    case file_kind::png_picture:
    case file_kind::jpeg_picture:
    case file_kind::gif_picture: break;
  }
  // Unknown files have returned above, so what is left has a format to name. A zip is refused here
  // like the other archives: run_patch_command puts the entry in its place before it plans.
  plan.patch_lines.push_back(
      {"format", std::string("none: ") + file_kind_name(plan.patch_format)});
  plan.only_box = error_box(not_a_patch_text(plan.patch_format));
}

}  // namespace

patch_plan plan_patch(const plan_input& input) {
  patch_plan plan;
  // Must come before the patch is judged: plan_ips reads plan.rom.headered and plan_checked hands
  // on plan.rom.data_crc32.
  plan.rom = examine_rom(input.rom, input.clean_crc32);
  plan.rom_lines = rom_lines_of(plan.rom);
  plan.patch_format = sniff_file_kind(input.patch.data, input.patch.size);
  // The patch is judged and described (--info tells it) even beside a file
  // that is no ROM; the ROM's refusal is the one box then.
  plan_the_patch(input, plan);
  if (plan.rom.plausibility != rom_plausibility::plausible) {
    // Overrides whatever the patch earned, even ready. The question and the images go with it,
    // while the patch's lines and status stay for --info.
    plan.verdict = plan_verdict::refused;
    plan.only_box = implausible_rom_box(plan.rom);
    plan.header_question.reset();
    plan.built.clear();
    plan.checked_image.clear();
  }
  return plan;
}

planned_result build_result(const plan_input& input, patch_plan& plan,
                            header_answer answer) {
  planned_result result;
  // A plan that is not ready gives back an untouched result without a failure box, so the caller
  // deals with the verdict first, as ask_and_apply does.
  if (plan.verdict != plan_verdict::ready) return result;
  bool header_kept = false;
  const bool checked = plan.patch_format == file_kind::bps_patch ||
                       plan.patch_format == file_kind::ups_patch;
  if (checked) {
    // The check already made the whole result, so it is only moved out. The header answer plays no
    // part for BPS and UPS.
    result.image = std::move(plan.checked_image);
    header_kept = plan.checked_header_kept;
  } else {
    const ips_reading reading = reading_of(input.rom.size, plan.study,
                                           step_for(plan.header_kind, answer));
    bool found = false;
    // A kept image is matched by what it contains, not by its step alone: one built as as_is also
    // serves no_header when neither grows.
    for (patch_plan::built_image& built : plan.built)
      if (!found &&
          same_image(reading_of(input.rom.size, plan.study, built.step),
                     reading)) {
        result.image = std::move(built.image);
        found = true;
      }
    // Frees the images that were not taken before another is built, so they are not all held in
    // memory at once.
    plan.built.clear();
    if (!found && !build_ips_image(input, plan.study, reading, result.image)) {
      result.failure = question_of(MSG_NO_MEMORY);
      return result;
    }
    result.grown_to_megabytes = reading.growth.megabytes;
  }
  result.built = true;
  // One pass over the result at most: a checked result's CRC32 is known
  // from its check, and the header's part comes from its 512 bytes alone.
  result.headered = header_kept || has_copier_header(result.image.size());
  // An image of 0x400200 bytes with a header has 512 skipped and 0x400000 bytes of data. Without a
  // header nothing is skipped, and header_crc32 below is not used.
  const size_t skipped = result.headered ? COPIER_HEADER_SIZE : 0;
  const size_t data_size = result.image.size() - skipped;
  const uint32_t header_crc32 = crc32(result.image.data(), skipped);
  // Only an IPS result is read through here. For a checked one the known CRC32 is either already
  // that of the data, or the header's share is taken out of it arithmetically.
  if (!checked)
    result.data_crc32 = crc32(result.image.data() + skipped, data_size);
  else if (header_kept || !result.headered)
    result.data_crc32 = plan.checked_crc32;
  else  // the check's CRC32 is of the whole file, header and all
    result.data_crc32 =
        crc32_of_tail(plan.checked_crc32, header_crc32, data_size);
  // Joins the two parts' CRC32s without reading the data again. Without a header, file and data
  // are the same bytes.
  result.file_crc32 =
      result.headered
          ? crc32_combine(header_crc32, result.data_crc32, data_size)
          : result.data_crc32;
  // A checked result leaves grown_to_megabytes alone and so gets no growth notice.
  if (result.grown_to_megabytes != 0)
    result.notices.push_back(
        message_of(grown_text(result.grown_to_megabytes, result.image.size())));
  // The done notice must stay last: ask_and_apply adds the note from swapping the file in to the
  // last notice in the list.
  result.notices.push_back(message_of(
      done_text(result.data_crc32, result.headered, result.file_crc32)));
  return result;
}
