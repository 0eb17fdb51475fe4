// Two runs on one ROM at once. While a run holds the ROM (from its start to
// its swap), the dovrel program started on the same ROM must refuse before it
// changes anything, and the first run must end as if it had been alone: the
// backup the original, the ROM patched once. Once the first run has swapped
// the patched ROM in, a run that starts finds the patch there and changes
// nothing, and a run that opened the ROM before the swap locks the file that
// now has its name, not the one the swap replaced.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "command/messages.h"
#include "tests/fault_child.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

class two_runs_test : public dovrel_run_test {};

TEST_F(two_runs_test, a_second_run_is_refused_until_the_first_has_swapped) {
  const patch_case small = small_rom_case();
  const patch_case growing = growth_to_4mib_case();
  const struct {
    const patch_case& files;
    std::string box;  // the first run's box while the second runs
    bool swapped;     // the first run has swapped the patched ROM in by then
  } cases[] = {
      {small, MSG_LOOKS_FINE.text, false},
      {small, MSG_BACKUP_QUESTION.text, false},
      {small, backup_saved_text(rom(), backup() + ".1"), false},
      {growing, MSG_GROWN_4MIB.text, true},
      {small, MSG_DONE.text, true},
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
    if (c.swapped) {
      // The ROM at the name is the finished one: nothing to do, and the
      // backup of the original stays as it is.
      EXPECT_EQ(report.probe[0], "0") << report.probe[1];
      EXPECT_NE(report.probe[1].find(MSG_ALREADY_PATCHED.text),
                std::string::npos)
          << report.probe[1];
    } else {
      EXPECT_EQ(report.probe[0], "1") << "the second run's exit status";
      EXPECT_NE(report.probe[1].find(MSG_ROM_BUSY.text), std::string::npos)
          << report.probe[1];
    }
    std::vector<std::string> boxes{MSG_LOOKS_FINE.text,
                                   MSG_BACKUP_QUESTION.text,
                                   backup_saved_text(rom(), backup() + ".1")};
    if (c.files.grown_length()) boxes.push_back(MSG_GROWN_4MIB.text);
    boxes.push_back(MSG_DONE.text);
    EXPECT_TRUE(boxes_are(report.boxes, boxes));
    EXPECT_TRUE(same_bytes(read_file(rom()), c.files.expected_rom()));
    EXPECT_TRUE(same_bytes(read_file(backup()), c.files.rom));
    EXPECT_EQ(read_file(backup() + ".1"), OLD_BACKUP);
    EXPECT_EQ(names_in(work()),
              (std::vector<std::string>{"p.ips", "r.smc", "r.smc.bak",
                                        "r.smc.bak.1"}));
  }
}

TEST_F(two_runs_test, a_run_after_the_first_has_ended_is_not_refused) {
  // The lock dies with the run: a second run, once the first has ended,
  // patches as usual.
  const patch_case files = small_rom_case();
  lay_out(files, false);
  child_report first = run_command_in_child(command_run(rom(), patch(), false));
  ASSERT_EQ(first.setup_error, "");
  ASSERT_TRUE(boxes_are(
      first.boxes,
      {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, MSG_DONE.text}));
  const patch_case other{
      "another patch", files.expected_rom(), {{0x20, fixture_bytes(0x40, 5)}}};
  write_file(patch(), other.patch());
  program_result second = run_dovrel(with_backup(), folder_);
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(read_file(backup()), files.expected_rom());
  EXPECT_TRUE(same_bytes(read_file(rom()), other.expected_rom()));
}

// Whether a process other than this one has the file at path open.
bool open_elsewhere(const std::string& path) {
  const std::string own = std::to_string(getpid());
  std::error_code error;
  for (const fs::directory_entry& process :
       fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid == own || pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    for (const fs::directory_entry& fd :
         fs::directory_iterator(process.path() / "fd", error))
      if (fs::read_symlink(fd.path(), error).string() == path) return true;
  }
  return false;
}

bool wait_for(const std::function<bool()>& condition) {
  for (int waited_ms = 0; waited_ms < 10000; waited_ms += 5) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Reads what the terminal shows into seen until it holds text.
bool read_until(int terminal, const std::string& text, std::string& seen) {
  for (int waited_ms = 0; waited_ms < 10000; waited_ms += 50) {
    if (seen.find(text) != std::string::npos) return true;
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char block[1024];
    ssize_t got = read(terminal, block, sizeof block);
    if (got > 0) seen.append(block, static_cast<size_t>(got));
  }
  return seen.find(text) != std::string::npos;
}

TEST_F(two_runs_test,
       a_run_that_opened_the_rom_before_a_swap_locks_the_new_one) {
  ASSERT_TRUE(strace_is_installed(folder_));
  const patch_case files = small_rom_case();
  lay_out(files, false);
  // The ROM another run swaps in, and the patch the waiting run applies.
  const bytes swapped_in = fixture_bytes(files.rom.size(), 7);
  const patch_case late{
      "the late run's patch", swapped_in, {{0x40, fixture_bytes(0x30, 8)}}};
  const std::string late_patch = in_work("q.ips");
  write_file(late_patch, late.patch());

  // This test stands for the other run: it holds the ROM's lock, which no
  // child of this process may inherit.
  int other_run = open(rom().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other_run, 0);
  ASSERT_EQ(flock(other_run, LOCK_EX | LOCK_NB), 0);

  // The late run: the ROM opened, its first lock held back a while by
  // strace; its backup question waits on a terminal for the answer.
  int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  int answers = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(answers, 0);
  const std::string late_scratch = folder_ + "/late";
  fs::create_directory(late_scratch);
  system_call_fault held_back;
  held_back.at.name = "flock";
  held_back.at.nth = 1;
  held_back.at.path = rom();
  held_back.action = "delay_enter=1000000";
  program_setup at_terminal;
  at_terminal.in = at_terminal.out = at_terminal.err = answers;
  traced_run late_run;
  std::thread late_thread([&] {
    late_run = run_dovrel_traced({rom(), late_patch}, late_scratch, &held_back,
                                 at_terminal);
  });

  // The other run swaps its ROM in and ends while the late one waits.
  const bool late_opened = wait_for([&] { return open_elsewhere(rom()); });
  write_file(in_work("other.new"), swapped_in);
  fs::rename(in_work("other.new"), rom());
  close(other_run);

  std::string seen;
  // The terminal ends its lines with "\r\n": the question's first line.
  const std::string question = MSG_BACKUP_QUESTION.text;
  const bool asked =
      read_until(terminal, question.substr(0, question.find('\n')), seen);
  // While the late run asks, it holds the ROM that is there now.
  const std::string third_scratch = folder_ + "/third";
  fs::create_directory(third_scratch);
  program_result third =
      run_dovrel({"--no-backup", rom(), late_patch}, third_scratch);
  const bytes rom_while_asked = read_file(rom());
  ASSERT_EQ(write(terminal, "n\n", 2), 2);
  late_thread.join();
  close(answers);
  close(terminal);

  ASSERT_TRUE(late_opened) << "the late run never opened the ROM";
  ASSERT_TRUE(asked) << seen;
  EXPECT_EQ(third.exit_code, 1) << third.out << third.err;
  EXPECT_TRUE(third.printed(MSG_ROM_BUSY.text)) << third.out << third.err;
  EXPECT_TRUE(same_bytes(rom_while_asked, swapped_in));
  EXPECT_EQ(late_run.run.exit_code, 0) << seen;
  EXPECT_TRUE(same_bytes(read_file(rom()), late.expected_rom()));
  EXPECT_EQ(names_in(work()),
            (std::vector<std::string>{"p.ips", "q.ips", "r.smc"}));
}

}  // namespace
