// A FILE* that closes itself; the engine's files never outlive a call.
#pragma once

#include <cstdio>
#include <memory>

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Closes the file now and says whether everything written reached it.
inline bool close_file(file_handle& file) {
  return std::fclose(file.release()) == 0;
}

// The size of the blocks the engine moves bytes in.
constexpr size_t FILE_BLOCK_SIZE = 1 << 20;
