// Whole-file reads and copies for the bench programs. Each caller says what
// a failure means for it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

// Reads the whole file at path into content; false on any failure, with errno
// from the call that failed.
inline bool read_whole(const char* path, std::vector<unsigned char>& content) {
  int fd = open(path, O_RDONLY);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return false;
  content.resize(static_cast<size_t>(status.st_size));
  for (size_t done = 0; done < content.size();) {
    ssize_t got = read(fd, content.data() + done, content.size() - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  close(fd);
  return true;
}

// Copies length bytes from one descriptor to the other in the kernel, from
// where each stands; false on any failure.
inline bool copy_bytes(int from, int to, size_t length) {
  for (size_t left = length; left > 0;) {
    ssize_t done = copy_file_range(from, nullptr, to, nullptr, left, 0);
    if (done <= 0) return false;
    left -= static_cast<size_t>(done);
  }
  return true;
}
