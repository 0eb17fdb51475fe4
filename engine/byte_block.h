// The engine's working blocks of bytes.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

// A whole file's bytes in memory: a ROM's image, a patch. Growing one throws
// std::bad_alloc when there is no memory; each engine call that grows one
// catches it and returns its own no-memory result, so that no exception
// leaves the engine.
using byte_vector = std::vector<unsigned char>;

// An allocator whose vectors grow by bytes left as they were: a file is read
// into memory that is not cleared first, as the read fills it anyway.
template <typename T>
struct uncleared_allocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = uncleared_allocator<U>;
  };
  uncleared_allocator() noexcept = default;
  template <typename U>
  uncleared_allocator(const uncleared_allocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
// A file's bytes as they were read whole. Growing it throws std::bad_alloc
// when there is no memory, as a byte_vector's growth does.
using file_bytes =
    std::vector<unsigned char, uncleared_allocator<unsigned char>>;
