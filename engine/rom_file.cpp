#include "rom_file.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "file_handle.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Puts the finished copy in place of the backup, replacing an older one.
bool replace_file(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// An existing backup that can't be opened for writing is in use or
// read-only; it is left alone rather than replaced behind its owner's back.
bool existing_backup_is_writable(const std::string& path) {
  file_handle existing(std::fopen(path.c_str(), "rb"));
  if (!existing) return true;
  existing.reset();
  file_handle writable(std::fopen(path.c_str(), "r+b"));
  return writable != nullptr;
}

bool copy_whole_file(std::FILE* from, std::FILE* to) {
  std::unique_ptr<char[]> block(new char[FILE_BLOCK_SIZE]);
  for (;;) {
    size_t got = std::fread(block.get(), 1, FILE_BLOCK_SIZE, from);
    if (got > 0 && std::fwrite(block.get(), 1, got, to) != got) return false;
    if (got < FILE_BLOCK_SIZE) return !std::ferror(from);
  }
}

}  // namespace

int32_t measure_file_size(const std::string& path) {
  file_handle file(std::fopen(path.c_str(), "rb"));
  if (!file) return SIZE_FAILED;
  std::unique_ptr<char[]> block(new char[FILE_BLOCK_SIZE]);
  int64_t count = 0;
  for (;;) {
    size_t got = std::fread(block.get(), 1, FILE_BLOCK_SIZE, file.get());
    count += static_cast<int64_t>(got);
    // An endless device as a ROM ends the count instead of hanging.
    if (got < FILE_BLOCK_SIZE || count > INT32_MAX) break;
  }
  // A read that failed before the end, or a length no result can hold, is
  // not a size the caller can act on.
  if (std::ferror(file.get()) || count > INT32_MAX) return SIZE_FAILED;
  return static_cast<int32_t>(count);
}

std::string backup_path_for(const std::string& rom_path) {
  return rom_path + ".bak";
}

int32_t make_backup(const std::string& rom_path) {
  const std::string backup_path = backup_path_for(rom_path);
  const std::string partial_path = backup_path + ".tmp";

  file_handle rom(std::fopen(rom_path.c_str(), "rb"));
  if (!rom || !existing_backup_is_writable(backup_path)) return BACKUP_FAILED;
  file_handle partial(std::fopen(partial_path.c_str(), "wb"));
  if (!partial) return BACKUP_FAILED;

  bool copied = copy_whole_file(rom.get(), partial.get());
  copied = close_file(partial) && copied;
  rom.reset();
  if (copied && replace_file(partial_path, backup_path)) return BACKUP_MADE;
  std::remove(partial_path.c_str());
  return BACKUP_FAILED;
}
