// Files and folders the run may read but not write. The tests run as root
// in CI, and root writes any file whatever its mode, so each run is made by
// a child that has given up root; each first proves, from inside that child,
// that the file really can't be opened for writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "command/messages.h"
#include "tests/fault_child.h"
#include "tests/program_runs.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

// What the child can do with a file: "readable"/"unreadable",
// "writable"/"not writable".
std::vector<std::string> access_of(const std::string& file) {
  std::FILE* reading = std::fopen(file.c_str(), "rb");
  const bool readable = reading != nullptr;
  if (reading) std::fclose(reading);
  return {readable ? "readable" : "unreadable",
          can_open_for_writing(file) ? "writable" : "not writable"};
}

// Whether the calling process may make a new file in folder.
bool can_make_a_file_in(const std::string& folder) {
  const std::string probe = folder + "/probe";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

const std::vector<std::string> READ_ONLY{"readable", "not writable"};

class unwritable_test : public temp_folder_test {
 protected:
  std::string rom() const { return path("game.smc"); }
  std::string patch() const { return path("patch.ips"); }
  std::string backup() const { return rom() + ".bak"; }

  // A run of the command by the unprivileged user, who first says what it
  // can do with file.
  child_run unprivileged_run(const std::string& file, bool answer_yes) const {
    child_run run = command_run(rom(), patch(), answer_yes);
    run.setup.unprivileged = true;
    run.probe = [file] { return access_of(file); };
    return run;
  }

  // The same for the dovrel program: what the user can do with file, then
  // the run's exit status and what it printed.
  std::vector<std::string> unprivileged_dovrel(
      const std::string& file, const std::vector<std::string>& args) {
    const std::string scratch = path("scratch");
    fs::create_directory(scratch);
    give(scratch, 0755);
    child_setup setup;
    setup.unprivileged = true;
    child_result result =
        run_in_child(setup, [&](std::vector<std::string>& lines) {
          lines = access_of(file);
          program_result run = run_dovrel(args, scratch, folder_);
          lines.push_back(std::to_string(run.exit_code));
          lines.push_back(run.out + run.err);
          return 0;
        });
    fs::remove_all(scratch);
    if (!result.setup_error.empty()) ADD_FAILURE() << result.setup_error;
    return result.lines;
  }

  // Makes each file belong to the child's user with the given mode.
  void give(const std::string& file, mode_t mode) {
    hand_to_unprivileged(file);
    ASSERT_EQ(chmod(file.c_str(), mode), 0) << file;
  }

  void lay_out(const bytes& original) {
    write_file(rom(), original);
    write_file(patch(), ips_builder().record(0x10, {1, 2}).end().data);
    give(folder_, 0755);
    give(patch(), 0644);
    give(rom(), 0644);
  }
};

TEST_F(unwritable_test, a_read_only_rom_fails_to_load_before_anything) {
  const struct {
    const char* name;
    bool own_rom;  // the ROM is the user's (else root's, mode 0644)
    bool program;  // the dovrel program, else the command through its seam
    const box_message& box;
  } cases[] = {
      {"the user's ROM, mode 0444, through the seam", true, false,
       MSG_ROM_READ_ONLY},
      {"another user's ROM in the user's folder, through the seam", false,
       false, MSG_ROM_NOT_ALLOWED},
      {"the user's ROM, mode 0444, by the dovrel program", true, true,
       MSG_ROM_READ_ONLY},
      {"another user's ROM in the user's folder, by the dovrel program", false,
       true, MSG_ROM_NOT_ALLOWED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytes original = fixture_bytes(0x300200, 1);
    lay_out(original);
    if (c.own_rom) {
      give(rom(), 0444);
    } else {
      ASSERT_EQ(chown(rom().c_str(), 0, 0), 0);
      ASSERT_EQ(chmod(rom().c_str(), 0644), 0);
    }
    const std::vector<std::string> names_before = names_in(folder_);

    if (c.program) {
      std::vector<std::string> seen =
          unprivileged_dovrel(rom(), {"--backup", rom(), patch()});
      ASSERT_EQ(seen.size(), 4u);
      ASSERT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 2),
                READ_ONLY)
          << "the ROM must really be read-only for the run";
      EXPECT_EQ(seen[2], "1");
      EXPECT_NE(seen[3].find(c.box.text), std::string::npos) << seen[3];
      EXPECT_EQ(seen[3].find(MSG_LOOKS_FINE.text), std::string::npos)
          << seen[3];
    } else {
      child_report report = run_command_in_child(unprivileged_run(rom(), true));
      ASSERT_EQ(report.setup_error, "");
      ASSERT_EQ(report.probe, READ_ONLY)
          << "the ROM must really be read-only for the command";
      EXPECT_TRUE(boxes_are(report.boxes, {c.box.text}));
    }
    EXPECT_EQ(read_file(rom()), original);
    EXPECT_EQ(names_in(folder_), names_before);
    fs::remove(rom());
  }
}

TEST_F(unwritable_test, a_read_only_old_backup_is_kept_aside) {
  const bytes original = fixture_bytes(0x300200, 2);
  const bytes old_backup = fixture_bytes(0x800, 3);
  lay_out(original);
  write_file(backup(), old_backup);
  give(backup(), 0444);

  child_report report = run_command_in_child(unprivileged_run(backup(), true));
  ASSERT_EQ(report.setup_error, "");
  ASSERT_EQ(report.probe, READ_ONLY)
      << "the old backup must really be read-only for the command";
  EXPECT_TRUE(
      boxes_are(report.boxes,
                {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text,
                 backup_saved_text(rom(), backup() + ".1"), MSG_DONE.text}));
  EXPECT_EQ(read_file(backup()), original);
  EXPECT_EQ(read_file(backup() + ".1"), old_backup);
  EXPECT_EQ(read_file(rom())[0x10], 1);
}

TEST_F(unwritable_test, a_folder_the_user_may_not_write_keeps_the_rom) {
  const struct {
    bool backup;
    std::vector<std::string> boxes;
  } cases[] = {
      {false,
       {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text,
        MSG_FOLDER_NOT_WRITABLE.text}},
      {true,
       {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, MSG_BACKUP_FAILED.text}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backup ? "with a backup" : "without a backup");
    const std::string folder = path("read_only_folder");
    fs::create_directory(folder);
    const bytes original = fixture_bytes(0x300200, 4);
    write_file(folder + "/game.smc", original);
    write_file(patch(), ips_builder().record(0x10, {1, 2}).end().data);
    give(folder_, 0755);
    give(patch(), 0644);
    give(folder + "/game.smc", 0644);
    give(folder, 0555);

    child_run run = command_run(folder + "/game.smc", patch(), c.backup);
    run.setup.unprivileged = true;
    run.probe = [&] {
      return std::vector<std::string>{
          can_open_for_writing(folder + "/game.smc") ? "ROM writable"
                                                     : "ROM not writable",
          can_make_a_file_in(folder) ? "folder writable"
                                     : "folder not writable"};
    };
    child_report report = run_command_in_child(run);
    ASSERT_EQ(report.setup_error, "");
    ASSERT_EQ(report.probe, (std::vector<std::string>{"ROM writable",
                                                      "folder not writable"}));
    EXPECT_TRUE(boxes_are(report.boxes, c.boxes));
    EXPECT_NE(report.boxes.back().find("(The system said: "), std::string::npos)
        << report.boxes.back();
    EXPECT_EQ(read_file(folder + "/game.smc"), original);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"game.smc"});
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    fs::remove_all(folder);
  }
}

}  // namespace
