/*
 * Plays the file traffic of a patch run through POSIX calls, with one shared buffer as source and
 * destination of the data. Reads leave file bytes in that buffer and later writes send out
 * whatever it holds, so the lengths and offsets matter here and not the contents.
 * floor_whole_command chains the other floors in the order of a real run, and a failed open, read
 * or write ends the chain with a std::runtime_error.
 */
#include "floors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t BLOCK = 1 << 20;

// One block for every floor, made once: the floor pays for no allocation.
unsigned char* floor_block() {
  // The static initializer runs on the first call only. The memset touches the whole block, so its
  // pages are already mapped when the first read or write uses it.
  static unsigned char* block = [] {
    auto* made = static_cast<unsigned char*>(std::malloc(BLOCK));
    std::memset(made, 0, BLOCK);
    return made;
  }();
  return block;
}

int open_or_throw(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) throw std::runtime_error("floor cannot open " + path);
  return fd;
}

// pwrite may take fewer bytes than asked, so the loop moves on by what was written. It leaves the
// descriptor's own position alone.
void write_all(int fd, const unsigned char* bytes, size_t count, off_t offset) {
  while (count > 0) {
    ssize_t done = pwrite(fd, bytes, count, offset);
    if (done <= 0) throw std::runtime_error("floor write failed");
    bytes += done;
    count -= static_cast<size_t>(done);
    offset += done;
  }
}

uint64_t read_through(int fd) {
  uint64_t total = 0;
  for (;;) {
    ssize_t got = read(fd, floor_block(), BLOCK);
    if (got < 0) throw std::runtime_error("floor read failed");
    if (got == 0) return total;
    total += static_cast<uint64_t>(got);
  }
}

}  // namespace

uint64_t floor_read(const std::string& path) {
  int fd = open_or_throw(path, O_RDONLY);
  uint64_t length = read_through(fd);
  close(fd);
  return length;
}

void floor_copy(const std::string& from, const std::string& to) {
  int in = open_or_throw(from, O_RDONLY);
  int out = open_or_throw(to, O_WRONLY | O_CREAT | O_TRUNC);
  off_t at = 0;
  for (;;) {
    ssize_t got = read(in, floor_block(), BLOCK);
    if (got < 0) throw std::runtime_error("floor read failed");
    if (got == 0) break;
    // The block must be written out before the next read overwrites it.
    write_all(out, floor_block(), static_cast<size_t>(got), at);
    at += got;
  }
  close(in);
  close(out);
}

void floor_append(const std::string& path, uint64_t added, bool exhirom) {
  int fd = open_or_throw(path, O_RDWR);
  off_t at = lseek(fd, 0, SEEK_END);
  while (added > 0) {
    // The last piece may be short: 0x180000 added bytes go out as 0x100000 and then 0x80000.
    size_t now = added < BLOCK ? static_cast<size_t>(added) : BLOCK;
    write_all(fd, floor_block(), now, at);
    at += static_cast<off_t>(now);
    added -= now;
  }
  if (exhirom) {
    constexpr size_t MIRROR = 0x8000;
    write_all(fd, floor_block(), 3, 0x101D5);
    // Both offsets are explicit, so the appending above doesn't affect them; the block goes from
    // 0x8200 to 0x408200, 0x400000 further on.
    if (pread(fd, floor_block(), MIRROR, 0x8200) !=
        static_cast<ssize_t>(MIRROR))
      throw std::runtime_error("floor read failed");
    write_all(fd, floor_block(), MIRROR, 0x408200);
  }
  close(fd);
}

void floor_patch_pass(const std::string& rom, const std::string& patch,
                      const patch_plan& plan, bool write) {
  // The ROM is opened in both passes, as the dry pass opens it too.
  int rom_fd = open_or_throw(rom, O_RDWR);
  int patch_fd = open_or_throw(patch, O_RDONLY);
  read_through(patch_fd);
  close(patch_fd);
  if (write) {
    for (const patch_span& span : plan.spans) {
      for (uint32_t done = 0; done < span.length;) {
        uint32_t now = span.length - done < BLOCK
                           ? span.length - done
                           : static_cast<uint32_t>(BLOCK);
        write_all(rom_fd, floor_block(), now, span.offset + done);
        done += now;
      }
    }
  }
  close(rom_fd);
}

void floor_whole_command(const std::string& rom, const std::string& patch,
                         const patch_plan& plan, uint64_t rom_length,
                         uint64_t grown_length) {
  floor_patch_pass(rom, patch, plan, false);
  floor_read(rom);
  // The copy comes before the growth, so the backup has the ROM's original length.
  floor_copy(rom, rom + ".bak");
  if (grown_length > rom_length)
    floor_append(rom, grown_length - rom_length, grown_length == 0x600200);
  floor_patch_pass(rom, patch, plan, true);
}
