// Two runs on one ROM at once. While a run waits in one of its boxes, the
// dovrel program started on the same ROM must refuse before it changes
// anything, and the first run must end as if it had been alone: the backup
// the original, the ROM patched once.
#include <filesystem>

#include "command/messages.h"
#include "fault_child.h"
#include "fault_program.h"
#include "test_files.h"

namespace {

class two_runs_test : public temp_folder_test {};

TEST_F(two_runs_test, a_second_run_on_a_rom_in_use_is_refused) {
  const patch_case patch = small_rom_case();
  const std::string work = path("work");
  const std::string rom = work + "/r.smc";
  const std::string ips = work + "/p.ips";
  const std::string while_in[] = {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text,
                                  backup_saved_text(rom)};
  for (const std::string& box : while_in) {
    SCOPED_TRACE("while the first run shows: " + box);
    std::filesystem::remove_all(work);
    std::filesystem::create_directory(work);
    write_file(rom, patch.rom);
    write_file(ips, patch.patch());
    write_file(rom + ".bak", {1, 2, 3});

    child_run first = command_run(rom, ips, true);
    first.at_box = box;
    first.during_box = [&] {
      program_result second = run_dovrel({"--backup", rom, ips}, folder_);
      return std::vector<std::string>{std::to_string(second.exit_code),
                                      second.out + second.err};
    };
    child_report report = run_command_in_child(first);
    ASSERT_EQ(report.setup_error, "");
    ASSERT_EQ(report.probe.size(), 2u) << "the second run was not started";
    EXPECT_EQ(report.probe[0], "1") << "the second run's exit status";
    EXPECT_NE(report.probe[1].find(MSG_ROM_BUSY.text), std::string::npos)
        << report.probe[1];
    EXPECT_TRUE(
        boxes_are(report.boxes, {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text,
                                 backup_saved_text(rom), MSG_DONE.text}));
    EXPECT_EQ(read_file(rom), patch.expected_rom());
    EXPECT_EQ(read_file(rom + ".bak"), patch.rom);
    EXPECT_EQ(names_in(work),
              (std::vector<std::string>{"p.ips", "r.smc", "r.smc.bak"}));
  }
}

TEST_F(two_runs_test, a_run_after_the_first_has_ended_is_not_refused) {
  // The lock dies with the run: a second run, once the first has ended,
  // patches as usual.
  const patch_case patch = small_rom_case();
  const std::string rom = path("r.smc");
  write_file(rom, patch.rom);
  write_file(path("p.ips"), patch.patch());
  child_report first =
      run_command_in_child(command_run(rom, path("p.ips"), false));
  ASSERT_EQ(first.setup_error, "");
  ASSERT_TRUE(boxes_are(
      first.boxes,
      {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, MSG_DONE.text}));
  program_result second = run_dovrel({"--backup", rom, path("p.ips")}, folder_);
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(read_file(rom + ".bak"), patch.expected_rom());
}

}  // namespace
