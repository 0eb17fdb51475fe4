// The file layer on Windows: the wide-character calls, paths in UTF-8.
#include <windows.h>

#include <string>
#include <utility>

#include "engine/file_io.h"
#include "engine/file_io_system.h"

using file_io_detail::saved_system_error;
using file_io_detail::set_system_error;
using file_io_detail::without_trailing_punctuation;

native_file owned_file::invalid() { return INVALID_HANDLE_VALUE; }

int last_system_error() { return static_cast<int>(GetLastError()); }

namespace file_io_detail {

void set_system_error(int code) { SetLastError(static_cast<DWORD>(code)); }
int nothing_written_error() { return ERROR_WRITE_FAULT; }
int too_large_error() { return ERROR_FILE_TOO_LARGE; }
const char* path_separators() { return "\\/:"; }

}  // namespace file_io_detail

namespace {

// The code this layer sets for a refusal of its own.
constexpr int NOT_REGULAR_ERROR = ERROR_NOT_SUPPORTED;
constexpr int NO_MEMORY_ERROR = ERROR_NOT_ENOUGH_MEMORY;

// Past MAX_PATH the wide calls take a path only in its "\\?\" form, which
// the system passes on untouched: the path is made whole first.
std::wstring long_path_form(const std::wstring& path) {
  constexpr size_t LONGEST_PLAIN_PATH = MAX_PATH - 12;  // a folder's limit
  if (path.size() < LONGEST_PLAIN_PATH || path.compare(0, 4, L"\\\\?\\") == 0)
    return path;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring whole(needed, L'\0');
  const DWORD length =
      GetFullPathNameW(path.c_str(), needed, &whole[0], nullptr);
  if (length == 0 || length >= needed) return path;
  whole.resize(length);
  if (whole.compare(0, 2, L"\\\\") == 0)
    return L"\\\\?\\UNC\\" + whole.substr(2);
  return L"\\\\?\\" + whole;
}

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
  return long_path_form(text);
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

open_failure open_failure_of(const std::string& path, int system_error) {
  switch (system_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return open_failure::missing;
    case NOT_REGULAR_ERROR:
    case ERROR_DIRECTORY: return open_failure::not_regular;
    case ERROR_WRITE_PROTECT: return open_failure::read_only;
    case ERROR_ACCESS_DENIED: {
      // A file marked read-only, or one this user may not change (a
      // protected folder's, another user's): one code for both.
      const std::wstring name = wide(path);
      const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES
                                            : GetFileAttributesW(name.c_str());
      return attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_READONLY)
                 ? open_failure::read_only
                 : open_failure::no_write_access;
    }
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

}  // namespace

namespace file_io_detail {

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

}  // namespace file_io_detail

int64_t file_length(const owned_file& file) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(handle_of(file), &length)) return -1;
  return length.QuadPart;
}

bool sync_file(const owned_file& file) {
  return FlushFileBuffers(handle_of(file)) != 0;
}

bool close_file(owned_file& file) {
  if (!file) return true;
  return CloseHandle(file.release()) != 0;
}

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
  // A call that can't name a path past MAX_PATH at all (Wine's) says
  // ERROR_MORE_DATA whatever the buffer: the path as given, as on XP.
  if (length == 0 && GetLastError() == ERROR_MORE_DATA) return path;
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

bool remove_unheld_file(const std::string& path,
                        const std::string& other_name) {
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
    if (!file || !GetFileInformationByHandle(handle_of(file), &info))
      return false;
    const bool only_other_name =
        info.nNumberOfLinks == 2 && !other_name.empty() &&
        same_identity(identity_of(file), identity_of_path(other_name));
    if (info.nNumberOfLinks != 1 && !only_other_name) return false;
  }
  // A live run's new file is open without sharing: the removal fails.
  return DeleteFileW(name.c_str()) != 0;
}

lock_attempt lock_attempt_for_error(int system_error) {
  return system_error == ERROR_LOCK_VIOLATION ? lock_attempt::held_elsewhere
                                              : lock_attempt::unsupported;
}

lock_attempt try_lock_for_run(const owned_file& file) {
  OVERLAPPED where = at_offset(RUN_LOCK_OFFSET);
  if (LockFileEx(handle_of(file),
                 LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &where))
    return lock_attempt::taken;
  return lock_attempt_for_error(last_system_error());
}
