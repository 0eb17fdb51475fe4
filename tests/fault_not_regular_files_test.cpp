// Files that are not regular files at the ROM's, the patch's, the backup's
// or the new files' names: FIFOs, which block whoever opens them for as long
// as nobody is at the other end, devices, folders, and the kernel's pseudo-
// files, which take any write as a command. Each run must end, on its own and
// soon, in a refusal that writes nothing; a FIFO at a new file's name is
// passed over like any other taken name. The devices are the test's own
// (mknod) and each pseudo-file is bound into the work folder in the run's
// own mount namespace, so that no run is handed a file of the machine's.
#include <gtest/gtest-spi.h>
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
    // A kernel pseudo-file the run sees at the name "kernel" in the work
    // folder, in a mount namespace of its own.
    const char* kernel_file = nullptr;
  };
  const auto kernel_name = [](const std::string& work) {
    write_file(work + "/kernel", {});
  };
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
      {"a link to a device (the numbers of /dev/null) as the ROM",
       "null.smc",
       "p.ips",
       [](const std::string& work) {
         EXPECT_TRUE(make_null_device(work + "/null"));
         fs::create_symlink("null", work + "/null.smc");
       },
       {MSG_ROM_OPEN_FAILED.text}},
      {"a folder as the ROM",
       "folder.smc",
       "p.ips",
       [](const std::string& work) {
         fs::create_directory(work + "/folder.smc");
       },
       {MSG_ROM_IS_FOLDER.text}},
      {"the kernel's pseudo-file of a process's memory priority as the ROM",
       "kernel",
       "p.ips",
       kernel_name,
       {MSG_ROM_OPEN_FAILED.text},
       "/proc/self/oom_score_adj"},
      {"the kernel's pseudo-file of a process's name as the ROM",
       "kernel",
       "p.ips",
       kernel_name,
       {MSG_ROM_OPEN_FAILED.text},
       "/proc/self/comm"},
      {"a link to a pseudo-file as the ROM",
       "score.smc",
       "p.ips",
       [](const std::string& work) {
         write_file(work + "/kernel", {});
         fs::create_symlink("kernel", work + "/score.smc");
       },
       {MSG_ROM_OPEN_FAILED.text},
       "/proc/self/oom_score_adj"},
      {"a pseudo-file of the kernel's objects as the ROM",
       "kernel",
       "p.ips",
       kernel_name,
       {MSG_ROM_OPEN_FAILED.text, MSG_ROM_READ_ONLY.text},
       "/sys/kernel/uevent_seqnum"},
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
    if (c.kernel_file && !fs::exists(c.kernel_file)) {
      std::printf("%s: no %s here; not tried\n", c.name, c.kernel_file);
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
    if (c.kernel_file)
      in_work_folder.kernel_files = {{c.kernel_file, in_work("kernel")}};
    traced_run traced = run_dovrel_traced({"--backup", c.rom, c.patch}, folder_,
                                          nullptr, in_work_folder);
    const program_result& run = traced.run;
    if (run.timed_out) {
      ADD_FAILURE() << "the run hung";
      continue;
    }
    for (const system_call& call : traced.calls)
      EXPECT_FALSE(is_write_call(call) &&
                   (in_kernel_file_system(call.path) ||
                    (c.kernel_file && call.path == in_work("kernel"))))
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

// The run helper's own guard: a run that could reach a file of the
// machine's is not started, whatever the program would do with it.
TEST_F(special_files_test, no_run_starts_with_a_way_out_of_its_folder) {
  struct way_out {
    const char* name;
    std::string rom;
    const char* link_at;  // a link to /dev/null planted there
  };
  const way_out cases[] = {
      {"the machine's /dev/null as the ROM", "/dev/null", nullptr},
      {"a ROM named past the folder", work() + "/../../r.smc", nullptr},
      {"a link to /dev/null as the ROM", rom(), "r.smc"},
      {"a link to /dev/null at the backup's name", rom(), "r.smc.bak"},
  };
  // What the failure check runs may only name statics.
  static std::vector<std::string> args;
  for (const way_out& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(small_rom_case(), false);
    if (c.link_at) {
      fs::remove(in_work(c.link_at));
      fs::create_symlink("/dev/null", in_work(c.link_at));
    }
    const std::vector<std::string> names_before = names_in(work());
    args = {"--backup", c.rom, patch()};
    EXPECT_NONFATAL_FAILURE(run_dovrel(args, own_test_folder()),
                            "a dovrel run not started");
    EXPECT_NONFATAL_FAILURE(run_dovrel_traced(args, own_test_folder()),
                            "a dovrel run not started");
    EXPECT_EQ(names_in(work()), names_before);
    EXPECT_EQ(read_file(rom()), c.link_at && std::string(c.link_at) == "r.smc"
                                    ? bytes()
                                    : small_rom_case().rom);
  }
}

}  // namespace
