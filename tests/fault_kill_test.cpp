// A run killed at any step: the power cut, the closed laptop, the kill -9.
// The dovrel program is killed (strace -e inject=CALL:signal=KILL) at each
// call it makes on the files of the ROM's folder, in the runs that change
// the most: a header added and the ROM grown to each layout, and each
// layout without a header. Whatever the kill leaves, the ROM is the original
// or the finished result, byte for byte, and the same command run again
// ends with the result in the ROM, the original in the backup, an older
// backup kept beside it and nothing else left in the folder.
#include <signal.h>

#include "command/messages.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

class kill_test : public dovrel_run_test,
                  public ::testing::WithParamInterface<size_t> {};

TEST_P(kill_test, a_run_killed_at_any_call_is_finished_by_the_same_command) {
  ASSERT_TRUE(strace_is_installed(folder_));
  const patch_case c = header_and_growth_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  const bytes expected = c.expected_rom();
  // An older backup that differs from the ROM is kept aside by the run.
  const std::string kept_aside = backup() + ".1";
  const std::vector<std::string> names_after{"p.ips", "r.smc", "r.smc.bak",
                                             "r.smc.bak.1"};
  const std::vector<system_call> calls =
      calls_on_files(calls_of_whole_run(c), work());
  ASSERT_FALSE(calls.empty());
  ASSERT_TRUE(same_bytes(read_file(rom()), expected));

  for (const system_call& call : calls) {
    SCOPED_TRACE("killed at " + call.line);
    lay_out(c);
    const system_call_fault kill{call, "signal=KILL"};
    const traced_run killed = run_dovrel_traced(args_for(c), folder_, &kill);
    ASSERT_TRUE(killed.fault_made && killed.run.signal == SIGKILL)
        << "the kill missed the call";

    const bytes rom_left = read_file(rom());
    const bool finished = rom_left == expected;
    EXPECT_TRUE(finished || same_bytes(rom_left, c.rom))
        << "neither the original nor the result";
    if (finished) {
      EXPECT_EQ(read_file(backup()), c.rom) << "patched without a backup";
    }
    // The older backup is always somewhere.
    EXPECT_TRUE(read_file(backup()) == OLD_BACKUP ||
                read_file(kept_aside) == OLD_BACKUP);

    const program_result again = run_dovrel(args_for(c), folder_);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(again.printed(MSG_ALREADY_PATCHED.text), finished) << again.out;
    EXPECT_EQ(again.printed(MSG_DONE.text), !finished) << again.out;
    EXPECT_TRUE(same_bytes(read_file(rom()), expected));
    EXPECT_TRUE(same_bytes(read_file(backup()), c.rom));
    EXPECT_EQ(read_file(kept_aside), OLD_BACKUP);
    EXPECT_EQ(names_in_work(), names_after) << "a leftover of the killed run";
  }
}

// Ctrl-C, a closed terminal, a shutdown: the signals a user's run meets end
// it like a kill, with nothing on the disk half changed, while the new
// image is written and as it is moved over the ROM.
TEST_F(kill_test, a_run_ended_by_a_signal_is_finished_by_the_same_command) {
  ASSERT_TRUE(strace_is_installed(folder_));
  const patch_case c = growth_to_4mib_case();
  const std::string new_image = rom() + ".dovrel-new";
  const std::vector<system_call> calls =
      calls_on_files(calls_of_whole_run(c, false), work());
  const size_t written = find_call(calls, 0, [&](const system_call& call) {
    return call.path == new_image && is_write_call(call);
  });
  const size_t moved = find_call(calls, 0, [&](const system_call& call) {
    return call.name.rfind("rename", 0) == 0 && call.to == rom();
  });
  ASSERT_LT(written, calls.size());
  ASSERT_LT(moved, calls.size());
  for (const char* signal_name : {"INT", "TERM", "HUP"}) {
    for (size_t at : {written, moved}) {
      SCOPED_TRACE(std::string("SIG") + signal_name + " at " + calls[at].line);
      lay_out(c, false);
      const system_call_fault ended{calls[at],
                                    std::string("signal=") + signal_name};
      const traced_run run = run_dovrel_traced(args_for(c), folder_, &ended);
      ASSERT_TRUE(run.fault_made);
      EXPECT_NE(run.run.signal, 0) << "the run went on: " << run.run.out;
      // (A signal is taken as the call returns: the rename is then done.)
      const bool finished = read_file(rom()) == c.expected_rom();
      EXPECT_TRUE(finished || same_bytes(read_file(rom()), c.rom));

      const program_result again = run_dovrel(args_for(c), folder_);
      EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
      EXPECT_EQ(again.printed(MSG_ALREADY_PATCHED.text), finished);
      EXPECT_TRUE(same_bytes(read_file(rom()), c.expected_rom()));
      EXPECT_TRUE(same_bytes(read_file(backup()), c.rom));
      EXPECT_EQ(names_in_work(),
                (std::vector<std::string>{"p.ips", "r.smc", "r.smc.bak"}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(header_and_growth, kill_test,
                         ::testing::Range(size_t{0},
                                          header_and_growth_cases().size()));

}  // namespace
