// The swap's own files: the new image's file beside the ROM and the backup's
// temporary copy. Each run clears what killed runs of the same ROM left,
// and nothing else; a file system without locks still gets its ROM patched;
// the new file is made where the ROM itself is, whatever folder the run
// starts in; another program's change while a call of the swap is held up
// is seen.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "command/messages.h"
#include "engine/rom_file.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

class swap_test : public dovrel_run_test {};

TEST_F(swap_test, leftovers_of_killed_runs_go_and_nothing_else_does) {
  struct leftover_case {
    const char* name;
    std::vector<const char*> planted;  // regular files, none held
    std::vector<const char*> removed;  // of those, the ones the run removes
    bool held = false;  // the first planted name is held by a live process
    // The run's patch, under this name in place of p.ips.
    const char* patch_name = nullptr;
    // The first planted name is made a second name of this file (r.smc.bak
    // holds the ROM's bytes, as a finished backup does).
    const char* linked_to = nullptr;
  };
  // clang-format off
  const leftover_case cases[] = {
      {"the new image's file", {"r.smc.dovrel-new"}, {"r.smc.dovrel-new"}},
      {"new image files under the first names",
       {"r.smc.dovrel-new", "r.smc.dovrel-new.1", "r.smc.dovrel-new.2"},
       {"r.smc.dovrel-new", "r.smc.dovrel-new.1", "r.smc.dovrel-new.2"}},
      {"the backup's temporary copies",
       {"r.smc.bak.dovrel-new", "r.smc.bak.dovrel-new.1"},
       {"r.smc.bak.dovrel-new", "r.smc.bak.dovrel-new.1"}},
      {"names that are not of this run's making",
       {"r.smc.dovrel-newer", "r.smc.dovrel-new.x", "r.smc.dovrel-new.100",
        "other.smc.dovrel-new", "r.smc.bak.1.dovrel-new", "r.smc.tmp",
        "r.smc.dovrel-new1", "r.smc.bak.dovrel-new2"},
       {}},
      {"a new file held by a live run", {"r.smc.dovrel-new"}, {}, true},
      {"a backup copy held by a live run",
       {"r.smc.bak.dovrel-new", "r.smc.bak.dovrel-new.1"},
       {"r.smc.bak.dovrel-new.1"}, true},
      // A move by link and unlink, cut short: the copy's name is a second
      // name of the backup.
      {"a second name of the backup", {"r.smc.bak.dovrel-new"},
       {"r.smc.bak.dovrel-new"}, false, nullptr, "r.smc.bak"},
      {"a second name of another file", {"r.smc.bak.dovrel-new"}, {}, false,
       nullptr, "other.smc"},
      {"a patch named as the new image's file", {}, {}, false,
       "r.smc.dovrel-new"},
      {"a patch named as a backup's copy", {}, {}, false,
       "r.smc.bak.dovrel-new.3"},
  };
  // clang-format on
  const patch_case files = small_rom_case();
  for (const leftover_case& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(files, false);
    std::set<std::string> expected{"p.ips", "r.smc", "r.smc.bak"};
    std::vector<std::string> args = with_backup();
    if (c.patch_name) {
      fs::rename(patch(), in_work(c.patch_name));
      expected = {c.patch_name, "r.smc", "r.smc.bak"};
      args.back() = in_work(c.patch_name);
    }
    for (const char* name : c.planted)
      write_file(in_work(name), fixture_bytes(0x300, 9));
    if (c.linked_to) {
      write_file(in_work(c.linked_to), c.linked_to == std::string("r.smc.bak")
                                           ? files.rom
                                           : fixture_bytes(0x300, 9));
      expected.insert(c.linked_to);
      fs::remove(in_work(c.planted[0]));
      ASSERT_EQ(
          link(in_work(c.linked_to).c_str(), in_work(c.planted[0]).c_str()), 0);
    }
    int holder = -1;
    if (c.held) {
      holder = open(in_work(c.planted[0]).c_str(), O_RDWR);
      ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    }

    program_result run = run_dovrel(args, folder_, work());
    if (holder >= 0) close(holder);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(same_bytes(read_file(rom()), files.expected_rom()));
    EXPECT_EQ(read_file(backup()), files.rom);
    if (c.patch_name) {
      EXPECT_EQ(read_file(in_work(c.patch_name)), files.patch())
          << "the run's patch was cleared away";
    }
    for (const char* name : c.planted) expected.insert(name);
    for (const char* name : c.removed) expected.erase(name);
    const std::vector<std::string> names = names_in(work());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    for (const std::string& name : names)
      if (expected.count(name) && name.find("dovrel") != std::string::npos &&
          !(c.patch_name && name == c.patch_name)) {
        EXPECT_EQ(read_file(in_work(name)), fixture_bytes(0x300, 9))
            << name << " was written";
      }
  }
}

TEST_F(swap_test, the_new_file_of_a_killed_run_is_cleared_by_the_next_run) {
  ASSERT_TRUE(strace_is_installed(folder_));
  const patch_case files = small_rom_case();
  const std::vector<system_call> whole = calls_of_whole_run(files);
  // The first write to each new file the run makes: the backup's copy, the
  // new image.
  std::vector<system_call> first_writes;
  std::set<std::string> written;
  for (const system_call& call : whole)
    if (is_write_call(call) &&
        call.path.find(".dovrel-new") != std::string::npos &&
        written.insert(call.path).second)
      first_writes.push_back(call);
  ASSERT_EQ(first_writes.size(), 2u) << "the run makes fewer new files";
  for (const system_call& at : first_writes) {
    SCOPED_TRACE("killed at " + at.line);
    lay_out(files, false);
    system_call_fault kill{at, "signal=KILL"};
    traced_run killed = run_dovrel_traced(with_backup(), folder_, &kill);
    ASSERT_TRUE(killed.fault_made);
    EXPECT_EQ(read_file(rom()), files.rom);
    ASSERT_TRUE(file_exists(at.path)) << "the killed run left nothing";

    program_result rerun = run_dovrel(with_backup(), folder_);
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
    EXPECT_TRUE(same_bytes(read_file(rom()), files.expected_rom()));
    EXPECT_EQ(read_file(backup()), files.rom);
    EXPECT_EQ(names_in(work()),
              (std::vector<std::string>{"p.ips", "r.smc", "r.smc.bak"}));
  }
}

TEST_F(swap_test, a_file_system_without_locks_gets_its_rom_patched) {
  ASSERT_TRUE(strace_is_installed(folder_));
  const patch_case files = small_rom_case();
  const std::vector<system_call> whole = calls_of_whole_run(files);
  // Every file the run locks: the ROM, the new image's file, the backup's
  // copy.
  std::set<std::string> locked;
  for (const system_call& call : whole)
    if (call.name == "flock") locked.insert(call.path);
  ASSERT_GE(locked.size(), 3u) << "the run locks fewer files than it makes";
  for (const std::string& file : locked) {
    SCOPED_TRACE("no lock on " + file);
    lay_out(files);
    system_call_fault no_locks;
    no_locks.at.name = "flock";
    no_locks.at.nth = 1;
    no_locks.at.path = file;
    no_locks.action = "error=ENOLCK";
    no_locks.from_then_on = true;
    traced_run run = run_dovrel_traced(with_backup(), folder_, &no_locks);
    EXPECT_TRUE(run.fault_made);
    EXPECT_EQ(run.run.exit_code, 0) << run.run.out << run.run.err;
    EXPECT_FALSE(run.run.printed(MSG_ROM_BUSY.text));
    EXPECT_TRUE(same_bytes(read_file(rom()), files.expected_rom()));
    EXPECT_EQ(read_file(backup()), files.rom);
    EXPECT_EQ(read_file(backup() + ".1"), OLD_BACKUP);
    EXPECT_EQ(names_in(work()),
              (std::vector<std::string>{"p.ips", "r.smc", "r.smc.bak",
                                        "r.smc.bak.1"}));
  }
}

// The folder a created file's name puts it in, spelled from the root.
std::string folder_of_name(const std::string& name, const std::string& cwd) {
  fs::path path(name);
  if (path.is_relative()) path = fs::path(cwd) / path;
  return fs::canonical(path.parent_path()).string();
}

TEST_F(swap_test, the_new_file_is_made_in_the_roms_own_folder) {
  ASSERT_TRUE(strace_is_installed(folder_));
  const patch_case files = small_rom_case();
  const std::string elsewhere = folder_ + "/elsewhere";
  const struct {
    const char* name;
    const char* rom;  // as the run, started in the work folder, names it
    bool link;        // through a link in the work folder
  } cases[] = {
      {"a ROM in another folder", "../elsewhere/r.smc", false},
      {"a link to a ROM in another folder", "link.smc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(files, false);
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    fs::rename(rom(), elsewhere + "/r.smc");
    if (c.link) fs::create_symlink(elsewhere + "/r.smc", in_work("link.smc"));
    const std::vector<std::string> names_before = names_in(work());

    program_setup in_work_folder;
    in_work_folder.cwd = work();
    traced_run run = run_dovrel_traced({"--no-backup", c.rom, "p.ips"}, folder_,
                                       nullptr, in_work_folder);
    EXPECT_EQ(run.run.exit_code, 0) << run.run.out << run.run.err;
    EXPECT_TRUE(
        same_bytes(read_file(elsewhere + "/r.smc"), files.expected_rom()));
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"r.smc"});
    EXPECT_EQ(names_in(work()), names_before);
    if (c.link) {
      EXPECT_EQ(fs::read_symlink(in_work("link.smc")), elsewhere + "/r.smc");
    }
    // The image's file was created, and the folder synced after the move,
    // where the ROM is.
    size_t created = find_call(run.calls, 0, [](const system_call& call) {
      return call.name == "openat" &&
             call.args.find("O_EXCL") != std::string::npos &&
             call.path.find(".dovrel-new") != std::string::npos;
    });
    ASSERT_LT(created, run.calls.size()) << "no new file was created";
    EXPECT_EQ(folder_of_name(run.calls[created].path, work()),
              fs::canonical(elsewhere).string());
    const size_t moved =
        find_call(run.calls, created, [](const system_call& call) {
          return call.name.rfind("rename", 0) == 0;
        });
    ASSERT_LT(moved, run.calls.size()) << "the new file was not moved";
    EXPECT_EQ(folder_of_name(run.calls[moved].to, work()),
              fs::canonical(elsewhere).string());
    const size_t folder_synced =
        find_call(run.calls, moved, [&](const system_call& call) {
          return is_sync_call(call) && call.path == fs::canonical(elsewhere);
        });
    EXPECT_LT(folder_synced, run.calls.size()) << "the ROM's folder not synced";
  }
}

// Another program acts while a call of the run is held up (strace delays
// it): the last moments before the swap, and before the earlier backup
// takes its numbered name. The run sees what it did, and nothing of the
// other program's is lost.
TEST_F(swap_test, another_programs_act_while_a_call_is_held_is_seen) {
  ASSERT_TRUE(strace_is_installed(folder_));
  const patch_case files = small_rom_case();
  const bytes other_rom = fixture_bytes(files.rom.size(), 12);
  const bytes planted = fixture_bytes(0x40, 13);
  struct meanwhile_case {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const system_call&)> held;
    // True once the run is held at that call (or about to be).
    std::function<bool()> reached;
    std::function<void()> act;
    int exit_code;
    std::function<void()> check;
  };
  const std::string new_image = rom() + NEW_FILE_SUFFIX;
  const std::string copy = backup() + NEW_FILE_SUFFIX;
  const meanwhile_case cases[] = {
      {"the ROM rewritten while the new image is synced",
       {"--no-backup", rom(), patch()},
       [&](const system_call& c) {
         return is_sync_call(c) && c.path == new_image;
       },
       [&] {
         return file_exists(new_image) &&
                read_file(new_image).size() == files.expected_rom().size();
       },
       [&] { write_file(rom(), other_rom); },
       1,
       [&] {
         EXPECT_EQ(read_file(rom()), other_rom) << "the change was lost";
         EXPECT_FALSE(file_exists(new_image));
       }},
      {"a numbered name taken after it was found free",
       {"--backup", rom(), patch()},
       [&](const system_call& c) {
         return c.name.rfind("rename", 0) == 0 && c.path == backup() &&
                c.to == backup() + ".1";
       },
       [&] {
         if (!file_exists(copy) || read_file(copy).size() != files.rom.size())
           return false;
         // Past the look at the name, into the held rename.
         std::this_thread::sleep_for(std::chrono::milliseconds(500));
         return true;
       },
       [&] { write_file(backup() + ".1", planted); },
       0,
       [&] {
         EXPECT_EQ(read_file(backup() + ".1"), planted) << "moved over";
         EXPECT_EQ(read_file(backup() + ".2"), OLD_BACKUP);
         EXPECT_EQ(read_file(backup()), files.rom);
         EXPECT_TRUE(same_bytes(read_file(rom()), files.expected_rom()));
       }},
  };
  const std::vector<system_call> whole = calls_of_whole_run(files);
  ASSERT_FALSE(whole.empty());
  for (const meanwhile_case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t at = find_call(whole, 0, c.held);
    ASSERT_LT(at, whole.size()) << "the run made no such call";
    lay_out(files);
    const system_call_fault hold{whole[at], "delay_enter=2000000"};
    traced_run run;
    std::thread dovrel_run(
        [&] { run = run_dovrel_traced(c.args, folder_, &hold); });
    bool acted = false;
    for (int wait = 0; wait < 1000 && !acted; ++wait) {
      if (c.reached()) {
        c.act();
        acted = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    dovrel_run.join();
    ASSERT_TRUE(acted) << "the run never reached the held call";
    EXPECT_EQ(run.run.exit_code, c.exit_code) << run.run.out << run.run.err;
    c.check();
  }
}

}  // namespace
