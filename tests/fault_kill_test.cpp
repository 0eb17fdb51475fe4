// A run killed at any step: the power cut, the closed laptop, the kill -9.
// The dovrel program is killed (strace -e inject=CALL:signal=KILL)
// as it makes each call on the ROM's folder that may change what is on the
// disk (its output included). Whatever
// the kill leaves, the backup is whole (the old one or the original), the
// ROM is never changed before the original's backup is in place, and
// running the same patch again ends with the ROM a whole run makes.
#include <signal.h>

#include "command/messages.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

class kill_test : public dovrel_run_test {};

// The calls after which the files on the disk may differ: a kill at any
// other call finds what a kill at the next of these finds.
bool may_change_the_disk(const system_call& call) {
  for (const char* name :
       {"open", "openat", "creat", "rename", "renameat", "renameat2", "unlink",
        "unlinkat", "fchmod", "link", "linkat"})
    if (call.name == name) return true;
  return is_write_call(call) || is_sync_call(call);
}

TEST_F(kill_test, a_run_killed_at_any_call_is_finished_by_the_next_run) {
  ASSERT_TRUE(strace_is_installed(folder_));
  for (const patch_case& c : {small_rom_case(), growth_to_6mib_case()}) {
    SCOPED_TRACE(c.name);
    const bytes expected = c.expected_rom();
    const std::vector<system_call> steps =
        calls_to_fail(calls_of_whole_run(c), c, backup());
    ASSERT_FALSE(steps.empty());

    for (const system_call& step : steps) {
      if (!may_change_the_disk(step)) continue;
      SCOPED_TRACE("killed at " + step.line);
      lay_out(c);
      const system_call_fault kill{step, "signal=KILL"};
      traced_run killed = run_dovrel_traced(with_backup(), folder_, &kill);
      ASSERT_TRUE(killed.fault_made && killed.run.signal == SIGKILL)
          << "the kill missed the call";

      const bytes rom_left = read_file(rom());
      const bytes backup_left = read_file(backup());
      EXPECT_TRUE(backup_left == OLD_BACKUP || backup_left == c.rom)
          << "a partial backup";
      if (rom_left != c.rom) {
        EXPECT_TRUE(same_bytes(backup_left, c.rom))
            << "the ROM changed before its backup was in place";
      }

      // The user runs the patch again: with a new backup when the ROM is
      // still the original (past whatever temporary copy the kill left),
      // else without, keeping the backup of the original.
      const bool untouched = rom_left == c.rom;
      program_result again = run_dovrel(
          {untouched ? "--backup" : "--no-backup", rom(), patch()}, folder_);
      EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
      EXPECT_TRUE(same_bytes(read_file(rom()), expected));
      EXPECT_TRUE(same_bytes(read_file(backup()), c.rom));
    }
  }
}

}  // namespace
