#include "command/patch_command.h"

#include "command/apply.h"
#include "command/messages.h"
#include "command/plan.h"
#include "command/user_seam.h"
#include "engine/patch_format.h"

namespace {

void show(const box_message& message) { ask_user(question_of(message)); }

// How a run ended: what the front end does with the two choices, and the
// outcome.
struct run_end {
  bool clear_choices;
  patch_outcome outcome;
  uint32_t result_crc32 = 0;
};
// A failed backup, or a cancelled question, changed nothing: the choices
// stay for another try. Any other end uses them up.
const run_end KEEP_CHOICES{false, patch_outcome::not_patched};
const run_end FAILED{true, patch_outcome::not_patched};
const run_end CANCELLED{false, patch_outcome::cancelled};

run_end cancelled() {
  show(MSG_HEADER_CANCELLED);
  return CANCELLED;
}

header_answer header_answer_of(box_answer answer) {
  return answer == box_answer::yes ? header_answer::yes : header_answer::no;
}

// The plan's questions, in order, then the file side. Every judgement was
// made before the first box; nothing is written before the last answer.
run_end ask_and_apply(const std::string& rom, const std::string& patch,
                      run_files& files, owned_file& lock,
                      const plan_input& input, patch_plan& plan) {
  switch (plan.verdict) {
    case plan_verdict::refused: ask_user(plan.only_box); return FAILED;
    case plan_verdict::already_applied:
      ask_user(plan.only_box);
      return {true, patch_outcome::already_patched};
    case plan_verdict::ready: break;
  }
  if (ask_user(plan.looks_fine) == box_answer::cancel) return cancelled();
  header_answer header = header_answer::not_asked;
  if (plan.header_question) {
    const box_answer answer = ask_user(*plan.header_question);
    if (answer != box_answer::yes && answer != box_answer::no)
      return cancelled();
    header = header_answer_of(answer);
  }
  const box_answer backup = ask_user(plan.backup_question);
  if (backup != box_answer::yes && backup != box_answer::no) return cancelled();

  planned_result result = build_result(input, plan, header);
  if (!result.built) {
    ask_user(result.failure);
    return FAILED;
  }
  if (backup == box_answer::yes) {
    const file_step backed_up = back_up_rom(rom, files, patch);
    ask_user(backed_up.box);
    // A failed backup changed nothing: the choices stay for another try,
    // but for a ROM another program changed.
    if (!backed_up.done) return backed_up.choices_stay ? KEEP_CHOICES : FAILED;
  }
  const file_step swapped =
      swap_in(files, result.image, lock, backup == box_answer::yes);
  if (!swapped.done) {
    ask_user(swapped.box);
    return FAILED;
  }
  // The done box, last, says what the system could not confirm.
  if (!result.notices.empty()) result.notices.back().text += swapped.note;
  for (const question& notice : result.notices) ask_user(notice);
  play_closing_sound();
  return {true, patch_outcome::patched, result.data_crc32};
}

// A zip archive, as a hack is downloaded: the patch becomes the entry taken
// (the one named, the one that fits the ROM, or the one the player chose),
// and the front end is told which. False with end set when none is.
bool take_patch_from_zip(const std::string& patch, run_files& files,
                         const run_options& options, run_end& end) {
  if (sniff_file_kind(files.patch.data(), files.patch.size()) !=
      file_kind::zip_archive)
    return true;
  zip_run_step step = take_zip_patch(
      files.patch.data(), files.patch.size(), patch, files.rom.data.data(),
      files.rom.data.size(), options.zip_entry, options.choose_entry);
  switch (step.outcome) {
    case zip_step_outcome::taken: break;
    case zip_step_outcome::refused:
      ask_user(message_of(step.refusal, box_icon::error));
      end = FAILED;
      return false;
    case zip_step_outcome::cancelled: end = cancelled(); return false;
  }
  if (options.entry_taken) options.entry_taken(step.status);
  files.patch = std::move(step.patch);
  return true;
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
  if (lock_rom(rom, patch, lock) == lock_outcome::busy) {
    show(MSG_ROM_BUSY);
    return report;
  }

  run_end end = FAILED;
  run_files files;
  question failure;
  if (!read_run_files(rom, patch, files, failure)) {
    ask_user(failure);
  } else if (!take_patch_from_zip(patch, files, options, end)) {
    // The zip gave no patch: its box was shown.
  } else {
    plan_input input;
    input.rom = {files.rom.data.data(), files.rom.data.size()};
    input.patch = span_of(files.patch);
    input.rom_name = rom;
    input.patch_name = patch;
    input.clean_crc32 = options.clean_crc32;
    patch_plan plan = plan_patch(input);
    end = ask_and_apply(rom, patch, files, lock, input, plan);
  }
  report.clear_choices = end.clear_choices;
  report.outcome = end.outcome;
  report.result_crc32 = end.result_crc32;
  return report;
}
