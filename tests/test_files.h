// Small files made by the tests themselves, in a fresh folder per test.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/rom_model.h"

// A folder that exists for one test and is removed after it.
class temp_folder_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A path inside the test's folder.
  std::string path(const std::string& name) const;

  std::string folder_;
};

// The folder of the test now running (its temp_folder_test's), or empty:
// the one place the programs a test runs may reach.
const std::string& own_test_folder();

// A character device of the test's own at path, with the numbers of the
// machine's /dev/null or /dev/zero: to a program it is that device, but
// whatever a program does to the name stays in the test's folder. Needs
// root's mknod, as in the CI; fails saying so otherwise.
::testing::AssertionResult make_null_device(const std::string& path);
::testing::AssertionResult make_zero_device(const std::string& path);

// A kernel pseudo-file (/proc/..., /sys/...) seen at a name in a test's
// folder: bound over an existing file there in a mount namespace of a
// child's own, so the child works on the real pseudo-file without a path
// that leaves the folder, and the binding ends with the child.
struct kernel_file_binding {
  std::string pseudo_file;
  std::string at;
};
// Moves the calling process into a mount namespace of its own (nothing
// mounted there reaches the test's) and makes the bindings; for a forked
// child. False when that could not be done (it needs root, as in the CI).
bool bind_kernel_files(const std::vector<kernel_file_binding>& bindings);

void write_file(const std::string& path, const bytes& content);
// The bytes of a regular file (through links); empty for anything else.
bytes read_file(const std::string& path);
// The same bytes as text: what a program printed, a log, a document.
std::string read_text(const std::string& path);
bool file_exists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder);
// Whether the name is a symbolic link (not followed).
bool is_symlink(const std::string& path);
// Every name in the folder with its bytes and whether it is a link: what a
// call that changes nothing leaves exactly as it was.
std::map<std::string, std::pair<bytes, bool>> folder_state(
    const std::string& folder);
// The unprivileged account (nobody) that tests run as when root would write
// any file whatever its mode.
constexpr unsigned UNPRIVILEGED_ID = 65534;

// Gives up root for UNPRIVILEGED_ID when running as root; for a forked child.
// False when the drop failed.
bool drop_root_privileges();

// What a forked child takes away from itself before it runs a case.
struct child_setup {
  // Drop to UNPRIVILEGED_ID first when running as root, so that file modes
  // really apply (give the test's folder a mode that lets that user in).
  bool unprivileged = false;
  // The largest file the child may write; writes past it fail with EFBIG
  // (SIGXFSZ is ignored), as on a full disk.
  rlim_t file_size_limit = RLIM_INFINITY;
  // Kernel pseudo-files bound into the test's folder for the child alone.
  std::vector<kernel_file_binding> kernel_files{};
};

struct child_result {
  int status = -1;  // what the body returned, or -1 when it did not return
  std::vector<std::string> lines;  // what the body sent back, in order
  std::string setup_error;         // why the child could not run the body
};

// The one way the tests run a case in a forked child: sets the child up,
// runs body there, and brings back its result and the lines it put in its
// argument. Whatever the body does to the process (its limits, its user,
// the command's state) ends with the child.
child_result run_in_child(
    const child_setup& setup,
    const std::function<int(std::vector<std::string>& lines)>& body);

// A typed result as the number a child hands back.
template <typename result_type>
int code_of(result_type result) {
  return static_cast<int>(result);
}

// Runs call in a child set up so and brings back what it returned, as text,
// or a note saying why it did not return.
std::string result_in_child(const child_setup& setup,
                            const std::function<int()>& call);

// Runs check in an unprivileged child (see child_setup). Returns check's
// result, or -1 when the child could not run it.
int run_unprivileged(const std::function<int()>& check);

// True when the calling process can open path for writing.
bool can_open_for_writing(const std::string& path);
