// The engine's files, one layer over the operating system: paths are UTF-8
// (turned into wide characters at the Windows edge), only regular files are
// opened, nothing is followed or replaced that another program could have
// planted, and every call tells an error apart from the end of a file.
//
// Every function reports failure in its result; last_system_error() then
// tells why: the failing call's errno (GetLastError on Windows), or the code
// this layer set for a refusal of its own (EISDIR for a folder, EINVAL for
// anything else that is no regular file, EIO for a write that moved
// nothing; ERROR_DIRECTORY, ERROR_NOT_SUPPORTED, ERROR_WRITE_FAULT). No call
// blocks on a FIFO or a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/byte_block.h"

#ifdef _WIN32
using native_file = void*;  // a HANDLE
#else
using native_file = int;  // a file descriptor
#endif

// An open file that closes itself when it goes out of scope. Move-only.
class owned_file {
 public:
  owned_file() = default;
  explicit owned_file(native_file file) : file_(file) {}
  owned_file(owned_file&& other) noexcept;
  owned_file& operator=(owned_file&& other) noexcept;
  owned_file(const owned_file&) = delete;
  owned_file& operator=(const owned_file&) = delete;
  ~owned_file();

  bool is_open() const;
  explicit operator bool() const { return is_open(); }
  native_file get() const { return file_; }
  native_file release();

 private:
  native_file file_ = invalid();
  static native_file invalid();
};

enum class file_access { read, read_write };

// The system's own code for the last failed call: errno, or GetLastError.
int last_system_error();
// The system's own words for a code, in UTF-8, without a trailing period or
// line break: strerror / FormatMessageW (the user's language).
std::string system_error_text(int code);
// The system's code for "not enough memory" (ENOMEM, ERROR_NOT_ENOUGH_MEMORY).
int no_memory_system_error();

// What a system's code for a failed call means to the user, whatever the
// platform's own numbers are.
enum class system_cause {
  not_allowed,    // no permission, a read-only file system or disk
  name_too_long,  // the name or the path
  is_a_folder,
  other,
};
system_cause cause_of_system_error(int code);

// Opens an existing regular file, following links (the user chose the
// name). Never creates a file. A FIFO, device, socket, folder or kernel
// pseudo-file (procfs, sysfs) is refused without blocking. Not open on
// failure.
owned_file open_regular_file(const std::string& path, file_access access);

// Why open_regular_file failed, from the code it left.
enum class open_failure {
  missing,          // nothing has the name (ENOENT, ENOTDIR)
  not_regular,      // a folder, FIFO, device, socket or pseudo-file
  read_only,        // exists, but is marked read-only: the Windows
                    // attribute, a POSIX file its owner may not write, a
                    // read-only file system or disk (EROFS)
  no_write_access,  // exists, but this user may not write it: a protected
                    // folder, another user's file (EACCES, EPERM)
  other,            // held by another program, too many open files, ...
};
open_failure open_failure_of(const std::string& path, int system_error);

// What a new file takes from the file it stands in for: the permission bits
// and owner on POSIX, the attributes (hidden, archive, ...) on Windows.
struct file_permissions {
  unsigned mode = 0644;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t attributes = 0;
  bool known = false;
};
// Of the file the path names, through links; known false when it can't.
file_permissions permissions_of_path(const std::string& path);

// Creates a file that did not exist, for reading and writing. Fails when
// anything at all has that name already, a link included: nothing is
// followed or truncated (O_CREAT | O_EXCL | O_NOFOLLOW; CREATE_NEW). The file
// gets like's mode exactly, whatever the umask, its owner and group as far
// as this process may (all of them as root), or its Windows attributes but
// read-only. The name is removed again when that fails.
owned_file create_new_file(const std::string& path,
                           const file_permissions& like);

// Reads up to count bytes from offset. Returns the bytes read (fewer than
// count only at the end of the file), or -1 on a read error.
int64_t read_at(const owned_file& file, uint64_t offset, void* into,
                size_t count);

// Writes all count bytes at offset; a write past the end extends the file
// (with zeros between). False on any error, a short write included.
bool write_at(const owned_file& file, uint64_t offset, const void* from,
              size_t count);

enum class whole_read {
  read,        // out holds the file, out.size() bytes
  read_error,  // a read failed
  too_large,   // longer than limit (checked from the file's length first)
  no_memory,
};
// Reads the whole file from offset 0 to its end into out (which it resizes;
// a file_bytes is not cleared first).
whole_read read_whole_file(const owned_file& file, uint64_t limit,
                           file_bytes& out);
whole_read read_whole_file(const owned_file& file, uint64_t limit,
                           std::vector<unsigned char>& out);

// The file's length as the file system tells it, or -1.
int64_t file_length(const owned_file& file);

// Waits until what was written to the file is on the disk.
bool sync_file(const owned_file& file);

// Closes the file now; false when the close reported an error (a write that
// failed late).
bool close_file(owned_file& file);

// Which file a handle or a path is, whatever its name is spelt like: device
// and inode on POSIX, volume serial number and file index on Windows.
struct file_identity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool known = false;
};
file_identity identity_of(const owned_file& file);
// Looks at the file the path names, through links, without opening it for
// reading or writing (and so without blocking on a FIFO).
file_identity identity_of_path(const std::string& path);
// True only when both are known and are the same file.
bool same_identity(const file_identity& a, const file_identity& b);

// What a file is now, to tell whether another program changed it.
struct file_stamp {
  file_identity identity;
  uint64_t length = 0;
  int64_t modified_ns = 0;  // st_mtim; Windows last write time
  bool known = false;
};
file_stamp stamp_of(const owned_file& file);
file_stamp stamp_of_path(const std::string& path);  // through links
// True only when both are known and equal in every part.
bool same_stamp(const file_stamp& a, const file_stamp& b);

// The folder part of a path (without its last separator, "/" for the root),
// "." when it has none.
std::string folder_of(const std::string& path);
// The name part of a path: what follows the last separator.
std::string name_of(const std::string& path);
// The names in a folder, "." and ".." left out; false when it can't be read.
bool list_folder(const std::string& folder, std::vector<std::string>& names);

// The path of the file itself: every link and "." or ".." resolved. Empty
// when it can't be resolved (last_system_error says why); on a Windows
// without the call for it (XP), the path as given.
std::string real_path_of(const std::string& path);

// How a move went. A name moved whose folder's sync then failed is in
// place now, but a power cut may still undo the move.
enum class move_outcome { moved, moved_unsynced, not_moved };
// Moves from over to, replacing a file of that name (never what a link
// there points to), and waits until the rename is on the disk: rename and a
// sync of the folder; MoveFileExW with MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH.
move_outcome move_over(const std::string& from, const std::string& to);
// Moves from to to only when nothing has that name, synced as move_over
// (renameat2 RENAME_NOREPLACE, or link and unlink; MoveFileExW without
// MOVEFILE_REPLACE_EXISTING). not_moved when to is taken.
move_outcome move_to_free_name(const std::string& from, const std::string& to);

// Removes the name; false when it could not.
bool remove_file(const std::string& path);

// True when something has the name, a link (even a dangling one) included.
bool name_is_taken(const std::string& path);

// Removes the name when it is a regular file that no process holds locked
// (try_lock_for_run) or open (Windows: it was created without sharing), and
// that has no other name, or only one: other_name, when given (a move by
// link and unlink cut short leaves such a second name). Links, folders and
// anything else stay. False when it stays.
bool remove_unheld_file(const std::string& path,
                        const std::string& other_name = {});

enum class lock_attempt {
  taken,
  held_elsewhere,  // another handle holds it (EWOULDBLOCK,
                   // ERROR_LOCK_VIOLATION)
  unsupported,     // the file system has no locks (ENOLCK, ...)
};

// Takes the lock that lets one run at a time work on a file, without
// waiting: flock(LOCK_EX | LOCK_NB), or LockFileEx on a byte range far past
// any ROM's end (a Windows lock would otherwise bar the locker's own other
// handles). Held until the handle is closed, or the process ends.
lock_attempt try_lock_for_run(const owned_file& file);
// What a failed lock's system code means: only EWOULDBLOCK
// (ERROR_LOCK_VIOLATION) is another holder.
lock_attempt lock_attempt_for_error(int system_error);
