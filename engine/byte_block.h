// The engine's working blocks of bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

// A block of size bytes, or null when there is no memory for it: the
// engine reports that as a failure of the call, and no exception leaves it.
inline std::unique_ptr<unsigned char[]> allocate_block(size_t size) {
  return std::unique_ptr<unsigned char[]>(
      new (std::nothrow) unsigned char[size]);
}

#include <vector>

// A whole file's bytes in memory: a ROM's image, a patch.
using byte_vector = std::vector<unsigned char>;
