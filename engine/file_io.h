// The engine's files, one layer over the operating system: paths are UTF-8
// (turned into wide characters at the Windows edge), only regular files are
// opened, nothing is followed or replaced that another program could have
// planted, and every call tells an error apart from the end of a file.
//
// Every function reports failure in its result and leaves errno (or
// GetLastError) as the system set it. No call blocks on a FIFO or a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// Opens an existing regular file, following links (the user chose the
// name). Never creates a file. A FIFO, device, socket or folder is refused
// without blocking. Not open on failure.
owned_file open_regular_file(const std::string& path, file_access access);

// Creates a file that did not exist, for reading and writing, with the given
// POSIX permission bits (ignored on Windows). Fails when anything at all has
// that name already, a link included: nothing is followed or truncated
// (O_CREAT | O_EXCL | O_NOFOLLOW; CREATE_NEW).
owned_file create_new_file(const std::string& path, unsigned permissions);

// Reads up to count bytes from offset. Returns the bytes read (fewer than
// count only at the end of the file), or -1 on a read error.
int64_t read_at(const owned_file& file, uint64_t offset, void* into,
                size_t count);

// Writes all count bytes at offset; a write past the end extends the file
// (with zeros between). False on any error, a short write included.
bool write_at(const owned_file& file, uint64_t offset, const void* from,
              size_t count);

// The file's length as the file system tells it, or -1.
int64_t file_length(const owned_file& file);

// Cuts or extends (with zeros) the file to length.
bool set_file_length(const owned_file& file, uint64_t length);

// Waits until what was written to the file is on the disk.
bool sync_file(const owned_file& file);

// Closes the file now; false when the close reported an error (a write that
// failed late).
bool close_file(owned_file& file);

// The file's permission bits (st_mode & 0777); 0644 where there are none.
unsigned permission_bits(const owned_file& file);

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

// Moves from over to, replacing a file of that name (never what a link
// there points to), and waits until the rename is on the disk: rename and a
// sync of the folder; MoveFileExW with MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH.
bool replace_file(const std::string& from, const std::string& to);

// Removes the name; false when it could not.
bool remove_file(const std::string& path);

// True when something has the name, a link (even a dangling one) included.
bool name_is_taken(const std::string& path);

// Takes the lock that lets one run at a time work on a file, without
// waiting: flock(LOCK_EX | LOCK_NB), or LockFileEx on a byte range far past
// any ROM's end (a Windows lock would otherwise bar the locker's own other
// handles). Held until the handle is closed, or the process ends. False
// when another handle holds it.
bool try_lock_for_run(const owned_file& file);
