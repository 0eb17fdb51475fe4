// The file layer on POSIX systems: Linux first, any POSIX C library after.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include "engine/file_io.h"
#include "engine/file_io_system.h"

using file_io_detail::saved_system_error;
using file_io_detail::set_system_error;
using file_io_detail::without_trailing_punctuation;

native_file owned_file::invalid() { return -1; }

int last_system_error() { return errno; }

namespace file_io_detail {

void set_system_error(int code) { errno = code; }
int nothing_written_error() { return EIO; }
int too_large_error() { return EFBIG; }
const char* path_separators() { return "/"; }

}  // namespace file_io_detail

namespace {

// The code this layer sets for a refusal of its own.
constexpr int NOT_REGULAR_ERROR = EINVAL;
constexpr int NO_MEMORY_ERROR = ENOMEM;

int descriptor_of(const owned_file& file) { return file.get(); }

// A signal may interrupt a call; it is made again, a bounded number of
// times, so that a call interrupted without end still ends.
constexpr int INTERRUPTED_CALL_TRIES = 1000;

template <typename system_call>
auto retried(system_call&& call) {
  decltype(call()) result;
  int tries = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR && ++tries < INTERRUPTED_CALL_TRIES);
  return result;
}

// O_NONBLOCK has no effect on a regular file; it is dropped so that the
// descriptor behaves the same whoever reads its flags.
bool make_blocking(int descriptor) {
  int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool sync_folder_of(const std::string& path) {
  int folder = retried([&] {
    return open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (folder < 0) return false;
  owned_file closer(folder);
  if (retried([&] { return fsync(folder); }) == 0) return true;
  // Some file systems sync no folders; the rename is then as safe as they
  // make it.
  return errno == EINVAL;
}

// Files the kernel makes up as they are read: writing one changes the
// system, not a file.
bool is_kernel_pseudo_file(int descriptor) {
#ifdef __linux__
  constexpr long PSEUDO_FILE_SYSTEMS[] = {
      0x9fa0,      // procfs
      0x62656572,  // sysfs
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0x27e0eb,    // cgroup
      0x63677270,  // cgroup2
      0x62656570,  // configfs
      0xde5e81e4,  // efivarfs
  };
  struct statfs info;
  if (fstatfs(descriptor, &info) != 0) return false;
  for (long type : PSEUDO_FILE_SYSTEMS)
    if (static_cast<long>(info.f_type) == type) return true;
#else
  (void)descriptor;
#endif
  return false;
}

// GNU's strerror_r returns the text; the XSI one fills the buffer.
[[maybe_unused]] const char* error_text_from(int result, const char* buffer) {
  return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* error_text_from(const char* text, const char*) {
  return text;
}

}  // namespace

int no_memory_system_error() { return NO_MEMORY_ERROR; }

system_cause cause_of_system_error(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
    case EROFS: return system_cause::not_allowed;
    case ENAMETOOLONG: return system_cause::name_too_long;
    case EISDIR: return system_cause::is_a_folder;
  }
  return system_cause::other;
}

std::string system_error_text(int code) {
  char buffer[256] = {};
  std::string words = without_trailing_punctuation(
      error_text_from(strerror_r(code, buffer, sizeof buffer), buffer));
  return words.empty() ? "Error " + std::to_string(code) : words;
}

owned_file open_regular_file(const std::string& path, file_access access) {
  int mode = access == file_access::read ? O_RDONLY : O_RDWR;
  // Non-blocking, so that a FIFO's open returns at once; the type is looked
  // at on what was opened, so nothing can be swapped in between.
  int descriptor = retried([&] {
    return open(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (descriptor < 0) return owned_file();
  owned_file file(descriptor);
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
      is_kernel_pseudo_file(descriptor)) {
    close_file(file);
    // A folder says so, as an open for writing says of it.
    set_system_error(S_ISDIR(info.st_mode) ? EISDIR : NOT_REGULAR_ERROR);
    return owned_file();
  }
  if (!make_blocking(descriptor)) return owned_file();
  return file;
}

open_failure open_failure_of(const std::string& path, int system_error) {
  switch (system_error) {
    case ENOENT:
    case ENOTDIR: return open_failure::missing;
    case NOT_REGULAR_ERROR:
    case EISDIR:
    case ENXIO:
    case ENODEV: return open_failure::not_regular;
    case EROFS: return open_failure::read_only;
    case EACCES:
    case EPERM: {
      // The user's own file without its write bit is read-only; anything
      // else is a file this user may not change.
      struct stat info;
      if (stat(path.c_str(), &info) == 0 && info.st_uid == geteuid() &&
          !(info.st_mode & S_IWUSR))
        return open_failure::read_only;
      return open_failure::no_write_access;
    }
    default: return open_failure::other;
  }
}

file_permissions permissions_of_path(const std::string& path) {
  file_permissions permissions;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return permissions;
  permissions.mode = static_cast<unsigned>(info.st_mode & 07777);
  permissions.owner = static_cast<uint32_t>(info.st_uid);
  permissions.group = static_cast<uint32_t>(info.st_gid);
  permissions.known = true;
  return permissions;
}

namespace {

// The owner first: a change of owner clears the set-user-ID bits, which the
// mode then puts back. Root gives the file the original's owner; anyone else
// keeps its own and only tries the group, which a member of it may give.
bool take_owner_and_mode(int descriptor, const file_permissions& like) {
  if (like.known && geteuid() == 0) {
    if (fchown(descriptor, like.owner, like.group) != 0) return false;
  } else if (like.known && like.group != getegid()) {
    if (fchown(descriptor, static_cast<uid_t>(-1), like.group) != 0) {
      // Not a member: the file keeps the group it was made with.
    }
  }
  return fchmod(descriptor, static_cast<mode_t>(like.mode & 07777)) == 0;
}

}  // namespace

owned_file create_new_file(const std::string& path,
                           const file_permissions& like) {
  // Only the owner may use it until it has the original's bits.
  int descriptor = retried([&] {
    return open(path.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (descriptor < 0) return owned_file();
  if (!take_owner_and_mode(descriptor, like)) {
    saved_system_error saved;
    close(descriptor);
    unlink(path.c_str());
    return owned_file();
  }
  return owned_file(descriptor);
}

namespace file_io_detail {

int64_t read_once(const owned_file& file, uint64_t offset, unsigned char* into,
                  size_t count) {
  return retried([&] {
    return pread(descriptor_of(file), into, count, static_cast<off_t>(offset));
  });
}

int64_t write_once(const owned_file& file, uint64_t offset,
                   const unsigned char* from, size_t count) {
  return retried([&] {
    return pwrite(descriptor_of(file), from, count, static_cast<off_t>(offset));
  });
}

}  // namespace file_io_detail

int64_t file_length(const owned_file& file) {
  struct stat info;
  if (fstat(descriptor_of(file), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool sync_file(const owned_file& file) {
  return retried([&] { return fsync(descriptor_of(file)); }) == 0;
}

bool close_file(owned_file& file) {
  if (!file) return true;
  // Not retried on EINTR: the descriptor is gone either way on Linux.
  return close(file.release()) == 0;
}

namespace {

file_stamp stamp_from(const struct stat& info) {
  file_stamp stamp;
  stamp.identity = {static_cast<uint64_t>(info.st_dev),
                    static_cast<uint64_t>(info.st_ino), true};
  stamp.length = static_cast<uint64_t>(info.st_size);
  stamp.modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                      info.st_mtim.tv_nsec;
  stamp.known = true;
  return stamp;
}

}  // namespace

file_identity identity_of(const owned_file& file) {
  struct stat info;
  if (!file || fstat(descriptor_of(file), &info) != 0) return {};
  return stamp_from(info).identity;
}

file_identity identity_of_path(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return stamp_from(info).identity;
}

file_stamp stamp_of(const owned_file& file) {
  struct stat info;
  if (!file || fstat(descriptor_of(file), &info) != 0) return {};
  return stamp_from(info);
}

file_stamp stamp_of_path(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return stamp_from(info);
}

std::string real_path_of(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string real = resolved;
  free(resolved);
  return real;
}

namespace {

// A rename is on the disk only once the folder that holds the name is.
move_outcome synced_move(bool moved, const std::string& to) {
  if (!moved) return move_outcome::not_moved;
  return sync_folder_of(to) ? move_outcome::moved
                            : move_outcome::moved_unsynced;
}

}  // namespace

move_outcome move_over(const std::string& from, const std::string& to) {
  return synced_move(rename(from.c_str(), to.c_str()) == 0, to);
}

move_outcome move_to_free_name(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  int moved =
      renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  // A C library without renameat2 (Emscripten's): as without the flag.
  errno = ENOSYS;
  int moved = -1;
#endif
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the flag: a new name never replaces one either.
    moved = link(from.c_str(), to.c_str());
    if (moved == 0 && unlink(from.c_str()) != 0) {
      saved_system_error saved;
      unlink(to.c_str());
      return move_outcome::not_moved;
    }
  }
  return synced_move(moved == 0, to);
}

bool remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

bool list_folder(const std::string& folder, std::vector<std::string>& names) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return false;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return true;
}

bool name_is_taken(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

namespace {

// Whether a file of these links has no name but path's, or only path's and
// other_name's.
bool no_names_but(const struct stat& named, const std::string& other_name) {
  if (named.st_nlink == 1) return true;
  if (named.st_nlink != 2 || other_name.empty()) return false;
  struct stat other;
  return lstat(other_name.c_str(), &other) == 0 && S_ISREG(other.st_mode) &&
         same_identity(stamp_from(other).identity, stamp_from(named).identity);
}

}  // namespace

bool remove_unheld_file(const std::string& path,
                        const std::string& other_name) {
  struct stat named;
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
      !no_names_but(named, other_name))
    return false;
  int descriptor = retried([&] {
    return open(path.c_str(),
                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (descriptor < 0) return false;
  owned_file file(descriptor);
  if (!same_identity(identity_of(file), stamp_from(named).identity) ||
      try_lock_for_run(file) != lock_attempt::taken)
    return false;
  // Still the file that was locked under that name, not one put there since,
  // and still with no name but the ones allowed.
  struct stat now;
  if (lstat(path.c_str(), &now) != 0 ||
      !same_identity(stamp_from(now).identity, identity_of(file)) ||
      !no_names_but(now, other_name))
    return false;
  return unlink(path.c_str()) == 0;
}

lock_attempt lock_attempt_for_error(int system_error) {
  return system_error == EWOULDBLOCK || system_error == EAGAIN
             ? lock_attempt::held_elsewhere
             : lock_attempt::unsupported;
}

lock_attempt try_lock_for_run(const owned_file& file) {
  if (retried([&] { return flock(descriptor_of(file), LOCK_EX | LOCK_NB); }) ==
      0)
    return lock_attempt::taken;
  return lock_attempt_for_error(last_system_error());
}
