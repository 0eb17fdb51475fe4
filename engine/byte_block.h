// The engine's working blocks of bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

// A block of size bytes, or null when there is no memory for it (new with
// std::nothrow): the caller reports that as a failure of its call.
inline std::unique_ptr<unsigned char[]> allocate_block(size_t size) {
  return std::unique_ptr<unsigned char[]>(
      new (std::nothrow) unsigned char[size]);
}

#include <vector>

// A whole file's bytes in memory: a ROM's image, a patch. Growing one throws
// std::bad_alloc when there is no memory; each engine call that grows one
// catches it and returns its own no-memory result, so that no exception
// leaves the engine.
using byte_vector = std::vector<unsigned char>;
