#include "command/patch_command.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include "command/file_boxes.h"
#include "command/messages.h"
#include "command/patch_result.h"
#include "command/user_seam.h"
#include "engine/backup.h"
#include "engine/byte_block.h"
#include "engine/checked_patch.h"
#include "engine/crc32.h"
#include "engine/header_evidence.h"
#include "engine/ips_patch.h"
#include "engine/patch_format.h"
#include "engine/rom_file.h"
#include "engine/rom_image.h"
#include "engine/rom_recognition.h"

namespace {

constexpr uint32_t MIB = 0x100000;

void show(const box_message& message) { ask_user(question_of(message)); }

// A failure of the file layer, with the system's own words where a system
// call failed.
void show_failure(const file_failure_box& box) {
  ask_user(question_of(*box.message, file_failure_text(box)));
}

// How a run ended: what it did with the two choices, and the outcome.
struct run_end {
  bool clear_choices;
  patch_outcome outcome;
  uint32_t result_crc32 = 0;
};
const run_end KEEP_CHOICES{false, patch_outcome::not_patched};
const run_end FAILED{true, patch_outcome::not_patched};

const box_message& box_for_study(ips_result result) {
  switch (result) {
    case ips_result::truncated: return MSG_TRUNCATED_PATCH;
    case ips_result::missing_end_marker: return MSG_MISSING_END_MARKER;
    case ips_result::bytes_after_end: return MSG_BYTES_AFTER_END_MARKER;
    case ips_result::bad_header:
    case ips_result::ok: break;
  }
  return MSG_BAD_PATCH_HEADER;
}

// The header question for the ROM's length and what the patch points to,
// with the pointed answer (or Cancel, when there is none) as the default
// button. Asked for a ROM of exactly 3, 4 or 6 MiB (the game without its
// header), and for a ROM with a header when the patch looks made for one
// without; else the ROM is patched as it is.
header_step ask_about_header(uint64_t rom_length, const ips_study& study) {
  const header_question_kind which = header_question_for(rom_length, study);
  if (which == header_question_kind::none) return header_step::as_is;
  const bool ask_add = which == header_question_kind::add;
  const header_clue clue = header_clue_of(study);

  // Yes adds a header in the one question, removes it in the other.
  const header_evidence yes_means =
      ask_add ? header_evidence::headered : header_evidence::unheadered;
  question asked =
      ask_add ? question_of(
                    MSG_ADD_HEADER_QUESTION,
                    header_question_text(static_cast<int>(rom_length / MIB)))
              : question_of(MSG_REMOVE_HEADER_QUESTION);
  if (clue.points_to != header_evidence::none) {
    const bool answer_is_yes = clue.points_to == yes_means;
    const int ends_at = clue.reason == evidence_reason::ends_at_4mib   ? 4
                        : clue.reason == evidence_reason::ends_at_6mib ? 6
                                                                       : 0;
    asked.evidence = header_evidence_line(
        answer_is_yes, clue.points_to == header_evidence::headered, ends_at);
    asked.text += "\n\n" + asked.evidence;
    asked.default_answer = answer_is_yes ? box_answer::yes : box_answer::no;
  }
  switch (ask_user(asked)) {
    case box_answer::yes:
      return ask_add ? header_step::add : header_step::remove;
    case box_answer::no:
      return ask_add ? header_step::no_header : header_step::as_is;
    case box_answer::ok:
    case box_answer::cancel: break;
  }
  return header_step::cancel;
}

// The recognition sentence of the box that says the patch looks fine.
void show_looks_fine(const byte_vector& rom, uint32_t clean_crc32) {
  const rom_recognition what =
      recognise_rom(rom.data(), rom.size(), clean_crc32);
  ask_user(
      question_of(MSG_LOOKS_FINE,
                  looks_fine_text(what.clean, what.headered, what.data_crc32)));
}

// What came of the backup question.
enum class backup_step {
  go_on,      // made, or not wanted
  failed,     // the box said why; nothing changed
  cancelled,  // the user stopped here
};

// Offers the backup and makes it from the bytes the run read.
backup_step back_up_if_wanted(const std::string& rom,
                              const rom_snapshot& snapshot,
                              const std::string& patch) {
  switch (ask_user(question_of(MSG_BACKUP_QUESTION))) {
    case box_answer::yes: break;
    case box_answer::no: return backup_step::go_on;
    case box_answer::ok:
    case box_answer::cancel: return backup_step::cancelled;
  }
  backup_report report;
  const backup_result made = make_backup(rom, snapshot.data, patch, report);
  switch (made) {
    case backup_result::made:
    case backup_result::already_equal:
      ask_user(
          message_of(backup_saved_text(rom, report.earlier_backup_moved_to)));
      return backup_step::go_on;
    case backup_result::names_taken:
    case backup_result::failed: break;
  }
  show_failure(box_for_backup(made, report.system_error));
  return backup_step::failed;
}

// Shows the done box with the patched ROM's checksums and returns its data
// CRC32 (the bytes after a copier header). The whole file's comes from the
// data's and the header's, without a second pass.
uint32_t show_done(const byte_vector& result, bool headered,
                   const std::string& note) {
  const size_t skipped = headered ? COPIER_HEADER_SIZE : 0;
  const size_t data_size = result.size() - skipped;
  const uint32_t data_crc = crc32(result.data() + skipped, data_size);
  const uint32_t file_crc =
      headered
          ? crc32_combine(crc32(result.data(), skipped), data_crc, data_size)
          : data_crc;
  ask_user(
      question_of(MSG_DONE, done_text(data_crc, headered, file_crc) + note));
  return data_crc;
}

// The result a run puts in the ROM's place, and the growth box it shows.
struct planned_result {
  byte_vector image;
  int grown_to_megabytes = 0;
  bool header_kept = false;  // a copier header in front, whatever the length
};

// What became of a patch: the run goes on to the backup and the swap, or it
// has ended (with the end given).
struct patch_step {
  bool go_on;
  run_end end;
};
const patch_step GO_ON{true, FAILED};
patch_step ended(const run_end& end) { return {false, end}; }

// A BPS or UPS patch, checked whole against the ROM: it decides the header
// and the layout itself.
patch_step plan_checked_patch(file_kind kind, const byte_vector& patch,
                              const byte_vector& original, uint32_t clean_crc32,
                              planned_result& result) {
  checked_patch_report report;
  const checked_patch_result checked =
      apply_checked_patch(kind, patch.data(), patch.size(), original.data(),
                          original.size(), result.image, report);
  switch (checked) {
    case checked_patch_result::applied:
      result.header_kept = report.header_kept;
      break;
    case checked_patch_result::already_applied:
      show_looks_fine(original, clean_crc32);
      show(MSG_ALREADY_PATCHED);
      return ended({true, patch_outcome::already_patched});
    case checked_patch_result::damaged:
      show(kind == file_kind::bps_patch ? MSG_BPS_DAMAGED : MSG_UPS_DAMAGED);
      return ended(FAILED);
    case checked_patch_result::wrong_rom:
      ask_user(message_of(
          wrong_rom_text(report.expected_source_crc32, report.rom_crc32),
          box_icon::error));
      return ended(FAILED);
    case checked_patch_result::wrong_result:
      ask_user(message_of(
          wrong_result_text(report.result_crc32, report.expected_result_crc32),
          box_icon::error));
      return ended(FAILED);
    case checked_patch_result::result_too_large:
      show(kind == file_kind::bps_patch ? MSG_BPS_DAMAGED : MSG_UPS_DAMAGED);
      return ended(FAILED);
    case checked_patch_result::no_memory:
      show(MSG_NO_MEMORY);
      return ended(FAILED);
  }
  show_looks_fine(original, clean_crc32);
  return GO_ON;
}

// An IPS patch: studied whole, the header question asked where the ROM's
// length or the patch leaves it in doubt. The result is built after the
// backup, in the ROM's own bytes (build_ips).
patch_step plan_ips_patch(const byte_vector& patch, const byte_vector& original,
                          ips_result studied, const ips_study& study,
                          uint32_t clean_crc32, header_step& header) {
  if (studied != ips_result::ok) {
    show(box_for_study(studied));
    return ended(FAILED);
  }
  show_looks_fine(original, clean_crc32);
  header = ask_about_header(original.size(), study);
  if (header == header_step::cancel) {
    show(MSG_HEADER_CANCELLED);
    return ended({false, patch_outcome::cancelled});
  }
  // The patch is there already (a rerun after a run that finished, or a
  // patch that writes nothing): leave the ROM and its backup alone.
  if (ips_result_is_rom(original, patch, study, header)) {
    show(MSG_ALREADY_PATCHED);
    return ended({true, patch_outcome::already_patched});
  }
  return GO_ON;
}

// Everything after the two choices were found present and different and
// the ROM was locked for this run.
run_end patch_with(const std::string& rom, const std::string& patch,
                   owned_file& lock, uint32_t clean_crc32) {
  int system_error = 0;
  byte_vector patch_bytes;
  file_read_result read = read_patch_file(patch, patch_bytes, system_error);
  if (read != file_read_result::read) {
    show_failure(box_for_patch_read(read, system_error));
    return FAILED;
  }
  // An IPS patch is studied first, so that the ROM's working copy has room
  // for the whole result: the image then grows where it is.
  const file_kind patch_kind =
      sniff_file_kind(patch_bytes.data(), patch_bytes.size());
  const bool is_ips =
      patch_kind == file_kind::ips_patch || patch_kind == file_kind::unknown;
  ips_study study;
  const ips_result studied =
      is_ips ? study_ips_patch(patch_bytes.data(), patch_bytes.size(), study)
             : ips_result::bad_header;
  rom_snapshot snapshot;
  read = read_rom_file(rom, snapshot, system_error);
  if (read != file_read_result::read) {
    show_failure(box_for_rom_read(read, system_error));
    return FAILED;
  }
  // The bytes read stay as they were, for the backup and for the check
  // that nobody changed the ROM meanwhile; the run works on a copy.
  byte_vector original;
  try {
    if (is_ips && studied == ips_result::ok)
      original.reserve(static_cast<size_t>(ips_result_reach(study)));
  } catch (const std::exception&) {  // bad_alloc, length_error
    // Copied as it is: the build asks for the room again, and says so.
  }
  try {
    original.assign(snapshot.data.begin(), snapshot.data.end());
  } catch (const std::bad_alloc&) {
    show(MSG_NO_MEMORY);
    return FAILED;
  }

  const file_kind rom_kind = sniff_file_kind(original.data(), original.size());
  if (rom_kind != file_kind::unknown) {
    ask_user(message_of(not_a_rom_text(rom_kind), box_icon::error));
    return FAILED;
  }
  planned_result result;
  header_step header = header_step::as_is;
  patch_step planned = GO_ON;
  switch (patch_kind) {
    case file_kind::zip_archive:
    case file_kind::seven_zip_archive:
    case file_kind::rar_archive:
    case file_kind::gzip_archive:
    case file_kind::pdf_document:
    case file_kind::png_picture:
    case file_kind::jpeg_picture:
    case file_kind::gif_picture:
      ask_user(message_of(not_a_patch_text(patch_kind), box_icon::error));
      return FAILED;
    case file_kind::bps_patch:
    case file_kind::ups_patch:
      planned = plan_checked_patch(patch_kind, patch_bytes, original,
                                   clean_crc32, result);
      break;
    case file_kind::ips_patch:
    case file_kind::unknown:
      planned = plan_ips_patch(patch_bytes, original, studied, study,
                               clean_crc32, header);
      break;
  }
  if (!planned.go_on) return planned.end;

  switch (back_up_if_wanted(rom, snapshot, patch)) {
    case backup_step::go_on: break;
    // A failed backup changed nothing: the choices stay for another try.
    case backup_step::failed: return KEEP_CHOICES;
    case backup_step::cancelled:
      show(MSG_HEADER_CANCELLED);
      return {false, patch_outcome::cancelled};
  }

  if (is_ips) {
    // The bytes read are backed up; the result is made of the copy in
    // place.
    result.image = std::move(original);
    growth_plan growth;
    if (!build_ips_result_in(result.image, patch_bytes.data(),
                             patch_bytes.size(), study, header, growth)) {
      show(MSG_NO_MEMORY);
      return FAILED;
    }
    result.grown_to_megabytes = growth.megabytes;
  }

  const replace_result replaced =
      replace_rom_file(snapshot, result.image, system_error, &lock);
  std::string note;
  switch (replaced) {
    case replace_result::replaced: break;
    // The ROM is the result: the run is a success that says what it can't
    // vouch for.
    case replace_result::replaced_unconfirmed:
      note = unconfirmed_swap_note(system_error);
      break;
    case replace_result::rom_changed_meanwhile:
    case replace_result::new_file_names_taken:
    case replace_result::new_file_create_failed:
    case replace_result::new_file_write_failed:
    case replace_result::rom_move_failed:
      show_failure(box_for_replace(replaced, system_error));
      return FAILED;
  }
  if (result.grown_to_megabytes != 0)
    show(result.grown_to_megabytes == 6 ? MSG_GROWN_6MIB : MSG_GROWN_4MIB);
  const uint32_t crc = show_done(
      result.image,
      result.header_kept || has_copier_header(result.image.size()), note);
  play_closing_sound();
  return {true, patch_outcome::patched, crc};
}

}  // namespace

patch_run_report run_patch_command(const std::string& rom,
                                   const std::string& patch,
                                   const run_options& options) {
  patch_run_report report;
  report.rom_path = rom;
  if (rom.empty()) {
    show(MSG_NO_ROM);
    return report;
  }
  if (patch.empty()) {
    show(MSG_NO_PATCH);
    return report;
  }
  if (rom == patch || same_file(rom, patch)) {
    show(MSG_SAME_FILE);
    return report;
  }

  // Held to the end of the run. Where the file system has no locks, the run
  // goes on without one.
  owned_file lock;
  switch (lock_rom_for_run(rom, lock)) {
    // Only a run that holds the lock knows that no other run is writing
    // the files it would clear away.
    case run_lock_result::taken: remove_leftovers(rom, patch); break;
    case run_lock_result::unavailable: break;
    case run_lock_result::busy: show(MSG_ROM_BUSY); return report;
  }

  const run_end end = patch_with(rom, patch, lock, options.clean_crc32);
  report.clear_choices = end.clear_choices;
  report.outcome = end.outcome;
  report.result_crc32 = end.result_crc32;
  return report;
}

std::string describe_rom_file(const std::string& path, uint32_t clean_crc32) {
  // Read-only access is enough to say what it is: the bounded whole-file
  // read that patches get.
  byte_vector rom;
  int system_error = 0;
  if (read_patch_file(path, rom, system_error) != file_read_result::read)
    return {};
  const rom_recognition what =
      recognise_rom(rom.data(), rom.size(), clean_crc32);
  if (what.clean)
    return what.headered ? "clean, with header" : "clean, no header";
  char text[16];
  std::snprintf(text, sizeof text, "CRC32 %08X",
                static_cast<unsigned>(what.data_crc32));
  return text;
}
