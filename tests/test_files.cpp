#include "tests/test_files.h"

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

std::string test_folder_now;

::testing::AssertionResult make_character_device(const std::string& path,
                                                 unsigned major_number,
                                                 unsigned minor_number) {
  if (mknod(path.c_str(), S_IFCHR | 0666,
            makedev(major_number, minor_number)) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no device node could be made at " << path << ": "
         << std::strerror(errno) << " (these rows need root's mknod, as in "
         << "the CI)";
}

}  // namespace

void temp_folder_test::SetUp() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "dovrel-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
  test_folder_now = folder_;
}

void temp_folder_test::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  test_folder_now.clear();
}

const std::string& own_test_folder() { return test_folder_now; }

::testing::AssertionResult make_null_device(const std::string& path) {
  return make_character_device(path, 1, 3);
}

::testing::AssertionResult make_zero_device(const std::string& path) {
  return make_character_device(path, 1, 5);
}

bool bind_kernel_files(const std::vector<kernel_file_binding>& bindings) {
  if (bindings.empty()) return true;
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return false;
  for (const kernel_file_binding& binding : bindings)
    if (mount(binding.pseudo_file.c_str(), binding.at.c_str(), nullptr, MS_BIND,
              nullptr) != 0)
      return false;
  return true;
}

std::string temp_folder_test::path(const std::string& name) const {
  return folder_ + "/" + name;
}

void write_file(const std::string& path, const bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  // A failed ASSERT returns from this function only; the calling test runs on, marked as failed.
  ASSERT_TRUE(out.good()) << path;
}

bytes read_file(const std::string& path) {
  // A folder or a FIFO holds no bytes a test could want (and a FIFO would
  // block).
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return {};
  // Opening at the end makes tellg give the length; a failed open gives -1 and so an empty result.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff length = in.tellg();
  if (!in || length < 0) return {};
  bytes content(static_cast<size_t>(length));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(content.data()),
          static_cast<std::streamsize>(content.size()));
  return content;
}

std::string read_text(const std::string& path) {
  const bytes content = read_file(path);
  return std::string(content.begin(), content.end());
}

bool file_exists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The iterator's order is unspecified, so sorting is what lets two listings be compared.
  std::sort(names.begin(), names.end());
  return names;
}

bool is_symlink(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::map<std::string, std::pair<bytes, bool>> folder_state(
    const std::string& folder) {
  std::map<std::string, std::pair<bytes, bool>> state;
  for (const std::string& name : names_in(folder)) {
    const std::string path = folder + "/" + name;
    // A link to a file carries its target's bytes, so only the flag tells it from a copy. A
    // subfolder or a dangling link has no bytes here.
    state[name] = {read_file(path), is_symlink(path)};
  }
  return state;
}

bool drop_root_privileges() {
  // Without root this succeeds and changes nothing. The user id must go last, since changing the
  // groups needs the root rights that setuid gives up.
  return geteuid() != 0 ||
         (setgroups(0, nullptr) == 0 && setgid(UNPRIVILEGED_ID) == 0 &&
          setuid(UNPRIVILEGED_ID) == 0);
}

namespace {

// The child sends its lines through a pipe, each length-prefixed.
bool send_line(int fd, const std::string& text) {
  uint32_t length = static_cast<uint32_t>(text.size());
  std::string message(reinterpret_cast<const char*>(&length), sizeof length);
  message += text;
  // write may take only part of the message, so the loop goes on from what was sent.
  for (size_t sent = 0; sent < message.size();) {
    ssize_t now = write(fd, message.data() + sent, message.size() - sent);
    if (now <= 0) return false;
    sent += static_cast<size_t>(now);
  }
  return true;
}

// Returns only when every write end of the pipe is closed, so the parent must close its own copy
// first.
std::vector<std::string> receive_lines(int fd) {
  std::string all;
  char block[4096];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) all.append(block, got);
  std::vector<std::string> lines;
  uint32_t length;
  // The lines "ab" and "" arrive as 4 + 2 + 4 bytes, and at moves from 0 to 6 to 10. A tail
  // shorter than a length prefix is dropped.
  for (size_t at = 0; at + sizeof length <= all.size();) {
    all.copy(reinterpret_cast<char*>(&length), sizeof length, at);
    lines.push_back(all.substr(at + sizeof length, length));
    at += sizeof length + length;
  }
  return lines;
}

// Exit codes of a child that could not get as far as the body.
constexpr int NO_DROP = 120;
constexpr int NO_LIMIT = 121;
constexpr int NO_REPORT = 122;
constexpr int NO_BINDING = 123;

[[noreturn]] void child_main(
    const child_setup& setup,
    const std::function<int(std::vector<std::string>&)>& body, int fd) {
  // A write past the limit must fail with EFBIG, not end the process.
  signal(SIGXFSZ, SIG_IGN);
  if (!bind_kernel_files(setup.kernel_files)) _exit(NO_BINDING);
  if (setup.unprivileged && !drop_root_privileges()) _exit(NO_DROP);
  rlimit limit{setup.file_size_limit, setup.file_size_limit};
  if (setup.file_size_limit != RLIM_INFINITY &&
      setrlimit(RLIMIT_FSIZE, &limit) != 0)
    _exit(NO_LIMIT);
  std::vector<std::string> lines;
  int status = body(lines);
  for (const std::string& line : lines)
    if (!send_line(fd, line)) _exit(NO_REPORT);
  _exit(status);
}

}  // namespace

child_result run_in_child(
    const child_setup& setup,
    const std::function<int(std::vector<std::string>&)>& body) {
  child_result result;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    result.setup_error = "no pipe";
    return result;
  }
  // Nothing buffered before the fork may be written twice.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    child_main(setup, body, pipe_ends[1]);
  }
  close(pipe_ends[1]);
  if (child > 0) result.lines = receive_lines(pipe_ends[0]);
  close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    result.setup_error = "the child did not run";
    return result;
  }
  if (WIFSIGNALED(status)) {
    result.setup_error =
        "the child was ended by signal " + std::to_string(WTERMSIG(status));
    return result;
  }
  switch (WEXITSTATUS(status)) {
    case NO_DROP: result.setup_error = "could not drop root"; break;
    case NO_LIMIT: result.setup_error = "could not limit the file size"; break;
    case NO_REPORT: result.setup_error = "could not report back"; break;
    case NO_BINDING:
      result.setup_error =
          "could not bind a kernel file in a mount namespace (needs root)";
      break;
    default: result.status = WEXITSTATUS(status);
  }
  return result;
}

std::string result_in_child(const child_setup& setup,
                            const std::function<int()>& call) {
  child_result result =
      run_in_child(setup, [&](std::vector<std::string>& lines) {
        // Sent as a line, not as the exit status, so that values such as -1 or 300 arrive whole.
        lines.push_back(std::to_string(call()));
        return 0;
      });
  if (result.status != 0 || result.lines.size() != 1)
    return "no result: " + result.setup_error;
  return result.lines[0];
}

int run_unprivileged(const std::function<int()>& check) {
  child_setup unprivileged;
  unprivileged.unprivileged = true;
  return run_in_child(unprivileged,
                      [&](std::vector<std::string>&) { return check(); })
      .status;
}

bool can_open_for_writing(const std::string& path) {
  // This mode neither creates nor empties the file, but it needs leave to read as well as to
  // write.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) return false;
  std::fclose(file);
  return true;
}
