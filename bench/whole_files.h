// Whole-file reads and the write-sync-rename of a new file, for the bench
// programs. Each caller says what a failure means for it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

// file_bytes: a file read whole needs no clearing first, as the read fills
// it.
#include "engine/byte_block.h"

// Reads the whole file at path into content; false on any failure, with errno
// from the call that failed.
template <typename byte_container>
bool read_whole(const char* path, byte_container& content) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat status;
  bool read_all = fstat(fd, &status) == 0;
  if (read_all) content.resize(static_cast<size_t>(status.st_size));
  for (size_t done = 0; read_all && done < content.size();) {
    ssize_t got = read(fd, content.data() + done, content.size() - done);
    read_all = got > 0;
    if (read_all) done += static_cast<size_t>(got);
  }
  close(fd);
  return read_all;
}

// The folder a path's file is in, for its sync.
inline std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes content to a new file at temporary (created exclusively), syncs it,
// renames it over final and syncs the folder: what any program that swaps a
// whole file in safely has to do, and nothing more.
inline bool swap_in_whole(const std::string& temporary,
                          const std::string& final,
                          const unsigned char* content, size_t size) {
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  bool written = true;
  for (size_t done = 0; written && done < size;) {
    ssize_t put = write(fd, content + done, size - done);
    written = put > 0;
    if (written) done += static_cast<size_t>(put);
  }
  written = written && fsync(fd) == 0;
  if (close(fd) != 0 || !written) return false;
  if (rename(temporary.c_str(), final.c_str()) != 0) return false;
  int folder = open(folder_of(final).c_str(), O_RDONLY | O_DIRECTORY);
  if (folder < 0) return false;
  bool synced = fsync(folder) == 0;
  return close(folder) == 0 && synced;
}
