// What the portable part of the file layer (file_io.cpp) asks of each
// system's part (file_io_posix.cpp, file_io_windows.cpp). Only the file
// layer includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/file_io.h"

namespace file_io_detail {

// Sets the code last_system_error() tells next.
void set_system_error(int code);
// The codes this layer sets for refusals of its own: a write that moved
// nothing (EIO, ERROR_WRITE_FAULT), a file over a limit (EFBIG,
// ERROR_FILE_TOO_LARGE).
int nothing_written_error();
int too_large_error();
// The characters that end a path's folder part.
const char* path_separators();

// One call of the system's own: the bytes moved, 0 at the end of the file
// (reading), or -1 on an error. A signal's interruption is retried.
int64_t read_once(const owned_file& file, uint64_t offset, unsigned char* into,
                  size_t count);
int64_t write_once(const owned_file& file, uint64_t offset,
                   const unsigned char* from, size_t count);

// Keeps the code of a failed call across the closing of a handle, so that a
// failure seen by the caller still tells its own reason.
struct saved_system_error {
  int code = last_system_error();
  ~saved_system_error() { set_system_error(code); }
};

// The system's words without the period or line break they end with.
std::string without_trailing_punctuation(std::string text);

}  // namespace file_io_detail
