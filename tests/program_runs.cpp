/*
 * Runs a program in a forked child, waits for it under a time limit, and turns strace's log into
 * calls a test can match or make fail. Every run ends up in the run_program that takes a
 * program_setup; the other entry points only build a command line or a setup for it. Before it
 * forks, a command line that holds the dovrel binary is checked against the test's folder, and a
 * refused run starts no child. Output comes back through fixed names in the scratch folder (out,
 * err, trace), so a later run there replaces what an earlier one left. parse_trace numbers calls
 * by name and file, which lets a call from one log serve as the fault of the next run.
 */
#include "tests/program_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

// The signals a test runner may catch, ignore or block that a program run
// from a shell meets as the system sets them.
constexpr int SIGNALS_AS_A_SHELL_LEAVES_THEM[] = {
    SIGPIPE, SIGALRM, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGCHLD};

// The stream at fd, or the file at path opened for it.
int stream_for(int fd, const std::string& path, int flags) {
  // A given descriptor is duplicated, so exec_child can close its copy whatever the caller passed,
  // even one descriptor for two streams.
  return fd >= 0 ? dup(fd) : open(path.c_str(), flags, 0644);
}

// Runs in the child between fork and exec. It leaves through _exit, so the test runner's exit
// handlers and copied stdio buffers aren't run or flushed a second time. Status 125 means the
// setup failed, 127 that the program could not be executed.
[[noreturn]] void exec_child(const std::vector<std::string>& argv,
                             const std::string& scratch,
                             const program_setup& setup) {
  for (int signal_number : SIGNALS_AS_A_SHELL_LEAVES_THEM)
    signal(signal_number, SIG_DFL);
  // Ignored signals and the signal mask both survive exec, so each has to be reset here.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!bind_kernel_files(setup.kernel_files)) _exit(125);
  const int out_flags = O_WRONLY | O_CREAT | O_TRUNC;
  // All three streams are opened before the first dup2: with setup.out = 0, dup2(in, 0) would
  // otherwise replace the stream meant for stdout. They are also opened before chdir, so a
  // relative scratch path means the same folder here as it does to the parent, which reads the
  // files back.
  int in = stream_for(setup.in, scratch + "/empty-stdin", O_RDONLY | O_CREAT);
  int out = stream_for(setup.out, scratch + "/out", out_flags);
  int err = stream_for(setup.err, scratch + "/err", out_flags);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
      dup2(err, 2) < 0)
    _exit(125);
  // A descriptor of 2 or less is itself a standard stream by now, which happens when the test
  // process ran with one of them closed; closing it would take the stream from the program.
  for (int fd : {in, out, err})
    if (fd > 2) close(fd);
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(125);
  // Sets the soft and the hard limit alike. RLIM_INFINITY leaves the inherited limits as they are.
  // With SIGXFSZ back at its default, a write past the limit ends a program that doesn't handle
  // the signal.
  rlimit limit{setup.file_size_limit, setup.file_size_limit};
  if (setup.file_size_limit != RLIM_INFINITY &&
      setrlimit(RLIMIT_FSIZE, &limit) != 0)
    _exit(125);
  // putenv keeps the pointer instead of copying, which holds here because setup outlives the exec.
  // A later setting of the same name replaces an earlier one, and a PATH set here already counts
  // for execvp.
  for (const std::string& setting : setup.environment)
    putenv(const_cast<char*>(setting.c_str()));
  std::vector<char*> pointers;
  for (const std::string& arg : argv)
    pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  execvp(pointers[0], pointers.data());
  _exit(127);
}

// A file descriptor's number and the file strace names for it, at the start
// of text: 4</tmp/x/r.smc>.
bool read_descriptor(const std::string& text, int& fd, std::string& path) {
  if (text.empty() || !isdigit(static_cast<unsigned char>(text[0])))
    return false;
  // stoi stops at the first character that is no digit, so "4</t/a>" gives 4. A number without a
  // bracket after it leaves path untouched.
  fd = std::stoi(text);
  size_t open_bracket = text.find_first_not_of("0123456789");
  if (open_bracket == std::string::npos || text[open_bracket] != '<')
    return true;
  size_t close_bracket = text.find('>', open_bracket);
  path = text.substr(open_bracket + 1, close_bracket - open_bracket - 1);
  return true;
}

// The quoted strings of a call's arguments, in order.
std::vector<std::string> quoted_strings(const std::string& args) {
  std::vector<std::string> strings;
  for (size_t at = args.find('"'); at != std::string::npos;) {
    std::string text;
    size_t i = at + 1;
    for (; i < args.size() && args[i] != '"'; ++i) {
      // A backslash is dropped and the character after it kept as it is, so an escaped quote
      // doesn't end the string: "a\"b" gives a"b. Other escapes aren't decoded; \n becomes the
      // letter n.
      if (args[i] == '\\' && i + 1 < args.size()) ++i;
      text += args[i];
    }
    strings.push_back(text);
    at = args.find('"', i + 1);
  }
  return strings;
}

// Whether path, its links followed as far as they lead, is folder or lies
// in it.
bool lies_in(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  // weakly_canonical resolves the part of the path that exists and keeps the rest, so a file the
  // run has yet to create can be judged too.
  const fs::path real = fs::weakly_canonical(path, error);
  if (error) return false;
  // From /t/a, the path /t/b is "../b" and so outside, while /t/a itself is "." and inside.
  // Comparing the whole first component keeps a file named "..x" inside.
  const fs::path relative = real.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// Why a dovrel run given args in cwd could reach a file outside the test's
// own folder, or empty when it cannot: a path it is given, a link in the
// folder or the folder it starts in leads out.
std::string way_out(const std::vector<std::string>& args,
                    const std::string& cwd) {
  std::error_code error;
  const fs::path folder = fs::canonical(own_test_folder(), error);
  if (own_test_folder().empty() || error) return "it has no test folder";
  if (!lies_in(cwd, folder)) return "it would start in " + cwd;
  bool options = true;
  for (const std::string& arg : args) {
    // Until "--", an argument that starts with a dash is taken for an option and not looked at as
    // a path; after it, every argument is a path.
    if (options && arg == "--") {
      options = false;
    } else if (!options || arg.empty() || arg[0] != '-') {
      // Joining an absolute argument to cwd yields the argument alone, so both kinds of path are
      // judged as the program would resolve them.
      if (!lies_in(fs::path(cwd) / arg, folder))
        return "its path " + arg + " leads out of " + folder.string();
    }
  }
  // The iterator doesn't descend into linked folders, so each link is judged by its own target. A
  // relative target counts from the folder that holds the link. A failing step ends the loop with
  // error set, which refuses the run.
  for (auto entry = fs::recursive_directory_iterator(folder, error);
       !error && entry != fs::recursive_directory_iterator();
       entry.increment(error)) {
    if (!entry->is_symlink(error)) continue;
    const fs::path target = fs::read_symlink(entry->path(), error);
    if (!lies_in(entry->path().parent_path() / target, folder))
      return "the link " + entry->path().string() + " leads to " +
             target.string();
  }
  if (error) return "its folder could not be looked through";
  return "";
}

// The arguments of the dovrel program in argv, however it is started, or
// nullptr when argv runs no dovrel.
const std::string* dovrel_in(const std::vector<std::string>& argv) {
  for (const std::string& arg : argv)
    if (arg == DOVREL_BINARY) return &arg;
  return nullptr;
}

// Lines that are no finished call, such as exit and signal notes, are skipped and not counted.
std::vector<system_call> parse_trace(const std::string& log) {
  std::vector<system_call> calls;
  std::map<std::string, int> counts;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    start = end + 1;
    // name(args)<spaces> = result: strace pads short calls to a column.
    size_t paren = line.find('(');
    // Both searches run from the end, because the arguments may hold the same characters: in
    // write(4</t/a>, "x = )", 5) = 5 the last " = " and the last ")" before it bound the arguments
    // correctly.
    size_t equals = line.rfind(" = ");
    size_t args_end =
        equals == std::string::npos ? equals : line.rfind(')', equals);
    if (line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0 ||
        paren == std::string::npos || args_end == std::string::npos ||
        args_end < paren)
      continue;
    system_call call;
    call.line = line;
    call.name = line.substr(0, paren);
    call.args = line.substr(paren + 1, args_end - paren - 1);
    if (equals != std::string::npos) call.result = line.substr(equals + 3);
    std::vector<std::string> strings = quoted_strings(call.args);
    if (!read_descriptor(call.args, call.fd, call.path)) {
      if (!strings.empty()) call.path = strings[0];
      if (call.name.rfind("rename", 0) == 0 && strings.size() > 1)
        call.to = strings[1];
      // openat's result is the descriptor it made.
      if (call.name == "openat" || call.name == "open") {
        // A failed open returns "-1 ...", which doesn't start with a digit, so fd stays -1.
        std::string ignored;
        read_descriptor(line.substr(equals + 3), call.fd, ignored);
      }
    }
    // strace -P counts a call for each file it names.
    for (const std::string& file : {call.path, call.to})
      if (!file.empty()) ++counts[call.name + '\0' + file];
    // The number is that of path, not of a rename's new name: after rename("n", "a"), a later
    // rename of "a" is the second on "a". A call without a path gets 0.
    call.nth = counts[call.name + '\0' + call.path];
    calls.push_back(call);
  }
  return calls;
}

}  // namespace

// Each stream is searched by itself, and one the caller supplied is never read back, so its text
// isn't found here.
bool program_result::printed(const std::string& text) const {
  return out.find(text) != std::string::npos ||
         err.find(text) != std::string::npos;
}

program_result run_program(const std::vector<std::string>& argv,
                           const std::string& scratch,
                           const program_setup& given) {
  program_result result;
  program_setup setup = given;
  if (const std::string* dovrel = dovrel_in(argv)) {
    if (setup.cwd.empty()) setup.cwd = own_test_folder();
    // dovrel points into argv, so its distance from the first element is its index. Only what
    // follows it is checked; strace's own arguments are not.
    const std::vector<std::string> args(argv.begin() + (dovrel - &argv[0]) + 1,
                                        argv.end());
    const std::string why = way_out(args, setup.cwd);
    if (!why.empty()) {
      ADD_FAILURE() << "a dovrel run not started, since " << why;
      result.err = "not started: " + why;
      return result;
    }
  }
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) exec_child(argv, scratch, setup);
  // Without a child the result keeps its defaults: exit code -1, no signal, no output.
  if (child < 0) return result;
  int status = 0;
  timespec started;
  clock_gettime(CLOCK_MONOTONIC, &started);
  for (;;) {
    pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0) return result;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still add up: from 5.9 s to 7.1 s is 2 * 1000 - 800
    // = 1200 ms.
    const long long waited_ms = (now.tv_sec - started.tv_sec) * 1000LL +
                                (now.tv_nsec - started.tv_nsec) / 1000000;
    if (waited_ms >= setup.time_limit_ms) {
      kill(child, SIGKILL);
      // Waits for the killed child, so no zombie is left and its output files are no longer being
      // written by it when they are read below.
      waitpid(child, &status, 0);
      result.timed_out = true;
      break;
    }
    timespec a_millisecond{0, 1000000};
    nanosleep(&a_millisecond, nullptr);
  }
  if (!result.timed_out && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  if (!result.timed_out && WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  if (setup.out < 0) result.out = read_text(scratch + "/out");
  if (setup.err < 0) result.err = read_text(scratch + "/err");
  return result;
}

program_result run_program(const std::vector<std::string>& argv,
                           const std::string& scratch, const std::string& cwd,
                           const std::vector<std::string>& environment) {
  program_setup setup;
  setup.cwd = cwd;
  setup.environment = environment;
  return run_program(argv, scratch, setup);
}

program_result run_dovrel(const std::vector<std::string>& args,
                          const std::string& scratch,
                          const program_setup& setup) {
  std::vector<std::string> argv{DOVREL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, scratch, setup);
}

program_result run_dovrel(const std::vector<std::string>& args,
                          const std::string& scratch, const std::string& cwd) {
  program_setup setup;
  setup.cwd = cwd;
  return run_dovrel(args, scratch, setup);
}

const char* const TRACED_CALLS =
    "open,openat,creat,read,pread64,readv,preadv,write,pwrite64,writev,"
    "pwritev,lseek,fsync,fdatasync,sync_file_range,rename,renameat,"
    "renameat2,ftruncate,fallocate,close,flock,fcntl,unlink,unlinkat,fstat,"
    "newfstatat,statx,fchmod,fchown,fchownat,fstatfs,statfs,getdents64,"
    "readlink,readlinkat,link,linkat,copy_file_range,sendfile";

traced_run run_dovrel_traced(const std::vector<std::string>& args,
                             const std::string& scratch,
                             const system_call_fault* fault,
                             const program_setup& setup) {
  const std::string log = scratch + "/trace";
  std::vector<std::string> argv{
      "strace", "-o", log,  "-y",
      "-s",     "64", "-e", std::string("trace=") + TRACED_CALLS};
  // With -P only calls on the fault's file are counted. For the second pwrite64 and every later
  // one the option reads inject=pwrite64:error=EIO:when=2+.
  if (fault) {
    argv.insert(argv.end(), {"-P", fault->at.path, "-e",
                             "inject=" + fault->at.name + ":" + fault->action +
                                 ":when=" + std::to_string(fault->at.nth) +
                                 (fault->from_then_on ? "+" : "")});
  }
  // Ends strace's options, so that dovrel's are not taken for them.
  argv.push_back("--");
  argv.push_back(DOVREL_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  // LeakSanitizer can't stop the world of a process that strace already
  // traces; a sanitizer build's leaks show in the runs without strace.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check =
      std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
  program_setup traced_setup = setup;
  // Added last, so it prevails over an ASAN_OPTIONS in the caller's own setup.
  traced_setup.environment.push_back(no_leak_check);
  traced_run traced;
  // Keeps an earlier run's trace from being parsed as this one's when strace writes none.
  std::filesystem::remove(log);
  traced.run = run_program(argv, scratch, traced_setup);
  traced.calls = parse_trace(read_text(log));
  // An injected signal leaves no "(INJECTED)" mark on the call's line, so for it the call's
  // presence in the log is enough. If the run never reached the call, fault_made stays false.
  if (fault) {
    // The call the fault was for is the nth of its name on its file.
    for (const system_call& call : traced.calls)
      if (call.name == fault->at.name && call.nth == fault->at.nth &&
          call.path == fault->at.path)
        traced.fault_made = call.line.find("(INJECTED)") != std::string::npos ||
                            fault->action.rfind("signal=", 0) == 0;
  }
  return traced;
}

::testing::AssertionResult strace_is_installed(const std::string& scratch) {
  // When strace is not in PATH, the child's exec fails and the exit code is 127.
  program_result version = run_program({"strace", "-V"}, scratch);
  if (version.exit_code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "these tests need strace (the Debian package strace): "
            "`strace -V` ended with "
         << version.exit_code << "\n"
         << version.err;
}
