// Files that are not regular files at the ROM's, the patch's, the backup's
// or the temporary copy's name: FIFOs, which block whoever opens them for
// as long as nobody is at the other end, and devices. Each run must end, on
// its own and soon, in a refusal that changes nothing; a FIFO at the
// temporary name is passed over like any other taken name.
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

TEST_F(special_files_test, no_run_waits_on_a_special_file) {
  struct special_case {
    const char* name;
    const char* rom;
    const char* patch;
    void (*make)(const std::string& work);
    // The boxes that may end the run; empty for a run that must patch.
    std::vector<const char*> refusals;
  };
  const special_case cases[] = {
      {"a FIFO as the ROM",
       "fifo",
       "p.ips",
       [](const std::string& work) { make_fifo(work + "/fifo"); },
       {MSG_SIZE_FAILED.text, MSG_ROM_OPEN_FAILED.text}},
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
       {MSG_SIZE_FAILED.text, MSG_ROM_OPEN_FAILED.text}},
      {"a folder as the ROM",
       "folder.smc",
       "p.ips",
       [](const std::string& work) {
         fs::create_directory(work + "/folder.smc");
       },
       {MSG_SIZE_FAILED.text, MSG_ROM_OPEN_FAILED.text}},
      {"a FIFO at the temporary copy's name",
       "r.smc",
       "p.ips",
       [](const std::string& work) { make_fifo(work + "/r.smc.bak.tmp"); },
       {}},
  };
  const patch_case patch = small_rom_case();
  const std::string work = dovrel_run_test::work();
  for (const special_case& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(patch, false);
    c.make(work);
    const std::vector<std::string> names_before = names_in(work);
    std::map<std::string, fs::file_type> types_before;
    for (const std::string& name : names_before)
      types_before[name] = fs::symlink_status(in_work(name)).type();

    program_result run =
        run_dovrel({"--backup", c.rom, c.patch}, folder_, work);
    if (run.timed_out) {
      ADD_FAILURE() << "the run hung";
      continue;
    }
    if (c.refusals.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
      EXPECT_EQ(read_file(rom()), patch.expected_rom());
      EXPECT_EQ(read_file(backup()), patch.rom);
      std::vector<std::string> names_after = names_before;
      names_after.push_back("r.smc.bak");
      std::sort(names_after.begin(), names_after.end());
      EXPECT_EQ(names_in(work), names_after);
      continue;
    }
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    bool refused = false;
    for (const char* box : c.refusals) refused = refused || run.printed(box);
    EXPECT_TRUE(refused) << run.out << run.err;
    EXPECT_EQ(read_file(rom()), patch.rom);
    EXPECT_EQ(names_in(work), names_before) << "a file was made or removed";
    for (const std::string& name : names_before)
      EXPECT_EQ(fs::symlink_status(in_work(name)).type(), types_before[name])
          << name << " was replaced";
  }
}

}  // namespace
