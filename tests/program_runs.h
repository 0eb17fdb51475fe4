// The one way the tests run a program in a child process: the dovrel program
// as a user would run it, on files in a test's folder, and under strace when
// a test needs a system call to fail or the process to be killed at a given
// call; reads back which calls the run made.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "tests/test_files.h"

// How a program run ended. A run that outlives its time limit is killed.
struct program_result {
  int exit_code = -1;  // when it exited
  int signal = 0;      // the signal that ended it, 0 when it exited
  bool timed_out = false;
  std::string out, err;  // what it printed, when it printed to files here

  // Whether text stands anywhere in what the run printed.
  bool printed(const std::string& text) const;
};

// Where a run starts and what it is given. The program starts with the
// signal dispositions and mask a shell gives it, whatever the test runner
// did with its own.
struct program_setup {
  // The test process's own when empty; a dovrel run's: the test's folder.
  std::string cwd;
  std::vector<std::string> environment;  // "NAME=value" each, added
  // Its standard streams; -1: stdin an empty file, stdout and stderr files,
  // all in the scratch folder; what was printed is read back into
  // program_result.
  int in = -1, out = -1, err = -1;
  rlim_t file_size_limit = RLIM_INFINITY;  // ulimit -f, in bytes
  int time_limit_ms = 20000;  // each run here takes a fraction of a second
  // Kernel pseudo-files bound into the test's folder for this run alone.
  std::vector<kernel_file_binding> kernel_files{};
};

// Runs argv[0] (a path, or a name looked up in PATH). A run of the dovrel
// program (argv[0] or an argument of strace or setsid before it) is not
// started, and fails the test, when it could reach a file outside the test's
// own folder: when a path it is given, or a link in the folder, leads out of
// it, or it would start elsewhere. Whatever the program does then, no file
// of the machine's is at stake.
program_result run_program(const std::vector<std::string>& argv,
                           const std::string& scratch,
                           const program_setup& setup);
program_result run_program(const std::vector<std::string>& argv,
                           const std::string& scratch,
                           const std::string& cwd = "",
                           const std::vector<std::string>& environment = {});

// Runs the dovrel program built beside the tests.
program_result run_dovrel(const std::vector<std::string>& args,
                          const std::string& scratch,
                          const program_setup& setup);
program_result run_dovrel(const std::vector<std::string>& args,
                          const std::string& scratch,
                          const std::string& cwd = "");

// One system call of a traced run, as strace logged it.
struct system_call {
  std::string name;    // "pwrite64"
  int nth = 0;         // 1 for the run's first call of that name on its file
  int fd = -1;         // the descriptor it works on, or the one openat gave
  std::string path;    // the descriptor's file, or the call's path argument
  std::string to;      // a rename's new name
  std::string args;    // everything between the parentheses
  std::string result;  // what it returned, as strace shows it: "-1 EIO (...)"
  std::string line;    // the whole line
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

// What strace does at a call: "error=EIO", "signal=KILL", "retval=0", ...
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
                             const system_call_fault* fault = nullptr,
                             const program_setup& setup = {});

// Fails the test, saying why, when strace is missing.
::testing::AssertionResult strace_is_installed(const std::string& scratch);
