// Two runs on one ROM at once. While a run waits in one of its boxes, the
// dovrel program started on the same ROM must refuse before it changes
// anything, and the first run must end as if it had been alone: the backup
// the original, the ROM patched once.
#include "command/messages.h"
#include "tests/fault_child.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

class two_runs_test : public dovrel_run_test {};

TEST_F(two_runs_test, a_second_run_on_a_rom_in_use_is_refused) {
  const patch_case small = small_rom_case();
  const patch_case growing = growth_to_4mib_case();
  const struct {
    const patch_case& files;
    std::string box;  // the first run's box while the second runs
  } cases[] = {
      {small, MSG_LOOKS_FINE.text},
      {small, MSG_BACKUP_QUESTION.text},
      {small, backup_saved_text(rom())},
      {growing, MSG_GROWN_4MIB.text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("while the first run shows: " + c.box);
    lay_out(c.files);

    child_run first = command_run(rom(), patch(), true);
    first.at_box = c.box;
    first.during_box = [&] {
      program_result second = run_dovrel(with_backup(), folder_);
      return std::vector<std::string>{std::to_string(second.exit_code),
                                      second.out + second.err};
    };
    child_report report = run_command_in_child(first);
    ASSERT_EQ(report.setup_error, "");
    ASSERT_EQ(report.probe.size(), 2u) << "the second run was not started";
    EXPECT_EQ(report.probe[0], "1") << "the second run's exit status";
    EXPECT_NE(report.probe[1].find(MSG_ROM_BUSY.text), std::string::npos)
        << report.probe[1];
    std::vector<std::string> boxes{MSG_LOOKS_FINE.text,
                                   MSG_BACKUP_QUESTION.text,
                                   backup_saved_text(rom())};
    if (c.files.grown_length()) boxes.push_back(MSG_GROWN_4MIB.text);
    boxes.push_back(MSG_DONE.text);
    EXPECT_TRUE(boxes_are(report.boxes, boxes));
    EXPECT_TRUE(same_bytes(read_file(rom()), c.files.expected_rom()));
    EXPECT_TRUE(same_bytes(read_file(backup()), c.files.rom));
    EXPECT_EQ(names_in(work()),
              (std::vector<std::string>{"p.ips", "r.smc", "r.smc.bak"}));
  }
}

TEST_F(two_runs_test, a_run_after_the_first_has_ended_is_not_refused) {
  // The lock dies with the run: a second run, once the first has ended,
  // patches as usual.
  const patch_case files = small_rom_case();
  lay_out(files);
  child_report first = run_command_in_child(command_run(rom(), patch(), false));
  ASSERT_EQ(first.setup_error, "");
  ASSERT_TRUE(boxes_are(
      first.boxes,
      {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, MSG_DONE.text}));
  program_result second = run_dovrel(with_backup(), folder_);
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(read_file(backup()), files.expected_rom());
}

}  // namespace
