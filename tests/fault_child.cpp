/*
 * Runs the patch command in a forked child and rebuilds in the parent what happened there. The
 * child's script and variables are its own copies, so results come back only as text lines and an
 * exit status. Each line carries a one-letter tag, which the parent cuts off and uses to choose
 * the report's field.
 */
#include "tests/fault_child.h"

#include <unistd.h>

#include "command/patch_command.h"
#include "tests/scripted_seam.h"

namespace {

// Each line the child sends starts with what it is.
constexpr char BOX = 'B';
constexpr char PROBE = 'P';
constexpr char SOUNDS = 'S';
constexpr char OUTCOME = 'O';

void tag_all(char tag, const std::vector<std::string>& from,
             std::vector<std::string>& into) {
  for (const std::string& line : from) into.push_back(tag + line);
}

}  // namespace

child_run command_run(const std::string& rom, const std::string& patch,
                      bool answer_yes) {
  child_run run;
  run.rom = rom;
  run.patch = patch;
  run.answer_yes = answer_yes;
  return run;
}

child_report run_command_in_child(const child_run& run) {
  child_result result =
      run_in_child(run.setup, [&](std::vector<std::string>& lines) {
        if (run.probe) tag_all(PROBE, run.probe(), lines);
        // Reset comes before the answer and the trigger are set, as all of them live in the same
        // script.
        reset_script();
        script.backup_answer =
            run.answer_yes ? box_answer::yes : box_answer::no;
        bool acted = false;  // only at the first box that matches
        if (run.during_box) {
          script.trigger_prefix = run.at_box;
          script.trigger = [&] {
            // The lines join the probe's under the same tag, after them, because the probe has
            // already run.
            if (!acted) tag_all(PROBE, run.during_box(), lines);
            acted = true;
          };
        }
        const patch_run_report ran = run_patch_command(run.rom, run.patch);
        tag_all(BOX, shown_texts(), lines);
        lines.push_back(SOUNDS + std::to_string(script.sounds_played));
        lines.push_back(OUTCOME +
                        std::to_string(static_cast<int>(ran.outcome)));
        return 0;
      });

  child_report report;
  report.setup_error = result.setup_error;
  // The callback returns 0 at its end, so another status means the child did not finish normally;
  // a setup error already reported is kept.
  if (report.setup_error.empty() && result.status != 0)
    report.setup_error =
        "the child ended with status " + std::to_string(result.status);
  for (const std::string& line : result.lines) {
    std::string text = line.substr(1);
    if (line[0] == BOX) report.boxes.push_back(text);
    if (line[0] == PROBE) report.probe.push_back(text);
    if (line[0] == SOUNDS) report.sounds_played = std::stoi(text);
    if (line[0] == OUTCOME)
      report.outcome = static_cast<patch_outcome>(std::stoi(text));
  }
  return report;
}

void hand_to_unprivileged(const std::string& path) {
  // Only root changes the owner; for other users the test stops at geteuid() and the file stays
  // theirs.
  if (geteuid() == 0 && chown(path.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID))
    ADD_FAILURE() << "could not hand " << path << " to the unprivileged user";
}
