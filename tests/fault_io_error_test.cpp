// A failing disk: each call the dovrel program makes on the ROM's folder
// fails in turn (strace -e inject=CALL:error=EIO, and ENOSPC for the
// calls that write). Whatever fails, nothing is lost: a run that says
// "Congratulations" left the ROM a whole run makes and the backup the
// original; any other run left the original in the ROM or in the backup
// (in the ROM, when it says it restored it), and no temporary copy beside
// them. A failed write, sync, rename or close of a written file never ends
// in "Congratulations"; a failed write to the terminal never stops a run.
#include <functional>

#include "command/messages.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

class io_error_test : public dovrel_run_test {
 protected:
  // Runs the case with the error injected at the call, then checks what
  // every such run must leave.
  void check_run_with_error(const patch_case& c,
                            const std::vector<system_call>& calls, size_t index,
                            const std::string& error) {
    const system_call& call = calls[index];
    SCOPED_TRACE(error + " at " + call.line);
    lay_out(c);
    const system_call_fault fault{call, "error=" + error};
    traced_run run = run_dovrel_traced(with_backup(), folder_, &fault);
    ASSERT_TRUE(run.fault_made) << "the error missed the call";
    ASSERT_FALSE(run.run.timed_out);
    ASSERT_EQ(run.run.signal, 0);
    ASSERT_TRUE(run.run.exit_code == 0 || run.run.exit_code == 1)
        << run.run.exit_code;

    const bytes rom_after = read_file(rom());
    const bytes backup_after = read_file(backup());
    EXPECT_TRUE(backup_after == OLD_BACKUP || backup_after == c.rom)
        << "a partial backup";
    if (run.run.exit_code == 0) {
      EXPECT_TRUE(same_bytes(rom_after, c.expected_rom()));
      EXPECT_TRUE(same_bytes(backup_after, c.rom));
    } else {
      EXPECT_TRUE(rom_after == c.rom || backup_after == c.rom)
          << "neither the ROM nor the backup holds the original";
    }
    if (run.run.printed(RESTORED_NOTE)) {
      EXPECT_TRUE(same_bytes(rom_after, c.rom)) << "said restored";
    }
    EXPECT_EQ(names_in(work()),
              (std::vector<std::string>{"p.ips", "r.smc", "r.smc.bak"}));

    if (changes_a_file(calls, index, work())) {
      EXPECT_EQ(run.run.exit_code, 1) << "the failure was passed over\n"
                                      << run.run.out;
    }
    if (writes_output(call)) {
      EXPECT_EQ(run.run.exit_code, 0) << "the run stopped\n" << run.run.err;
      EXPECT_TRUE(same_bytes(rom_after, c.expected_rom()));
    }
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
  return call.name == "write" || call.name == "pwrite64" ||
         call.name == "ftruncate" || call.name == "fallocate" ||
         call.name == "fsync" || call.name == "fdatasync";
}

TEST_F(io_error_test, an_error_at_any_call_loses_nothing) {
  ASSERT_TRUE(strace_is_installed(folder_));
  for (const patch_case& c : {small_rom_case(), growth_to_6mib_case()}) {
    SCOPED_TRACE(c.name);
    const std::vector<system_call> calls =
        calls_to_fail(calls_of_whole_run(c), c, backup());
    ASSERT_FALSE(calls.empty());
    for (size_t i = 0; i < calls.size(); ++i) {
      if (!can_fail_with_eio(calls[i])) continue;
      check_run_with_error(c, calls, i, "EIO");
      if (can_run_out_of_space(calls[i]))
        check_run_with_error(c, calls, i, "ENOSPC");
    }
  }
}

// The calls of a whole run that named faults are injected at, found in its
// strace log.
struct run_calls {
  std::vector<system_call> calls;
  std::string rom, backup, folder;

  size_t find(size_t from,
              const std::function<bool(const system_call&)>& match) const {
    return find_call(calls, from, match);
  }
  size_t find_last(const std::function<bool(const system_call&)>& match,
                   size_t before) const {
    return find_last_call(calls, before, match);
  }
  bool on_rom(const system_call& call) const { return call.path == rom; }
  static bool is_read(const system_call& call) {
    return call.name == "pread64" || call.name == "read";
  }
  size_t temporary_created() const {
    return find(0, [](const system_call& call) {
      return call.name == "openat" &&
             call.args.find("O_EXCL") != std::string::npos;
    });
  }
  size_t copy_read() const {
    return find(temporary_created(), [&](const system_call& call) {
      return on_rom(call) && is_read(call);
    });
  }
  size_t copy_sync() const {
    const size_t created = temporary_created();
    if (created == calls.size()) return created;
    const std::string temporary = calls[created].path;
    return find(created, [&](const system_call& call) {
      return call.name == "fsync" && call.path == temporary;
    });
  }
  size_t backup_rename() const { return backup_rename_at(calls, backup); }
  size_t folder_sync() const {
    return find(backup_rename(), [&](const system_call& call) {
      return call.name == "fsync" && call.path == folder;
    });
  }
  size_t last_rom_write() const {
    return find_last(
        [&](const system_call& call) {
          return on_rom(call) && is_write_call(call);
        },
        calls.size());
  }
  size_t first_rom_write() const {
    return find(0, [&](const system_call& call) {
      return on_rom(call) && is_write_call(call);
    });
  }
  size_t last_rom_sync() const {
    return find_last(
        [&](const system_call& call) {
          return on_rom(call) && call.name == "fsync";
        },
        calls.size());
  }
  size_t rom_close_after_write() const {
    const size_t written = last_rom_write();
    if (written == calls.size()) return written;
    return find(written, [&](const system_call& call) {
      return call.name == "close" && call.fd == calls[written].fd;
    });
  }
  // The growth's read of the block it mirrors (0x8000 bytes from file
  // offset 0x8200), and its last sync.
  size_t mirror_read() const {
    return find(backup_rename(), [&](const system_call& call) {
      return on_rom(call) && is_read(call) &&
             call.args.find(", 32768, 33280") != std::string::npos;
    });
  }
  size_t growth_sync() const {
    return find_last(
        [&](const system_call& call) {
          return on_rom(call) && call.name == "fsync";
        },
        box_printed_at(calls, MSG_GROWN_6MIB.text));
  }
};

// What a file holds after the run.
enum class holds { original, old_backup, either };

TEST_F(io_error_test, each_named_failure_ends_in_its_box) {
  ASSERT_TRUE(strace_is_installed(folder_));
  const std::string write_failed = MSG_ROM_WRITE_FAILED.text;
  const std::string expand_failed = MSG_EXPAND_FAILED.text;
  struct named_fault {
    const char* name;
    bool grows;  // the 6 MiB growth case, else the small ROM
    size_t (run_calls::*call)() const;
    const char* error;
    bool from_then_on;     // every later call of that name fails too
    std::string last_box;  // the whole text of the box that ends the run
    holds rom;
    holds backup;
  };
  const std::string backup_failed = MSG_BACKUP_FAILED.text;
  const named_fault faults[] = {
      {"a read of the ROM while copying it to the backup", false,
       &run_calls::copy_read, "EIO", false, backup_failed, holds::original,
       holds::old_backup},
      {"the sync of the copy", false, &run_calls::copy_sync, "EIO", false,
       backup_failed, holds::original, holds::old_backup},
      {"the rename of the copy onto the backup", false,
       &run_calls::backup_rename, "EIO", false, backup_failed, holds::original,
       holds::old_backup},
      {"the sync of the folder after the rename", false,
       &run_calls::folder_sync, "EIO", false, backup_failed, holds::original,
       holds::either},
      {"a write of the write pass", false, &run_calls::last_rom_write, "EIO",
       false, write_failed + RESTORED_NOTE, holds::original, holds::original},
      {"the sync of the ROM after the write pass", false,
       &run_calls::last_rom_sync, "EIO", false, write_failed + RESTORED_NOTE,
       holds::original, holds::original},
      {"the close of the ROM after the write pass", false,
       &run_calls::rom_close_after_write, "EIO", false,
       write_failed + RESTORED_NOTE, holds::original, holds::original},
      {"the write pass and the restore after it", false,
       &run_calls::last_rom_write, "EIO", true,
       write_failed + RESTORE_FAILED_NOTE, holds::either, holds::original},
      {"the first write of the growth (a full disk)", true,
       &run_calls::first_rom_write, "ENOSPC", false,
       expand_failed + RESTORED_NOTE, holds::original, holds::original},
      {"the growth's read of the block it mirrors", true,
       &run_calls::mirror_read, "EIO", false, expand_failed + RESTORED_NOTE,
       holds::original, holds::original},
      {"the sync of the grown ROM", true, &run_calls::growth_sync, "EIO", false,
       expand_failed + RESTORED_NOTE, holds::original, holds::original},
  };
  for (bool grows : {false, true}) {
    const patch_case c = grows ? growth_to_6mib_case() : small_rom_case();
    const run_calls calls{calls_of_whole_run(c), rom(), backup(), work()};
    ASSERT_FALSE(calls.calls.empty());
    for (const named_fault& f : faults) {
      if (f.grows != grows) continue;
      SCOPED_TRACE(f.name);
      const size_t at = (calls.*f.call)();
      ASSERT_LT(at, calls.calls.size()) << "the run made no such call";
      const system_call& call = calls.calls[at];
      SCOPED_TRACE(call.line);
      lay_out(c);
      const system_call_fault fault{call, std::string("error=") + f.error,
                                    f.from_then_on};
      traced_run run = run_dovrel_traced(with_backup(), folder_, &fault);
      ASSERT_TRUE(run.fault_made) << "the error missed the call";
      EXPECT_EQ(run.run.exit_code, 1);
      EXPECT_TRUE(run.run.printed(f.last_box)) << "printed:\n"
                                               << run.run.out << run.run.err;
      EXPECT_FALSE(run.run.printed(MSG_DONE.text));
      if (f.rom == holds::original) {
        EXPECT_TRUE(same_bytes(read_file(rom()), c.rom));
      }
      if (f.backup == holds::original) {
        EXPECT_TRUE(same_bytes(read_file(backup()), c.rom));
      }
      if (f.backup == holds::old_backup) {
        EXPECT_EQ(read_file(backup()), OLD_BACKUP);
      }
    }
  }
}

}  // namespace
