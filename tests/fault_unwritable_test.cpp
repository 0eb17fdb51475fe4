// Files the command may read but not write. The tests run as root in CI, and
// root writes any file whatever its mode, so the command runs in a child
// that has given up root; each test first proves, from inside that child,
// that the file really can't be opened for writing.
#include <sys/stat.h>

#include <cstdio>

#include "command/messages.h"
#include "tests/fault_child.h"
#include "tests/test_files.h"

namespace {

// What the child can do with a file: "readable"/"unreadable",
// "writable"/"not writable".
std::vector<std::string> access_of(const std::string& file) {
  std::FILE* reading = std::fopen(file.c_str(), "rb");
  const bool readable = reading != nullptr;
  if (reading) std::fclose(reading);
  return {readable ? "readable" : "unreadable",
          can_open_for_writing(file) ? "writable" : "not writable"};
}

class unwritable_test : public temp_folder_test {
 protected:
  std::string rom() const { return path("game.smc"); }
  std::string patch() const { return path("patch.ips"); }
  std::string backup() const { return rom() + ".bak"; }

  // A run by the unprivileged user, who first says what it can do with
  // file.
  child_run unprivileged_run(const std::string& file) const {
    child_run run = command_run(rom(), patch(), true);
    run.setup.unprivileged = true;
    run.probe = [file] { return access_of(file); };
    return run;
  }

  // Makes each file belong to the child's user with the given mode.
  void give(const std::string& file, mode_t mode) {
    hand_to_unprivileged(file);
    ASSERT_EQ(chmod(file.c_str(), mode), 0) << file;
  }
};

TEST_F(unwritable_test, read_only_rom_fails_to_load_and_stays_as_it_was) {
  const bytes original = patterned(0x1000, 1);
  write_file(rom(), original);
  write_file(patch(), ips_builder().record(0x10, {1, 2}).end().data);
  give(folder_, 0755);
  give(patch(), 0644);
  give(rom(), 0444);

  child_report report = run_command_in_child(unprivileged_run(rom()));
  ASSERT_EQ(report.setup_error, "");
  ASSERT_EQ(report.probe,
            (std::vector<std::string>{"readable", "not writable"}))
      << "the ROM must really be read-only for the command";
  EXPECT_TRUE(boxes_are(report.boxes, {MSG_ROM_OPEN_FAILED.text}));
  EXPECT_EQ(read_file(rom()), original);
  EXPECT_FALSE(file_exists(backup()));
}

TEST_F(unwritable_test, read_only_backup_fails_and_rom_and_backup_stay) {
  const bytes original = patterned(0x1000, 2);
  const bytes old_backup = patterned(0x800, 3);
  write_file(rom(), original);
  write_file(backup(), old_backup);
  write_file(patch(), ips_builder().record(0x10, {1, 2}).end().data);
  // The folder and the ROM are the child's to write: only the backup file
  // itself stands in the way.
  give(folder_, 0755);
  give(rom(), 0644);
  give(patch(), 0644);
  give(backup(), 0444);

  child_report report = run_command_in_child(unprivileged_run(backup()));
  ASSERT_EQ(report.setup_error, "");
  ASSERT_EQ(report.probe,
            (std::vector<std::string>{"readable", "not writable"}))
      << "the old backup must really be read-only for the command";
  EXPECT_TRUE(boxes_are(
      report.boxes,
      {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, MSG_BACKUP_FAILED.text}));
  EXPECT_EQ(read_file(rom()), original);
  EXPECT_EQ(read_file(backup()), old_backup);
  EXPECT_FALSE(file_exists(backup() + ".tmp"));
}

}  // namespace
