// The file layer's portable part: the read and write loops, the whole-file
// read, the names in a path; each system's own calls are in
// file_io_posix.cpp and file_io_windows.cpp.
#include "engine/file_io.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "engine/file_io_system.h"

using file_io_detail::saved_system_error;
using file_io_detail::set_system_error;

// The source is left holding invalid(), so its destructor finds nothing to close and the handle
// has one owner.
owned_file::owned_file(owned_file&& other) noexcept
    : file_(std::exchange(other.file_, invalid())) {}

owned_file& owned_file::operator=(owned_file&& other) noexcept {
  // Without this test a self-move would close the very handle it is meant to keep.
  if (this != &other) {
    close_file(*this);
    file_ = std::exchange(other.file_, invalid());
  }
  return *this;
}

owned_file::~owned_file() {
  if (!is_open()) return;
  // Declared before the close so that its destructor runs after it: a caller that returns early on
  // a failure still finds that failure's code, whatever the close sets.
  saved_system_error saved;
  close_file(*this);
}

bool owned_file::is_open() const { return file_ != invalid(); }

// The caller now has to close the handle. close_file goes through here too, so the destructor
// can't close the same handle a second time.
native_file owned_file::release() { return std::exchange(file_, invalid()); }

namespace file_io_detail {

std::string without_trailing_punctuation(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace file_io_detail

int64_t read_at(const owned_file& file, uint64_t offset, void* into,
                size_t count) {
  auto* bytes = static_cast<unsigned char*>(into);
  size_t done = 0;
  // One system call may move less than asked (on Windows at most 0x40000000 bytes), so each pass
  // asks for the rest, at an offset and address both advanced by done.
  while (done < count) {
    int64_t got = file_io_detail::read_once(file, offset + done, bytes + done,
                                            count - done);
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
    int64_t put = file_io_detail::write_once(file, offset + done, bytes + done,
                                             count - done);
    if (put < 0) return false;
    if (put == 0) {
      // The system call itself succeeded, so it left no code that would explain the failure.
      set_system_error(file_io_detail::nothing_written_error());
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

namespace {

// Makes out size bytes long; false when there is no memory for it.
template <typename byte_vector_type>
bool resize_for(byte_vector_type& out, size_t size) {
  // A vector throws length_error for a size beyond max_size() and bad_alloc when the allocation
  // fails; callers see one code for both.
  try {
    out.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    set_system_error(no_memory_system_error());
    return false;
  } catch (const std::length_error&) {
    set_system_error(no_memory_system_error());
    return false;
  }
}

template <typename byte_vector_type>
whole_read read_whole_into(const owned_file& file, uint64_t limit,
                           byte_vector_type& out) {
  const int64_t told = file_length(file);
  if (told < 0) return whole_read::read_error;
  if (static_cast<uint64_t>(told) > limit) {
    set_system_error(file_io_detail::too_large_error());
    return whole_read::too_large;
  }
  // One byte more than the length told, to see a file that grew since.
  size_t room = static_cast<size_t>(told) + 1;
  size_t done = 0;
  // With 100 bytes told, room is 101 and a read of 100 ends the loop. Had the file grown to 300,
  // room would go 101, 202, 404, and the third read would stop short at 300.
  for (;;) {
    if (!resize_for(out, room)) return whole_read::no_memory;
    int64_t got = read_at(file, done, out.data() + done, room - done);
    if (got < 0) return whole_read::read_error;
    done += static_cast<size_t>(got);
    if (done < room) break;  // the end
    if (done > limit) {
      set_system_error(file_io_detail::too_large_error());
      return whole_read::too_large;
    }
    // Capped at limit + 1, since one byte over is enough to prove the file too large. Here done
    // equals room and is within limit, so room still grows on each pass.
    room =
        static_cast<size_t>(std::min<uint64_t>(limit + 1, uint64_t{room} * 2));
  }
  // Drops the spare room that was there only to detect the end.
  out.resize(done);
  return whole_read::read;
}

}  // namespace

whole_read read_whole_file(const owned_file& file, uint64_t limit,
                           file_bytes& out) {
  return read_whole_into(file, limit, out);
}

whole_read read_whole_file(const owned_file& file, uint64_t limit,
                           std::vector<unsigned char>& out) {
  return read_whole_into(file, limit, out);
}

std::string folder_of(const std::string& path) {
  size_t separator = path.find_last_of(file_io_detail::path_separators());
  if (separator == std::string::npos) return ".";
  // "/game.smc" gives "/". Returning here also keeps the index separator - 1 below within the
  // string.
  if (separator == 0) return path.substr(0, 1);
  // "C:\game.smc" and "C:game.smc" keep the drive's own folder.
  if (path[separator] == ':' || path[separator - 1] == ':')
    return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

std::string name_of(const std::string& path) {
  size_t separator = path.find_last_of(file_io_detail::path_separators());
  // A path that ends in a separator gives an empty name.
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool same_identity(const file_identity& a, const file_identity& b) {
  // Two unknown identities both hold zeros and would compare equal without the known tests.
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

bool same_stamp(const file_stamp& a, const file_stamp& b) {
  return a.known && b.known && same_identity(a.identity, b.identity) &&
         a.length == b.length && a.modified_ns == b.modified_ns;
}
