#include "engine/file_io.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#endif

namespace {

// Keeps the code of a failed call across the closing of a handle, so that a
// failure seen by the caller still tells its own reason.
struct saved_system_error {
  int code = last_system_error();
  ~saved_system_error();
};

}  // namespace

owned_file::owned_file(owned_file&& other) noexcept
    : file_(std::exchange(other.file_, invalid())) {}

owned_file& owned_file::operator=(owned_file&& other) noexcept {
  if (this != &other) {
    close_file(*this);
    file_ = std::exchange(other.file_, invalid());
  }
  return *this;
}

owned_file::~owned_file() {
  if (!is_open()) return;
  saved_system_error saved;
  close_file(*this);
}

bool owned_file::is_open() const { return file_ != invalid(); }

native_file owned_file::release() { return std::exchange(file_, invalid()); }

namespace {

std::string without_trailing_punctuation(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

#ifdef _WIN32

// ------------------------------------------------------------------ Windows

native_file owned_file::invalid() { return INVALID_HANDLE_VALUE; }

int last_system_error() { return static_cast<int>(GetLastError()); }

namespace {

saved_system_error::~saved_system_error() {
  SetLastError(static_cast<DWORD>(code));
}

void set_system_error(int code) { SetLastError(static_cast<DWORD>(code)); }

// The codes this layer sets for refusals of its own.
constexpr int NOT_REGULAR_ERROR = ERROR_NOT_SUPPORTED;
constexpr int NOTHING_WRITTEN_ERROR = ERROR_WRITE_FAULT;
constexpr int TOO_LARGE_ERROR = ERROR_FILE_TOO_LARGE;
constexpr int NO_MEMORY_ERROR = ERROR_NOT_ENOUGH_MEMORY;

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

std::string utf8_of(const wchar_t* text, size_t count) {
  if (count == 0) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count),
                                   nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), &out[0],
                      length, nullptr, nullptr);
  return out;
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

// A handle that only asks for the file's attributes: neither a file held
// without sharing nor a folder stands in the way. Through links.
owned_file open_for_attributes(const std::string& path) {
  std::wstring name = wide(path);
  if (name.empty()) return owned_file();
  return owned_file(CreateFileW(name.c_str(), 0, SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
}

}  // namespace

int no_memory_system_error() { return NO_MEMORY_ERROR; }

system_cause cause_of_system_error(int code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return system_cause::not_allowed;
    case ERROR_FILENAME_EXCED_RANGE: return system_cause::name_too_long;
    case ERROR_DIRECTORY: return system_cause::is_a_folder;
  }
  return system_cause::other;
}

std::string system_error_text(int code) {
  wchar_t* text = nullptr;
  // Language 0: the user's own language first, as the system's boxes use.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  std::string words;
  if (length > 0 && text) words = utf8_of(text, length);
  if (text) LocalFree(text);
  words = without_trailing_punctuation(words);
  return words.empty() ? "Error " + std::to_string(code) : words;
}

owned_file open_regular_file(const std::string& path, file_access access) {
  std::wstring name = wide(path);
  if (name.empty()) {
    set_system_error(ERROR_INVALID_NAME);
    return owned_file();
  }
  DWORD rights =
      access == file_access::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // Only the ROM's and the patch's sharing decide, as with the C library's
  // opens: the delete right stays out of it.
  HANDLE file =
      CreateFileW(name.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  owned_file opened(file);
  if (!opened) {
    // A folder opened as a file is refused as if it were read-only; its
    // own code tells it apart.
    if (GetLastError() == ERROR_ACCESS_DENIED) {
      DWORD attributes = GetFileAttributesW(name.c_str());
      set_system_error(attributes != INVALID_FILE_ATTRIBUTES &&
                               (attributes & FILE_ATTRIBUTE_DIRECTORY)
                           ? ERROR_DIRECTORY
                           : ERROR_ACCESS_DENIED);
    }
    return owned_file();
  }
  if (!is_regular(file)) {
    close_file(opened);
    set_system_error(NOT_REGULAR_ERROR);
    return owned_file();
  }
  // Windows itself refuses to write a read-only file, but Wine run by root
  // opens one for writing all the same; the attribute decides here too.
  BY_HANDLE_FILE_INFORMATION info;
  if (access == file_access::read_write &&
      GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    close_file(opened);
    set_system_error(ERROR_ACCESS_DENIED);
    return owned_file();
  }
  return opened;
}

open_failure open_failure_of(const std::string&, int system_error) {
  switch (system_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return open_failure::missing;
    case NOT_REGULAR_ERROR:
    case ERROR_DIRECTORY: return open_failure::not_regular;
    case ERROR_WRITE_PROTECT:
    case ERROR_ACCESS_DENIED: return open_failure::no_write_access;
    default: return open_failure::other;
  }
}

file_permissions permissions_of_path(const std::string& path) {
  file_permissions permissions;
  std::wstring name = wide(path);
  DWORD attributes =
      name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return permissions;
  permissions.attributes = attributes;
  permissions.known = true;
  return permissions;
}

owned_file create_new_file(const std::string& path,
                           const file_permissions& like) {
  std::wstring name = wide(path);
  if (name.empty()) {
    set_system_error(ERROR_INVALID_NAME);
    return owned_file();
  }
  // Read-only would bar the swap that follows; the rest is kept.
  DWORD attributes =
      like.attributes &
      (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  // No sharing: while it is open, no other process can open or remove it,
  // which is how a later run tells a live run's new file from a leftover.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, CREATE_NEW, attributes, nullptr);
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
  return identity_of(open_for_attributes(path));
}

file_stamp stamp_of(const owned_file& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(handle_of(file), &info)) return {};
  file_stamp stamp;
  stamp.identity = {info.dwVolumeSerialNumber,
                    uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
                    true};
  stamp.length = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  // In 100-nanosecond steps.
  stamp.modified_ns = static_cast<int64_t>(
      (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
       info.ftLastWriteTime.dwLowDateTime) *
      100);
  stamp.known = true;
  return stamp;
}

file_stamp stamp_of_path(const std::string& path) {
  return stamp_of(open_for_attributes(path));
}

std::string real_path_of(const std::string& path) {
  // Looked up at run time: Windows XP has no such call, and keeps the path
  // as given there.
  using final_path_call = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto final_path = reinterpret_cast<final_path_call>(reinterpret_cast<void*>(
      kernel ? GetProcAddress(kernel, "GetFinalPathNameByHandleW") : nullptr));
  if (!final_path) return path;
  owned_file file = open_for_attributes(path);
  if (!file) return {};
  std::wstring name(MAX_PATH, L'\0');
  DWORD length =
      final_path(handle_of(file), &name[0], static_cast<DWORD>(name.size()), 0);
  if (length >= name.size()) {
    name.resize(length + 1);
    length = final_path(handle_of(file), &name[0],
                        static_cast<DWORD>(name.size()), 0);
  }
  if (length == 0 || length >= name.size()) return {};
  name.resize(length);
  // "\\?\C:\..." and "\\?\UNC\server\..." back to the spellings users know.
  if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0)
    name = L"\\\\" + name.substr(8);
  else if (name.compare(0, 4, L"\\\\?\\") == 0)
    name = name.substr(4);
  return utf8_of(name.data(), name.size());
}

namespace {

// MOVEFILE_WRITE_THROUGH: the call returns once the move is on the disk.
move_outcome move_file(const std::string& from, const std::string& to,
                       DWORD flags) {
  std::wstring source = wide(from), target = wide(to);
  if (source.empty() || target.empty()) {
    set_system_error(ERROR_INVALID_NAME);
    return move_outcome::not_moved;
  }
  // A virus scanner or an indexer may hold a file just written for a
  // moment after it is closed; a held ROM stays held, and fails in the end.
  constexpr int TRIES = 5;
  constexpr DWORD PAUSE_MS = 100;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(),
                    flags | MOVEFILE_WRITE_THROUGH))
      return move_outcome::moved;
    const DWORD error = GetLastError();
    if (attempt == TRIES ||
        (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
         error != ERROR_LOCK_VIOLATION))
      return move_outcome::not_moved;
    Sleep(PAUSE_MS);
  }
}

}  // namespace

// MoveFileExW rather than ReplaceFileW: ReplaceFileW would carry over the
// ROM's security descriptor and creation time too, but it is no single
// step. It moves the ROM away before the new file in, and failing between
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT) it can leave no file at the ROM's
// name. The new file is made with the ROM's attributes, and its folder's
// inherited rights are the ones a file saved there would get anyway.
move_outcome move_over(const std::string& from, const std::string& to) {
  return move_file(from, to, MOVEFILE_REPLACE_EXISTING);
}

move_outcome move_to_free_name(const std::string& from, const std::string& to) {
  return move_file(from, to, 0);
}

bool remove_file(const std::string& path) {
  std::wstring name = wide(path);
  return !name.empty() && DeleteFileW(name.c_str()) != 0;
}

bool list_folder(const std::string& folder, std::vector<std::string>& names) {
  std::wstring pattern = wide(folder);
  if (pattern.empty()) return false;
  if (pattern.back() != L'\\' && pattern.back() != L'/' &&
      pattern.back() != L':')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return false;
  do {
    std::string name = utf8_of(found.cFileName, wcslen(found.cFileName));
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
  return true;
}

bool name_is_taken(const std::string& path) {
  std::wstring name = wide(path);
  return !name.empty() &&
         GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool remove_unheld_file(const std::string& path) {
  std::wstring name = wide(path);
  if (name.empty()) return false;
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                     FILE_ATTRIBUTE_READONLY)))
    return false;
  {
    BY_HANDLE_FILE_INFORMATION info;
    owned_file file = open_for_attributes(path);
    if (!file || !GetFileInformationByHandle(handle_of(file), &info) ||
        info.nNumberOfLinks != 1)
      return false;
  }
  // A live run's new file is open without sharing: the removal fails.
  return DeleteFileW(name.c_str()) != 0;
}

int32_t lock_attempt_for_error(int system_error) {
  return system_error == ERROR_LOCK_VIOLATION ? LOCK_HELD_ELSEWHERE
                                              : LOCK_UNSUPPORTED;
}

int32_t try_lock_for_run(const owned_file& file) {
  OVERLAPPED where = at_offset(RUN_LOCK_OFFSET);
  if (LockFileEx(handle_of(file),
                 LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &where))
    return LOCK_TAKEN;
  return lock_attempt_for_error(last_system_error());
}

#else

// -------------------------------------------------------------------- POSIX

native_file owned_file::invalid() { return -1; }

int last_system_error() { return errno; }

namespace {

saved_system_error::~saved_system_error() { errno = code; }

void set_system_error(int code) { errno = code; }

// The codes this layer sets for refusals of its own.
constexpr int NOT_REGULAR_ERROR = EINVAL;
constexpr int NOTHING_WRITTEN_ERROR = EIO;
constexpr int TOO_LARGE_ERROR = EFBIG;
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

open_failure open_failure_of(const std::string&, int system_error) {
  switch (system_error) {
    case ENOENT:
    case ENOTDIR: return open_failure::missing;
    case NOT_REGULAR_ERROR:
    case EISDIR:
    case ENXIO:
    case ENODEV: return open_failure::not_regular;
    case EACCES:
    case EPERM:
    case EROFS: return open_failure::no_write_access;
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

bool remove_unheld_file(const std::string& path) {
  struct stat named;
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
      named.st_nlink != 1)
    return false;
  int descriptor = retried([&] {
    return open(path.c_str(),
                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (descriptor < 0) return false;
  owned_file file(descriptor);
  if (!same_identity(identity_of(file), stamp_from(named).identity) ||
      try_lock_for_run(file) != LOCK_TAKEN)
    return false;
  // Still the file that was locked under that name, not one put there since.
  struct stat now;
  if (lstat(path.c_str(), &now) != 0 ||
      !same_identity(stamp_from(now).identity, identity_of(file)))
    return false;
  return unlink(path.c_str()) == 0;
}

int32_t lock_attempt_for_error(int system_error) {
  return system_error == EWOULDBLOCK || system_error == EAGAIN
             ? LOCK_HELD_ELSEWHERE
             : LOCK_UNSUPPORTED;
}

int32_t try_lock_for_run(const owned_file& file) {
  if (retried([&] { return flock(descriptor_of(file), LOCK_EX | LOCK_NB); }) ==
      0)
    return LOCK_TAKEN;
  return lock_attempt_for_error(last_system_error());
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
    if (put < 0) return false;
    if (put == 0) {
      set_system_error(NOTHING_WRITTEN_ERROR);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

namespace {

// Makes out size bytes long; false when there is no memory for it.
bool resize_for(std::vector<unsigned char>& out, size_t size) {
  try {
    out.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    set_system_error(NO_MEMORY_ERROR);
    return false;
  } catch (const std::length_error&) {
    set_system_error(NO_MEMORY_ERROR);
    return false;
  }
}

}  // namespace

int64_t read_whole_file(const owned_file& file, uint64_t limit,
                        std::vector<unsigned char>& out) {
  const int64_t told = file_length(file);
  if (told < 0) return -1;
  if (static_cast<uint64_t>(told) > limit) {
    set_system_error(TOO_LARGE_ERROR);
    return -2;
  }
  // One byte more than the length told, to see a file that grew since.
  size_t room = static_cast<size_t>(told) + 1;
  size_t done = 0;
  for (;;) {
    if (!resize_for(out, room)) return -3;
    int64_t got = read_at(file, done, out.data() + done, room - done);
    if (got < 0) return -1;
    done += static_cast<size_t>(got);
    if (done < room) break;  // the end
    if (done > limit) {
      set_system_error(TOO_LARGE_ERROR);
      return -2;
    }
    room =
        static_cast<size_t>(std::min<uint64_t>(limit + 1, uint64_t{room} * 2));
  }
  out.resize(done);
  return static_cast<int64_t>(done);
}

namespace {

#ifdef _WIN32
constexpr const char* PATH_SEPARATORS = "\\/:";
#else
constexpr const char* PATH_SEPARATORS = "/";
#endif

}  // namespace

std::string folder_of(const std::string& path) {
  size_t separator = path.find_last_of(PATH_SEPARATORS);
  if (separator == std::string::npos) return ".";
  if (separator == 0) return path.substr(0, 1);
  // "C:\game.smc" and "C:game.smc" keep the drive's own folder.
  if (path[separator] == ':' || path[separator - 1] == ':')
    return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

std::string name_of(const std::string& path) {
  size_t separator = path.find_last_of(PATH_SEPARATORS);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool replace_file(const std::string& from, const std::string& to) {
  return move_over(from, to) == move_outcome::moved;
}

bool same_identity(const file_identity& a, const file_identity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

bool same_stamp(const file_stamp& a, const file_stamp& b) {
  return a.known && b.known && same_identity(a.identity, b.identity) &&
         a.length == b.length && a.modified_ns == b.modified_ns;
}
