// Runs the dovrel program as a user would, on files in a test's folder, and
// under strace when a test needs a system call to fail or the process to be
// killed at a given call; reads back which calls the run made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_files.h"

// How a program run ended. A run that outlives its time limit is killed.
struct program_result {
  int exit_code = -1;  // when it exited
  int signal = 0;      // the signal that ended it, 0 when it exited
  bool timed_out = false;
  std::string out, err;

  // Whether text stands anywhere in what the run printed.
  bool printed(const std::string& text) const;
};

// Runs argv[0] (a path, or a name looked up in PATH) with stdin from
// /dev/null and its output in files in scratch, in the folder cwd when
// given, with the environment's variables set as in environment ("NAME=value"
// each).
program_result run_program(const std::vector<std::string>& argv,
                           const std::string& scratch,
                           const std::string& cwd = "",
                           const std::vector<std::string>& environment = {});

// Runs the dovrel program built beside the tests.
program_result run_dovrel(const std::vector<std::string>& args,
                          const std::string& scratch,
                          const std::string& cwd = "");

// One system call of a traced run, as strace logged it.
struct system_call {
  std::string name;  // "pwrite64"
  int nth = 0;       // 1 for the run's first call of that name on its file
  int fd = -1;       // the descriptor it works on, or the one openat gave
  std::string path;  // the descriptor's file, or the call's path argument
  std::string to;    // a rename's new name
  std::string args;  // everything between the parentheses
  std::string line;  // the whole line
};

struct traced_run {
  program_result run;  // strace ends as the program did
  std::vector<system_call> calls;
  // Whether strace made the fault at the call it was given (the log shows
  // an error it injected, or a kill at that call).
  bool fault_made = false;
};

// The calls the traced runs log and can make fail: every call by which the
// program opens, reads, writes, syncs, renames, closes, locks or looks at a
// file.
extern const char* const TRACED_CALLS;

// What strace does at a call: "error=EIO", "signal=KILL", ...
struct system_call_fault {
  system_call at;  // a call of a whole run of the same case, from its log
  std::string action;
  bool from_then_on = false;  // also at every later such call on that file
};

// Runs dovrel under strace, with the fault when given. Only the calls on
// the fault's file are counted to find the call, so the C library's and a
// sanitizer's own calls can't shift it (strace -P FILE -e inject=NAME:
// ACTION:when=N).
traced_run run_dovrel_traced(const std::vector<std::string>& args,
                             const std::string& scratch,
                             const system_call_fault* fault = nullptr);

// Fails the test, saying why, when strace is missing.
::testing::AssertionResult strace_is_installed(const std::string& scratch);

// A ROM and a patch as a test builds them, and the ROM a whole run must
// leave, from the rules written out here: growth to the target length with
// the filler (0x02 at the last byte of every 256-byte page of ROM data up to
// 4 MiB, else 0x00), the 6 MiB layout's header bytes and mirror, then the
// records in order.
struct patch_case {
  const char* name;
  bytes rom;
  std::vector<std::pair<uint32_t, bytes>> records;
  size_t grown_length = 0;  // 0 when the patch needs no growth

  bytes patch() const;
  bytes expected_rom() const;
};

// A small ROM that needs no growth, its records inside it and past its end.
patch_case small_rom_case();
// A 4 MiB ROM that the patch makes grow to the 6 MiB layout.
patch_case growth_to_6mib_case();
// A 3 MiB ROM that the patch makes grow to 4 MiB.
patch_case growth_to_4mib_case();

// Whether two files' bytes are the same; says where they differ when not.
::testing::AssertionResult same_bytes(const bytes& actual,
                                      const bytes& expected);

// The calls a run made on the files in folder (the folder itself included)
// and its writes to stdout and stderr; the loader's and the C library's own
// calls are left out.
std::vector<system_call> calls_on(const std::vector<system_call>& calls,
                                  const std::string& folder);

// The index of the first call from from on that matches, or calls.size().
size_t find_call(const std::vector<system_call>& calls, size_t from,
                 const std::function<bool(const system_call&)>& match);
// The index of the last call before before that matches, or calls.size().
size_t find_last_call(const std::vector<system_call>& calls, size_t before,
                      const std::function<bool(const system_call&)>& match);

// The index of the call that renames a file onto backup, or calls.size().
size_t backup_rename_at(const std::vector<system_call>& calls,
                        const std::string& backup);

// The index of the write to stdout or stderr that prints the box whose text
// starts with text, or calls.size().
size_t box_printed_at(const std::vector<system_call>& calls,
                      const std::string& text);

// The calls of a run of the case that the fault tests make fail one by one:
// all of them for a ROM that needs no growth; for one that grows, those of
// the growth, from the backup's rename to the growth's box (the rest are
// the small ROM's calls again).
std::vector<system_call> calls_to_fail(const std::vector<system_call>& calls,
                                       const patch_case& c,
                                       const std::string& backup);

// Whether the call writes to a file, cuts or grows it.
bool is_write_call(const system_call& call);
bool is_sync_call(const system_call& call);

// Whether the call writes, syncs, cuts, grows, renames or (with the earlier
// calls it follows) closes after writing a file in folder: a call whose
// failure a run may not pass over.
bool changes_a_file(const std::vector<system_call>& calls, size_t index,
                    const std::string& folder);

// Whether the call writes to stdout or stderr.
bool writes_output(const system_call& call);

// A test whose dovrel runs work on r.smc and p.ips in a folder of their own,
// under absolute paths strace spells as they are.
class dovrel_run_test : public temp_folder_test {
 protected:
  void SetUp() override;
  std::string work() const { return work_; }
  std::string in_work(const std::string& name) const {
    return work_ + "/" + name;
  }
  std::string rom() const { return work_ + "/r.smc"; }
  std::string patch() const { return work_ + "/p.ips"; }
  std::string backup() const { return rom() + ".bak"; }
  // Empties the work folder, then puts the case's ROM and patch in it, and
  // OLD_BACKUP as an older backup when old_backup is set.
  void lay_out(const patch_case& c, bool old_backup = true);
  // The whole-run arguments, answering the backup question yes.
  std::vector<std::string> with_backup() const {
    return {"--backup", rom(), patch()};
  }
  // Lays the case out and runs it whole under strace; its calls on the work
  // folder and the terminal, or none (and a failure) when it didn't patch.
  std::vector<system_call> calls_of_whole_run(const patch_case& c);

  const bytes OLD_BACKUP = patterned(100, 0xB0);

 private:
  std::string work_;
};
