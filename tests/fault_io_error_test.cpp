// A failing disk: each call the dovrel program makes on the files of the
// ROM's folder fails in turn (strace -e inject=CALL:error=EIO, and ENOSPC
// for the calls that write or create). Whatever fails, the ROM is the
// original or the finished result: a run that says "Congratulations" left
// the result and the original in the backup; any other run ends in a box
// that gives the system's reason (and says the ROM was not changed when the
// new image failed), and the ROM is the original unless the
// failure came after the new image took its place (and then no box says it
// was not changed). No new file is left behind, an older backup is never
// lost, and the same command run again patches the ROM. A failed read,
// write, sync, rename or close of a written file never ends in
// "Congratulations"; a failed write to the terminal never stops a run.
//
// Then single faults by name: each ends in its own box; a call interrupted
// once (EINTR) is made again; a write that writes nothing ends the run.
#include <cerrno>
#include <cstring>
#include <functional>

#include "command/messages.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

// The cases: a small ROM, then the runs that change the most.
std::vector<patch_case> io_error_cases() {
  std::vector<patch_case> cases{small_rom_case()};
  for (const patch_case& c : header_and_growth_cases()) cases.push_back(c);
  return cases;
}

const std::string SYSTEM_SAID = "(The system said: ";

class io_error_test : public dovrel_run_test {
 protected:
  // The names a run may leave in the work folder, the older backup kept
  // aside by the run or still in place.
  ::testing::AssertionResult only_the_files_of_a_run() const {
    for (const std::string& name : names_in_work())
      if (name != "p.ips" && name != "r.smc" && name != "r.smc.bak" &&
          name != "r.smc.bak.1")
        return ::testing::AssertionFailure() << name << " was left behind";
    return ::testing::AssertionSuccess();
  }

  // Runs the case with the error injected at the call, checks what every
  // such run must leave, then runs the same command again.
  void check_run_with_error(const patch_case& c,
                            const std::vector<system_call>& calls, size_t index,
                            size_t rom_replaced_at, const std::string& error) {
    const system_call& call = calls[index];
    SCOPED_TRACE(error + " at " + call.line);
    lay_out(c);
    const system_call_fault fault{call, "error=" + error};
    const traced_run run = run_dovrel_traced(args_for(c), folder_, &fault);
    ASSERT_TRUE(run.fault_made) << "the error missed the call";
    ASSERT_FALSE(run.run.timed_out);
    ASSERT_EQ(run.run.signal, 0);
    ASSERT_TRUE(run.run.exit_code == 0 || run.run.exit_code == 1)
        << run.run.exit_code;

    const bytes expected = c.expected_rom();
    const bytes rom_after = read_file(rom());
    const bool replaced = rom_after == expected;
    EXPECT_TRUE(replaced || same_bytes(rom_after, c.rom))
        << "neither the original nor the result";
    EXPECT_TRUE(only_the_files_of_a_run());
    EXPECT_TRUE(read_file(backup()) == OLD_BACKUP ||
                read_file(backup() + ".1") == OLD_BACKUP)
        << "the older backup is lost";
    if (file_exists(backup()) && read_file(backup()) != OLD_BACKUP) {
      EXPECT_TRUE(same_bytes(read_file(backup()), c.rom)) << "a partial backup";
    }
    const bool after_the_swap = index > rom_replaced_at;
    if (run.run.exit_code == 0) {
      EXPECT_TRUE(replaced);
      // (Unless the write of that very box was the one that failed.)
      EXPECT_TRUE(run.run.printed(MSG_DONE.text) || writes_output(call))
          << run.run.out;
    } else {
      EXPECT_FALSE(run.run.printed(MSG_DONE.text)) << run.run.out;
      EXPECT_TRUE(run.run.printed(SYSTEM_SAID)) << "no reason given:\n"
                                                << run.run.err;
      EXPECT_TRUE(!replaced || after_the_swap);
      if (call.path == rom() + ".dovrel-new") {
        EXPECT_TRUE(run.run.printed("\nThe ROM was not changed.\n"))
            << run.run.err;
      }
    }
    if (run.run.printed("not changed") || run.run.printed("Nothing was")) {
      EXPECT_TRUE(same_bytes(rom_after, c.rom)) << "said unchanged";
    }
    const bool reads_a_choice =
        is_read_call(call) && (call.path == rom() || call.path == patch());
    if ((changes_a_file(calls, index, work()) || reads_a_choice) &&
        !after_the_swap) {
      EXPECT_EQ(run.run.exit_code, 1) << "the failure was passed over\n"
                                      << run.run.out;
    }
    if (writes_output(call)) {
      EXPECT_EQ(run.run.exit_code, 0) << "the run stopped\n" << run.run.err;
    }

    const program_result again = run_dovrel(args_for(c), folder_);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_TRUE(same_bytes(read_file(rom()), expected));
    EXPECT_TRUE(same_bytes(read_file(backup()), c.rom));
    EXPECT_EQ(read_file(backup() + ".1"), OLD_BACKUP);
    EXPECT_TRUE(only_the_files_of_a_run());
  }
};

// Whether EIO is an error the call can give: not a lock's, nor a change of
// a descriptor's flags or position.
bool can_fail_with_eio(const system_call& call) {
  return call.name != "flock" && call.name != "fcntl" && call.name != "lseek";
}

// Whether ENOSPC is an error the call can give: it writes, or creates.
bool can_run_out_of_space(const system_call& call) {
  if (call.name == "openat" || call.name == "open")
    return call.args.find("O_CREAT") != std::string::npos;
  return is_write_call(call) || is_sync_call(call) ||
         call.name.rfind("rename", 0) == 0 || call.name.rfind("link", 0) == 0;
}

class error_at_each_call_test : public io_error_test,
                                public ::testing::WithParamInterface<size_t> {};

TEST_P(error_at_each_call_test, an_error_at_any_call_loses_nothing) {
  ASSERT_TRUE(strace_is_installed(folder_));
  const patch_case c = io_error_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  std::vector<system_call> calls = calls_on(calls_of_whole_run(c), work());
  ASSERT_FALSE(calls.empty());
  const size_t replaced_at = find_call(calls, 0, [&](const system_call& call) {
    return call.name.rfind("rename", 0) == 0 && call.to == rom();
  });
  ASSERT_LT(replaced_at, calls.size()) << "no new image moved over the ROM";
  // The terminal's writes once, for the small ROM: they are the same calls
  // in every case.
  const bool with_output = GetParam() == 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (!can_fail_with_eio(calls[i])) continue;
    if (writes_output(calls[i]) && !with_output) continue;
    check_run_with_error(c, calls, i, replaced_at, "EIO");
    if (can_run_out_of_space(calls[i]) && !writes_output(calls[i]))
      check_run_with_error(c, calls, i, replaced_at, "ENOSPC");
  }
}

INSTANTIATE_TEST_SUITE_P(cases, error_at_each_call_test,
                         ::testing::Range(size_t{0}, io_error_cases().size()));

// The calls of a whole run that named faults are injected at, found in its
// strace log.
struct run_calls {
  std::vector<system_call> calls;
  std::string rom, patch, backup, folder;

  size_t find(const std::function<bool(const system_call&)>& match) const {
    return find_call(calls, 0, match);
  }
  size_t find_last(const std::function<bool(const system_call&)>& match) const {
    return find_last_call(calls, calls.size(), match);
  }
  std::string new_image() const { return rom + ".dovrel-new"; }
  std::string backup_copy() const { return backup + ".dovrel-new"; }
  static bool opens(const system_call& call) {
    return call.name == "openat" || call.name == "open";
  }
  static bool creates(const system_call& call) {
    return opens(call) && call.args.find("O_CREAT") != std::string::npos;
  }
  size_t patch_open() const {
    return find(
        [&](const system_call& c) { return opens(c) && c.path == patch; });
  }
  // The read that finds the patch's end: it read nothing.
  size_t patch_end_read() const {
    return find_last([&](const system_call& c) {
      return is_read_call(c) && c.path == patch && c.result == "0";
    });
  }
  size_t rom_open() const {
    return find(
        [&](const system_call& c) { return opens(c) && c.path == rom; });
  }
  size_t rom_read_write_open() const {
    return find([&](const system_call& c) {
      return opens(c) && c.path == rom &&
             c.args.find("O_RDWR") != std::string::npos;
    });
  }
  size_t first_rom_read() const {
    return find(
        [&](const system_call& c) { return is_read_call(c) && c.path == rom; });
  }
  size_t rom_lock() const {
    return find([&](const system_call& c) {
      return c.name == "flock" && c.path == rom;
    });
  }
  size_t backup_copy_created() const {
    return find([&](const system_call& c) {
      return creates(c) && c.path == backup_copy();
    });
  }
  size_t backup_copy_write() const {
    return find([&](const system_call& c) {
      return is_write_call(c) && c.path == backup_copy();
    });
  }
  size_t backup_rename() const { return backup_rename_at(calls, backup); }
  size_t new_image_created() const {
    return find([&](const system_call& c) {
      return creates(c) && c.path == new_image();
    });
  }
  size_t new_image_write() const {
    return find([&](const system_call& c) {
      return is_write_call(c) && c.path == new_image();
    });
  }
  size_t new_image_sync() const {
    return find([&](const system_call& c) {
      return is_sync_call(c) && c.path == new_image();
    });
  }
  size_t new_image_close() const {
    const size_t written = find_last([&](const system_call& c) {
      return is_write_call(c) && c.path == new_image();
    });
    if (written == calls.size()) return written;
    return find_call(calls, written, [&](const system_call& c) {
      return c.name == "close" && c.fd == calls[written].fd;
    });
  }
  size_t rom_replaced() const {
    return find([&](const system_call& c) {
      return c.name.rfind("rename", 0) == 0 && c.path == new_image() &&
             c.to == rom;
    });
  }
  size_t folder_sync_after_swap() const {
    const size_t swap = rom_replaced();
    if (swap == calls.size()) return swap;
    return find_call(calls, swap, [&](const system_call& c) {
      return is_sync_call(c) && c.path == folder;
    });
  }
};

// A box's text with the system's reason for error after it.
std::string with_reason(const std::string& text, int error) {
  return text + "\n" + SYSTEM_SAID + std::strerror(error) + ".)";
}

TEST_F(io_error_test, each_named_failure_ends_in_its_box) {
  ASSERT_TRUE(strace_is_installed(folder_));
  struct named_fault {
    const char* name;
    size_t (run_calls::*call)() const;
    int error;
    std::string last_box;  // the whole text of the box that ends the run
                           // (of its end, for a run that patched)
    bool backup_made;      // the backup holds the original afterwards
    bool patched = false;  // the run ends in the done box, exit status 0
  };
  const named_fault faults[] = {
      {"the read that finds the patch's end", &run_calls::patch_end_read, EIO,
       with_reason(MSG_PATCH_OPEN_FAILED.text, EIO), false},
      {"the first read of the ROM", &run_calls::first_rom_read, EIO,
       with_reason(MSG_ROM_OPEN_FAILED.text, EIO), false},
      {"the creation of the backup's copy", &run_calls::backup_copy_created,
       ENOSPC, with_reason(MSG_BACKUP_FAILED.text, ENOSPC), false},
      {"a write of the backup's copy", &run_calls::backup_copy_write, EIO,
       with_reason(MSG_BACKUP_FAILED.text, EIO), false},
      {"the rename of the copy onto the backup", &run_calls::backup_rename, EIO,
       with_reason(MSG_BACKUP_FAILED.text, EIO), false},
      {"the creation of the new image, the folder read-only",
       &run_calls::new_image_created, EACCES,
       with_reason(MSG_FOLDER_NOT_WRITABLE.text, EACCES), true},
      {"the creation of the new image, the name too long",
       &run_calls::new_image_created, ENAMETOOLONG,
       with_reason(MSG_NAME_TOO_LONG.text, ENAMETOOLONG), true},
      {"the creation of the new image, no descriptors left",
       &run_calls::new_image_created, EMFILE,
       with_reason(MSG_ROM_WRITE_FAILED.text, EMFILE), true},
      {"a write of the new image, the disk full", &run_calls::new_image_write,
       ENOSPC, with_reason(MSG_ROM_WRITE_FAILED.text, ENOSPC), true},
      {"the sync of the new image", &run_calls::new_image_sync, EIO,
       with_reason(MSG_ROM_WRITE_FAILED.text, EIO), true},
      {"the close of the new image", &run_calls::new_image_close, EIO,
       with_reason(MSG_ROM_WRITE_FAILED.text, EIO), true},
      {"the move of the new image over the ROM", &run_calls::rom_replaced,
       EBUSY, with_reason(MSG_ROM_MOVE_FAILED.text, EBUSY), true},
      // The ROM is the result already: a success that says what the system
      // could not confirm.
      {"the sync of the folder after the swap",
       &run_calls::folder_sync_after_swap, EIO,
       with_reason(SWAP_UNCONFIRMED_LINE, EIO), true, true},
  };
  const patch_case c = small_rom_case();
  const run_calls calls{calls_of_whole_run(c), rom(), patch(), backup(),
                        work()};
  ASSERT_FALSE(calls.calls.empty());
  for (const named_fault& f : faults) {
    SCOPED_TRACE(f.name);
    const size_t at = (calls.*f.call)();
    ASSERT_LT(at, calls.calls.size()) << "the run made no such call";
    const system_call& call = calls.calls[at];
    SCOPED_TRACE(call.line);
    lay_out(c);
    const system_call_fault fault{
        call, std::string("error=") + strerrorname_np(f.error)};
    const traced_run run = run_dovrel_traced(args_for(c), folder_, &fault);
    ASSERT_TRUE(run.fault_made) << "the error missed the call";
    EXPECT_EQ(run.run.exit_code, f.patched ? 0 : 1);
    EXPECT_TRUE(run.run.printed(f.last_box + "\n"))
        << "printed:\n"
        << run.run.out << run.run.err;
    EXPECT_EQ(run.run.printed(MSG_DONE.text), f.patched);
    EXPECT_TRUE(
        same_bytes(read_file(rom()), f.patched ? c.expected_rom() : c.rom));
    if (f.backup_made) {
      EXPECT_TRUE(same_bytes(read_file(backup()), c.rom));
    } else {
      // A backup that failed, even after the earlier one was kept aside,
      // leaves the earlier one at its own name.
      EXPECT_EQ(read_file(backup()), OLD_BACKUP);
      EXPECT_FALSE(file_exists(backup() + ".1"));
    }
    EXPECT_TRUE(only_the_files_of_a_run());
  }
}

// Calls that may be cut short by a signal: each is made again, and the run
// ends as a whole run does. A lock the file system can't give (ENOLCK, as
// on some network file systems) is done without.
TEST_F(io_error_test, an_interrupted_call_is_made_again) {
  ASSERT_TRUE(strace_is_installed(folder_));
  struct interrupted_call {
    const char* name;
    size_t (run_calls::*call)() const;
    const char* error;
  };
  const interrupted_call interruptions[] = {
      {"the open of the patch", &run_calls::patch_open, "EINTR"},
      {"the open of the ROM for the run's lock", &run_calls::rom_open, "EINTR"},
      {"the open of the ROM to read it", &run_calls::rom_read_write_open,
       "EINTR"},
      {"the first read of the ROM", &run_calls::first_rom_read, "EINTR"},
      {"the creation of the new image", &run_calls::new_image_created, "EINTR"},
      {"the first write of the new image", &run_calls::new_image_write,
       "EINTR"},
      {"the sync of the new image", &run_calls::new_image_sync, "EINTR"},
      {"the lock of the ROM", &run_calls::rom_lock, "ENOLCK"},
  };
  const patch_case c = growth_to_4mib_case();
  const run_calls calls{calls_of_whole_run(c), rom(), patch(), backup(),
                        work()};
  ASSERT_FALSE(calls.calls.empty());
  for (const interrupted_call& i : interruptions) {
    SCOPED_TRACE(i.name);
    const size_t at = (calls.*i.call)();
    ASSERT_LT(at, calls.calls.size()) << "the run made no such call";
    SCOPED_TRACE(calls.calls[at].line);
    lay_out(c);
    const system_call_fault fault{calls.calls[at],
                                  std::string("error=") + i.error};
    const traced_run run = run_dovrel_traced(args_for(c), folder_, &fault);
    ASSERT_TRUE(run.fault_made) << "the error missed the call";
    EXPECT_EQ(run.run.exit_code, 0) << run.run.out << run.run.err;
    EXPECT_TRUE(same_bytes(read_file(rom()), c.expected_rom()));
    EXPECT_TRUE(same_bytes(read_file(backup()), c.rom));
    EXPECT_TRUE(only_the_files_of_a_run());
  }
}

// A disk that takes no byte at all, each write returning 0 (strace
// inject=write:retval=0): the run must give up with the write's box, not
// try again for ever.
TEST_F(io_error_test, a_write_that_writes_nothing_ends_the_run) {
  ASSERT_TRUE(strace_is_installed(folder_));
  const patch_case c = small_rom_case();
  const run_calls calls{calls_of_whole_run(c), rom(), patch(), backup(),
                        work()};
  const size_t at = calls.new_image_write();
  ASSERT_LT(at, calls.calls.size()) << "the run wrote no new image";
  lay_out(c);
  const system_call_fault fault{calls.calls[at], "retval=0", true};
  program_setup setup;
  setup.time_limit_ms = 10000;
  const traced_run run = run_dovrel_traced(args_for(c), folder_, &fault, setup);
  ASSERT_TRUE(run.fault_made) << "the write was not made to write nothing";
  EXPECT_FALSE(run.run.timed_out) << "the run kept writing nothing";
  EXPECT_EQ(run.run.exit_code, 1);
  EXPECT_TRUE(run.run.printed(MSG_ROM_WRITE_FAILED.text)) << run.run.err;
  EXPECT_TRUE(same_bytes(read_file(rom()), c.rom));
  EXPECT_TRUE(only_the_files_of_a_run());
}

}  // namespace
