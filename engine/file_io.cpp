#include "engine/file_io.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

owned_file::owned_file(owned_file&& other) noexcept
    : file_(std::exchange(other.file_, invalid())) {}

owned_file& owned_file::operator=(owned_file&& other) noexcept {
  if (this != &other) {
    close_file(*this);
    file_ = std::exchange(other.file_, invalid());
  }
  return *this;
}

owned_file::~owned_file() { close_file(*this); }

bool owned_file::is_open() const { return file_ != invalid(); }

native_file owned_file::release() { return std::exchange(file_, invalid()); }

#ifdef _WIN32

// ------------------------------------------------------------------ Windows

native_file owned_file::invalid() { return INVALID_HANDLE_VALUE; }

namespace {

// The program keeps paths in UTF-8; the system's wide calls take them as
// they are, whatever the ANSI code page can spell.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                   static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                      static_cast<int>(utf8.size()), &text[0], length);
  return text;
}

HANDLE handle_of(const owned_file& file) { return file.get(); }

// A look at a file's identity must not stand in anyone's way.
constexpr DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_regular(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(file, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

// Far past the end of any ROM, so that no read or write of the file meets it.
constexpr uint64_t RUN_LOCK_OFFSET = 0x7FFFFFFF00000000ull;

}  // namespace

owned_file open_regular_file(const std::string& path, file_access access) {
  std::wstring name = wide(path);
  if (name.empty()) return owned_file();
  DWORD rights =
      access == file_access::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // Only the ROM's and the patch's sharing decide, as with the C library's
  // opens: the delete right stays out of it.
  HANDLE file =
      CreateFileW(name.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  owned_file opened(file);
  if (!opened || !is_regular(file)) return owned_file();
  return opened;
}

owned_file create_new_file(const std::string& path, unsigned) {
  std::wstring name = wide(path);
  if (name.empty()) return owned_file();
  HANDLE file =
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return owned_file(file);
}

namespace {

// What one ReadFile or WriteFile is asked to move: a DWORD holds the count,
// and the loops in read_at and write_at call again for the rest.
DWORD dword_count(size_t count) {
  constexpr size_t MOST_PER_CALL = 0x40000000;
  return static_cast<DWORD>(count < MOST_PER_CALL ? count : MOST_PER_CALL);
}

// One call of the system's own: the bytes moved, 0 at the end of the file
// (reading), or -1 on an error.
int64_t read_once(const owned_file& file, uint64_t offset, unsigned char* into,
                  size_t count) {
  OVERLAPPED where = at_offset(offset);
  DWORD got = 0;
  if (ReadFile(handle_of(file), into, dword_count(count), &got, &where))
    return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

int64_t write_once(const owned_file& file, uint64_t offset,
                   const unsigned char* from, size_t count) {
  OVERLAPPED where = at_offset(offset);
  DWORD put = 0;
  if (!WriteFile(handle_of(file), from, dword_count(count), &put, &where))
    return -1;
  return put;
}

}  // namespace

int64_t file_length(const owned_file& file) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(handle_of(file), &length)) return -1;
  return length.QuadPart;
}

bool set_file_length(const owned_file& file, uint64_t length) {
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(handle_of(file), end, nullptr, FILE_BEGIN) &&
         SetEndOfFile(handle_of(file));
}

bool sync_file(const owned_file& file) {
  return FlushFileBuffers(handle_of(file)) != 0;
}

bool close_file(owned_file& file) {
  if (!file) return true;
  return CloseHandle(file.release()) != 0;
}

unsigned permission_bits(const owned_file&) { return 0644; }

file_identity identity_of(const owned_file& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(handle_of(file), &info)) return {};
  return {info.dwVolumeSerialNumber,
          uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, true};
}

file_identity identity_of_path(const std::string& path) {
  std::wstring name = wide(path);
  if (name.empty()) return {};
  // No read or write access: only the file's attributes are asked for, so
  // neither a file held without sharing nor a folder stands in the way.
  owned_file file(CreateFileW(name.c_str(), 0, SHARE_ALL, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
  return identity_of(file);
}

bool replace_file(const std::string& from, const std::string& to) {
  std::wstring source = wide(from), target = wide(to);
  return !source.empty() && !target.empty() &&
         MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove_file(const std::string& path) {
  std::wstring name = wide(path);
  return !name.empty() && DeleteFileW(name.c_str()) != 0;
}

bool name_is_taken(const std::string& path) {
  std::wstring name = wide(path);
  return !name.empty() &&
         GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool try_lock_for_run(const owned_file& file) {
  OVERLAPPED where = at_offset(RUN_LOCK_OFFSET);
  return LockFileEx(handle_of(file),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                    0, &where) != 0;
}

#else

// -------------------------------------------------------------------- POSIX

native_file owned_file::invalid() { return -1; }

namespace {

int descriptor_of(const owned_file& file) { return file.get(); }

// Makes the call again for as long as a signal interrupts it.
template <typename system_call>
auto retried(system_call&& call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// O_NONBLOCK has no effect on a regular file; it is dropped so that the
// descriptor behaves the same whoever reads its flags.
bool make_blocking(int descriptor) {
  int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool sync_folder_of(const std::string& path) {
  int folder =
      open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  owned_file closer(folder);
  return fsync(folder) == 0;
}

}  // namespace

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
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    close_file(file);
    errno = EINVAL;
    return owned_file();
  }
  if (!make_blocking(descriptor)) return owned_file();
  return file;
}

owned_file create_new_file(const std::string& path, unsigned permissions) {
  int descriptor = retried([&] {
    return open(path.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(permissions & 07777));
  });
  if (descriptor < 0) return owned_file();
  // The process's umask may have taken bits away; the copy gets exactly the
  // bits asked for, and never more.
  if (fchmod(descriptor, static_cast<mode_t>(permissions & 0777)) != 0) {
    close(descriptor);
    unlink(path.c_str());
    return owned_file();
  }
  return owned_file(descriptor);
}

namespace {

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

}  // namespace

int64_t file_length(const owned_file& file) {
  struct stat info;
  if (fstat(descriptor_of(file), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool set_file_length(const owned_file& file, uint64_t length) {
  return retried([&] {
           return ftruncate(descriptor_of(file), static_cast<off_t>(length));
         }) == 0;
}

bool sync_file(const owned_file& file) {
  return retried([&] { return fsync(descriptor_of(file)); }) == 0;
}

bool close_file(owned_file& file) {
  if (!file) return true;
  // Not retried on EINTR: the descriptor is gone either way on Linux.
  return close(file.release()) == 0;
}

unsigned permission_bits(const owned_file& file) {
  struct stat info;
  if (fstat(descriptor_of(file), &info) != 0) return 0644;
  return static_cast<unsigned>(info.st_mode & 0777);
}

file_identity identity_of(const owned_file& file) {
  struct stat info;
  if (!file || fstat(descriptor_of(file), &info) != 0) return {};
  return {static_cast<uint64_t>(info.st_dev),
          static_cast<uint64_t>(info.st_ino), true};
}

file_identity identity_of_path(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return {static_cast<uint64_t>(info.st_dev),
          static_cast<uint64_t>(info.st_ino), true};
}

bool replace_file(const std::string& from, const std::string& to) {
  // A rename is on the disk only once the folder that holds the name is.
  return rename(from.c_str(), to.c_str()) == 0 && sync_folder_of(to);
}

bool remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

bool name_is_taken(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool try_lock_for_run(const owned_file& file) {
  return retried([&] {
           return flock(descriptor_of(file), LOCK_EX | LOCK_NB);
         }) == 0;
}

#endif

int64_t read_at(const owned_file& file, uint64_t offset, void* into,
                size_t count) {
  auto* bytes = static_cast<unsigned char*>(into);
  size_t done = 0;
  while (done < count) {
    int64_t got = read_once(file, offset + done, bytes + done, count - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

// A write that moves nothing would never finish: it counts as a failure.
bool write_at(const owned_file& file, uint64_t offset, const void* from,
              size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(from);
  size_t done = 0;
  while (done < count) {
    int64_t put = write_once(file, offset + done, bytes + done, count - done);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool same_identity(const file_identity& a, const file_identity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}
