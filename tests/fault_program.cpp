#include "tests/fault_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "command/messages.h"

namespace {

// A run that takes longer than this hangs: every run here takes a fraction
// of a second.
constexpr int TIME_LIMIT_MS = 10000;

[[noreturn]] void exec_child(const std::vector<std::string>& argv,
                             const std::string& scratch, const std::string& cwd,
                             const std::vector<std::string>& environment) {
  int in = open("/dev/null", O_RDONLY);
  int out =
      open((scratch + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err =
      open((scratch + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
      dup2(err, 2) < 0)
    _exit(125);
  close(in);
  close(out);
  close(err);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(125);
  for (const std::string& setting : environment)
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
      if (args[i] == '\\' && i + 1 < args.size()) ++i;
      text += args[i];
    }
    strings.push_back(text);
    at = args.find('"', i + 1);
  }
  return strings;
}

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
    std::vector<std::string> strings = quoted_strings(call.args);
    if (!read_descriptor(call.args, call.fd, call.path)) {
      if (!strings.empty()) call.path = strings[0];
      if (call.name.rfind("rename", 0) == 0 && strings.size() > 1)
        call.to = strings[1];
      // openat's result is the descriptor it made.
      if (call.name == "openat" || call.name == "open") {
        std::string ignored;
        read_descriptor(line.substr(equals + 3), call.fd, ignored);
      }
    }
    // strace -P counts a call for each file it names.
    for (const std::string& file : {call.path, call.to})
      if (!file.empty()) ++counts[call.name + '\0' + file];
    call.nth = counts[call.name + '\0' + call.path];
    calls.push_back(call);
  }
  return calls;
}

}  // namespace

bool program_result::printed(const std::string& text) const {
  return out.find(text) != std::string::npos ||
         err.find(text) != std::string::npos;
}

program_result run_program(const std::vector<std::string>& argv,
                           const std::string& scratch, const std::string& cwd,
                           const std::vector<std::string>& environment) {
  program_result result;
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) exec_child(argv, scratch, cwd, environment);
  if (child < 0) return result;
  int status = 0;
  for (int waited = 0;; ++waited) {
    pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0) return result;
    if (waited >= TIME_LIMIT_MS) {
      kill(child, SIGKILL);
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
  result.out = read_text(scratch + "/out");
  result.err = read_text(scratch + "/err");
  return result;
}

program_result run_dovrel(const std::vector<std::string>& args,
                          const std::string& scratch, const std::string& cwd) {
  std::vector<std::string> argv{DOVREL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, scratch, cwd);
}

const char* const TRACED_CALLS =
    "open,openat,creat,read,pread64,readv,preadv,write,pwrite64,writev,"
    "pwritev,lseek,fsync,fdatasync,sync_file_range,rename,renameat,"
    "renameat2,ftruncate,fallocate,close,flock,fcntl,unlink,unlinkat,fstat,"
    "newfstatat,statx,fchmod,link,linkat,copy_file_range,sendfile";

traced_run run_dovrel_traced(const std::vector<std::string>& args,
                             const std::string& scratch,
                             const system_call_fault* fault) {
  const std::string log = scratch + "/trace";
  std::vector<std::string> argv{
      "strace", "-o", log,  "-y",
      "-s",     "64", "-e", std::string("trace=") + TRACED_CALLS};
  if (fault) {
    argv.insert(argv.end(), {"-P", fault->at.path, "-e",
                             "inject=" + fault->at.name + ":" + fault->action +
                                 ":when=" + std::to_string(fault->at.nth) +
                                 (fault->from_then_on ? "+" : "")});
  }
  argv.push_back("--");
  argv.push_back(DOVREL_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  // LeakSanitizer can't stop the world of a process that strace already
  // traces; a sanitizer build's leaks show in the runs without strace.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check =
      std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
  traced_run traced;
  std::filesystem::remove(log);
  traced.run = run_program(argv, scratch, "", {no_leak_check});
  traced.calls = parse_trace(read_text(log));
  if (fault) {
    // The call the fault was for is the nth of its name on its file.
    for (const system_call& call : traced.calls)
      if (call.name == fault->at.name && call.nth == fault->at.nth &&
          call.path == fault->at.path)
        traced.fault_made = call.line.find("(INJECTED)") != std::string::npos ||
                            fault->action == "signal=KILL";
  }
  return traced;
}

::testing::AssertionResult strace_is_installed(const std::string& scratch) {
  program_result version = run_program({"strace", "-V"}, scratch);
  if (version.exit_code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "these tests need strace (the Debian package strace): "
            "`strace -V` ended with "
         << version.exit_code << "\n"
         << version.err;
}

bytes patch_case::patch() const {
  ips_builder builder;
  for (const auto& record : records)
    builder.record(record.first, record.second);
  return builder.end().data;
}

bytes patch_case::expected_rom() const {
  constexpr size_t PAGE = 0x100;
  constexpr size_t LAST_MARKED_PAGE_END = 0x4002EF;
  constexpr size_t LENGTH_6MIB = 0x600200;
  constexpr size_t HEADER_BYTES_AT = 0x101D5;
  constexpr size_t MIRROR_FROM = 0x8200, MIRROR_TO = 0x408200;
  constexpr size_t MIRROR_LENGTH = 0x8000;
  bytes image = rom;
  if (grown_length > image.size()) {
    const size_t old_length = image.size();
    image.resize(grown_length);
    for (size_t f = old_length; f < grown_length; ++f)
      image[f] = (f + 1) % PAGE == 0 && f + 1 <= LAST_MARKED_PAGE_END ? 2 : 0;
    if (grown_length == LENGTH_6MIB) {
      const unsigned char header[] = {0x25, 0x02, 0x0D};
      std::copy(header, header + 3, image.begin() + HEADER_BYTES_AT);
      if (old_length >= MIRROR_FROM + MIRROR_LENGTH)
        std::copy(image.begin() + MIRROR_FROM,
                  image.begin() + MIRROR_FROM + MIRROR_LENGTH,
                  image.begin() + MIRROR_TO);
    }
  }
  for (const auto& record : records) {
    size_t end = record.first + record.second.size();
    if (end > image.size()) image.resize(end);
    std::copy(record.second.begin(), record.second.end(),
              image.begin() + record.first);
  }
  return image;
}

patch_case small_rom_case() {
  return {
      "a small ROM",
      patterned(0x1000, 1),
      {{0x10, {1, 2, 3}}, {0x800, patterned(0x80, 2)}, {0xFF8, bytes(16, 9)}}};
}

patch_case growth_to_6mib_case() {
  return {"a ROM grown to 6 MiB",
          patterned(0x400200, 3),
          {{0x20, {4, 5}}, {0x500000, {6, 7, 8}}},
          0x600200};
}

patch_case growth_to_4mib_case() {
  return {"a ROM grown to 4 MiB",
          patterned(0x300200, 4),
          {{0x30, {4}}, {0x300300, {5, 6}}},
          0x400200};
}

::testing::AssertionResult same_bytes(const bytes& actual,
                                      const bytes& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() &&
         actual[at] == expected[at])
    ++at;
  std::ostringstream where;
  where << std::hex << "0x" << actual.size() << " bytes where 0x"
        << expected.size() << " were expected, the first difference at 0x"
        << at;
  return ::testing::AssertionFailure() << where.str();
}

std::vector<system_call> calls_on(const std::vector<system_call>& calls,
                                  const std::string& folder) {
  std::vector<system_call> chosen;
  for (const system_call& call : calls)
    if (call.path == folder || call.path.rfind(folder + "/", 0) == 0 ||
        writes_output(call))
      chosen.push_back(call);
  return chosen;
}

namespace {

bool is_one_of(const std::string& name,
               std::initializer_list<const char*> names) {
  for (const char* one : names)
    if (name == one) return true;
  return false;
}

}  // namespace

size_t find_call(const std::vector<system_call>& calls, size_t from,
                 const std::function<bool(const system_call&)>& match) {
  for (size_t i = from; i < calls.size(); ++i)
    if (match(calls[i])) return i;
  return calls.size();
}

size_t find_last_call(const std::vector<system_call>& calls, size_t before,
                      const std::function<bool(const system_call&)>& match) {
  for (size_t i = std::min(before, calls.size()); i-- > 0;)
    if (match(calls[i])) return i;
  return calls.size();
}

size_t backup_rename_at(const std::vector<system_call>& calls,
                        const std::string& backup) {
  return find_call(calls, 0, [&](const system_call& call) {
    return call.name.rfind("rename", 0) == 0 && call.to == backup;
  });
}

size_t box_printed_at(const std::vector<system_call>& calls,
                      const std::string& text) {
  // strace shows the first 64 bytes of a write, escaped; the first line of
  // a box is plain.
  const std::string start =
      text.substr(0, std::min<size_t>(20, text.find('\n')));
  return find_call(calls, 0, [&](const system_call& call) {
    return writes_output(call) && call.args.find(start) != std::string::npos;
  });
}

std::vector<system_call> calls_to_fail(const std::vector<system_call>& calls,
                                       const patch_case& c,
                                       const std::string& backup) {
  if (!c.grown_length) return calls;
  const size_t first = backup_rename_at(calls, backup);
  const size_t shown =
      box_printed_at(calls, c.grown_length == 0x600200 ? MSG_GROWN_6MIB.text
                                                       : MSG_GROWN_4MIB.text);
  if (first >= shown || shown == calls.size()) return {};
  return std::vector<system_call>(calls.begin() + first + 1,
                                  calls.begin() + shown + 1);
}

bool is_write_call(const system_call& call) {
  return is_one_of(call.name, {"write", "pwrite64", "writev", "pwritev",
                               "ftruncate", "fallocate", "copy_file_range"});
}

bool is_sync_call(const system_call& call) {
  return is_one_of(call.name, {"fsync", "fdatasync", "sync_file_range"});
}

bool writes_output(const system_call& call) {
  return (call.fd == 1 || call.fd == 2) && is_write_call(call);
}

bool changes_a_file(const std::vector<system_call>& calls, size_t index,
                    const std::string& folder) {
  const system_call& call = calls[index];
  bool in_folder = call.path == folder || call.path.rfind(folder + "/", 0) == 0;
  if (!in_folder) return false;
  if (is_write_call(call) || is_sync_call(call) ||
      call.name.rfind("rename", 0) == 0)
    return true;
  if (call.name != "close") return false;
  // A close after a write on the same descriptor since it was opened.
  for (size_t i = index; i-- > 0;) {
    if (calls[i].fd != call.fd) continue;
    if (is_one_of(calls[i].name, {"open", "openat", "creat"})) return false;
    if (is_write_call(calls[i])) return true;
  }
  return false;
}

void dovrel_run_test::SetUp() {
  temp_folder_test::SetUp();
  work_ = std::filesystem::canonical(folder_).string() + "/work";
  std::filesystem::create_directory(work_);
}

void dovrel_run_test::lay_out(const patch_case& c, bool old_backup) {
  std::filesystem::remove_all(work_);
  std::filesystem::create_directory(work_);
  write_file(rom(), c.rom);
  write_file(patch(), c.patch());
  if (old_backup) write_file(backup(), OLD_BACKUP);
}

std::vector<system_call> dovrel_run_test::calls_of_whole_run(
    const patch_case& c) {
  lay_out(c);
  traced_run whole = run_dovrel_traced(with_backup(), folder_);
  if (whole.run.exit_code != 0) {
    ADD_FAILURE() << "the whole run did not patch:\n"
                  << whole.run.out << whole.run.err;
    return {};
  }
  return calls_on(whole.calls, work_);
}
