// The natural rerun: a finished command run again, with the same options or
// with none, and the same command after a kill just after the swap, all end
// as "already has this patch", changing nothing, the backup of the original
// kept: for patches whose records overlap, a run record with data written
// inside it, growth to each layout, a copier header added or removed, BPS,
// UPS and a patch that writes nothing.
#include <signal.h>

#include <filesystem>

#include "command/messages.h"
#include "tests/fault_program.h"
#include "tests/patch_encoders.h"
#include "tests/test_files.h"

namespace {

struct rerun_case {
  const char* name;
  bytes rom;
  bytes patch;
  std::vector<std::string> options;  // before --backup, the ROM and the patch
  bytes expected;                    // the ROM after the first run
};

std::vector<rerun_case> rerun_cases() {
  std::vector<rerun_case> cases;
  const bytes headered = fixture_bytes(0x300200, 21);
  const bytes headerless = fixture_bytes(0x300000, 22);
  auto ips = [&](const char* name, const bytes& rom,
                 const std::vector<model_record>& records, model_header header,
                 std::vector<std::string> options) {
    cases.push_back({name, rom, ips_patch_of(records), std::move(options),
                     model_patched_rom(rom, records, header)});
  };
  ips("records that overlap", headered,
      {{0x1000, fixture_bytes(0x40, 23)}, {0x1020, fixture_bytes(0x40, 24)}},
      model_header::as_is, {});
  ips("a run with data written inside it", headered,
      {run_record(0x2000, 0x100, 0x5A), {0x2080, fixture_bytes(0x10, 25)}},
      model_header::as_is, {});
  ips("grown to 4 MiB", headered, {{0x300300, fixture_bytes(8, 26)}},
      model_header::as_is, {});
  ips("grown to 6 MiB", headered, {{0x500000, fixture_bytes(8, 27)}},
      model_header::as_is, {});
  ips("a copier header added", headerless, {{0x101C0, fixture_bytes(0x20, 28)}},
      model_header::add, {"--add-header"});
  ips("the copier header removed", headered,
      {{0xFFC0, fixture_bytes(0x20, 29)}}, model_header::remove,
      {"--remove-header"});
  ips("\"PATCHEOF\", a patch that writes nothing", headered, {},
      model_header::as_is, {});
  const bytes source = fixture_bytes(0x308000, 30);
  bytes target = source;
  const bytes changed = fixture_bytes(0x80, 31);
  std::copy(changed.begin(), changed.end(), target.begin() + 0x4000);
  target.insert(target.end(), changed.begin(), changed.end());
  cases.push_back(
      {"BPS", source, bps_patch_between(source, target), {}, target});
  cases.push_back(
      {"UPS", source, ups_patch_between(source, target), {}, target});
  return cases;
}

class rerun_test : public dovrel_run_test {
 protected:
  void lay_out_case(const rerun_case& c) {
    std::filesystem::remove_all(work());
    std::filesystem::create_directory(work());
    write_file(rom(), c.rom);
    write_file(patch(), c.patch);
  }
  std::vector<std::string> args(const rerun_case& c) const {
    std::vector<std::string> all = c.options;
    all.insert(all.end(), {"--backup", rom(), patch()});
    return all;
  }
  // Each rerun: the same command, then the bare one (no terminal, no
  // option); both say only that the ROM has the patch, and change nothing.
  void expect_reruns_end_as_applied(const rerun_case& c, bool backup_made) {
    const std::vector<std::string> names = names_in_work();
    for (bool same_options : {true, false}) {
      SCOPED_TRACE(same_options ? "the same command" : "no options");
      const program_result again = run_dovrel(
          same_options ? args(c) : std::vector<std::string>{rom(), patch()},
          folder_);
      EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
      EXPECT_EQ(again.out, std::string(MSG_ALREADY_PATCHED.text) + "\n");
      EXPECT_EQ(again.err, "");
      EXPECT_TRUE(same_bytes(read_file(rom()), c.expected));
      if (backup_made) {
        EXPECT_TRUE(same_bytes(read_file(backup()), c.rom));
      }
      EXPECT_EQ(names_in_work(), names);
    }
  }
};

TEST_F(rerun_test, a_finished_run_run_again_changes_nothing) {
  for (const rerun_case& c : rerun_cases()) {
    SCOPED_TRACE(c.name);
    lay_out_case(c);
    const program_result first = run_dovrel(args(c), folder_);
    EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_TRUE(same_bytes(read_file(rom()), c.expected));
    const bool patched = c.expected != c.rom;
    EXPECT_EQ(file_exists(backup()), patched);
    expect_reruns_end_as_applied(c, patched);
  }
}

TEST_F(rerun_test, a_run_killed_just_after_the_swap_ends_as_applied) {
  ASSERT_TRUE(strace_is_installed(folder_));
  for (const rerun_case& c : rerun_cases()) {
    if (c.expected == c.rom) continue;  // nothing to swap
    SCOPED_TRACE(c.name);
    lay_out_case(c);
    const traced_run whole = run_dovrel_traced(args(c), folder_);
    ASSERT_EQ(whole.run.exit_code, 0) << whole.run.out << whole.run.err;
    const std::vector<system_call> calls = calls_on_files(whole.calls, work());
    const size_t moved = find_call(calls, 0, [&](const system_call& call) {
      return call.name.rfind("rename", 0) == 0 && call.to == rom();
    });
    ASSERT_LT(moved + 1, calls.size()) << "no call after the swap";

    lay_out_case(c);
    const system_call_fault kill{calls[moved + 1], "signal=KILL"};
    const traced_run killed = run_dovrel_traced(args(c), folder_, &kill);
    ASSERT_TRUE(killed.fault_made && killed.run.signal == SIGKILL)
        << "the kill missed " << calls[moved + 1].line;
    EXPECT_TRUE(same_bytes(read_file(rom()), c.expected));
    EXPECT_FALSE(killed.run.printed(MSG_DONE.text));
    expect_reruns_end_as_applied(c, true);
  }
}

}  // namespace
