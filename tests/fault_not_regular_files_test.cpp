// Files that are not regular files at the ROM's, the patch's, the backup's
// or the new files' names: FIFOs, which block whoever opens them for as long
// as nobody is at the other end, devices, folders, and the kernel's pseudo-
// files, which take any write as a command. Each run must end, on its own and
// soon, in a refusal that writes nothing; a FIFO at a new file's name is
// passed over like any other taken name.
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "command/messages.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

class special_files_test : public dovrel_run_test {};

void make_fifo(const std::string& at) {
  ASSERT_EQ(mkfifo(at.c_str(), 0644), 0) << at;
}

bool in_kernel_file_system(const std::string& path) {
  return path.rfind("/proc/", 0) == 0 || path.rfind("/sys/", 0) == 0;
}

TEST_F(special_files_test, no_run_waits_on_or_writes_to_a_special_file) {
  ASSERT_TRUE(strace_is_installed(folder_));
  struct special_case {
    const char* name;
    const char* rom;
    const char* patch;
    void (*make)(const std::string& work);
    // The boxes that may end the run; empty for a run that must patch.
    std::vector<const char*> refusals;
  };
  const auto nothing = [](const std::string&) {};
  const special_case cases[] = {
      {"a FIFO as the ROM",
       "fifo",
       "p.ips",
       [](const std::string& work) { make_fifo(work + "/fifo"); },
       {MSG_ROM_OPEN_FAILED.text}},
      {"a FIFO as the patch",
       "r.smc",
       "fifo",
       [](const std::string& work) { make_fifo(work + "/fifo"); },
       {MSG_PATCH_OPEN_FAILED.text}},
      {"a FIFO at the backup's name",
       "r.smc",
       "p.ips",
       [](const std::string& work) { make_fifo(work + "/r.smc.bak"); },
       {MSG_BACKUP_FAILED.text}},
      {"a link to /dev/null as the ROM",
       "null.smc",
       "p.ips",
       [](const std::string& work) {
         fs::create_symlink("/dev/null", work + "/null.smc");
       },
       {MSG_ROM_OPEN_FAILED.text}},
      {"a folder as the ROM",
       "folder.smc",
       "p.ips",
       [](const std::string& work) {
         fs::create_directory(work + "/folder.smc");
       },
       {MSG_ROM_IS_FOLDER.text}},
      {"the kernel's pseudo-file of the run's own memory priority as the ROM",
       "/proc/self/oom_score_adj",
       "p.ips",
       nothing,
       {MSG_ROM_OPEN_FAILED.text}},
      {"the kernel's pseudo-file of the run's own name as the ROM",
       "/proc/self/comm",
       "p.ips",
       nothing,
       {MSG_ROM_OPEN_FAILED.text}},
      {"a link to a pseudo-file as the ROM",
       "score.smc",
       "p.ips",
       [](const std::string& work) {
         fs::create_symlink("/proc/self/oom_score_adj", work + "/score.smc");
       },
       {MSG_ROM_OPEN_FAILED.text}},
      {"a pseudo-file of the kernel's objects as the ROM",
       "/sys/kernel/uevent_seqnum",
       "p.ips",
       nothing,
       {MSG_ROM_OPEN_FAILED.text, MSG_ROM_READ_ONLY.text}},
      {"a FIFO at the new image file's name",
       "r.smc",
       "p.ips",
       [](const std::string& work) { make_fifo(work + "/r.smc.dovrel-new"); },
       {}},
      {"a FIFO at the backup copy's name",
       "r.smc",
       "p.ips",
       [](const std::string& work) {
         make_fifo(work + "/r.smc.bak.dovrel-new");
       },
       {}},
  };
  const patch_case patch = small_rom_case();
  const std::string work = dovrel_run_test::work();
  for (const special_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rom[0] == '/' && !fs::exists(c.rom)) {
      std::printf("%s: no %s here; not tried\n", c.name, c.rom);
      continue;
    }
    lay_out(patch, false);
    c.make(work);
    const std::vector<std::string> names_before = names_in(work);
    std::map<std::string, fs::file_type> types_before;
    for (const std::string& name : names_before)
      types_before[name] = fs::symlink_status(in_work(name)).type();

    program_setup in_work_folder;
    in_work_folder.cwd = work;
    traced_run traced = run_dovrel_traced({"--backup", c.rom, c.patch}, folder_,
                                          nullptr, in_work_folder);
    const program_result& run = traced.run;
    if (run.timed_out) {
      ADD_FAILURE() << "the run hung";
      continue;
    }
    for (const system_call& call : traced.calls)
      EXPECT_FALSE(is_write_call(call) && in_kernel_file_system(call.path))
          << "written to the kernel: " << call.line;
    if (c.refusals.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
      EXPECT_TRUE(same_bytes(read_file(rom()), patch.expected_rom()));
      EXPECT_EQ(read_file(backup()), patch.rom);
      std::vector<std::string> names_after = names_before;
      names_after.push_back("r.smc.bak");
      std::sort(names_after.begin(), names_after.end());
      EXPECT_EQ(names_in(work), names_after);
      for (const std::string& name : names_before)
        EXPECT_EQ(fs::symlink_status(in_work(name)).type(), types_before[name])
            << name << " was replaced";
      continue;
    }
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    bool refused = false;
    for (const char* box : c.refusals) refused = refused || run.printed(box);
    EXPECT_TRUE(refused) << run.out << run.err;
    // Only the backup's name is met after the patch was looked at.
    const bool at_backup = c.refusals[0] == MSG_BACKUP_FAILED.text;
    EXPECT_EQ(run.printed(MSG_LOOKS_FINE.text), at_backup);
    EXPECT_EQ(read_file(rom()), patch.rom);
    EXPECT_EQ(names_in(work), names_before) << "a file was made or removed";
    for (const std::string& name : names_before)
      EXPECT_EQ(fs::symlink_status(in_work(name)).type(), types_before[name])
          << name << " was replaced";
  }
}

}  // namespace
