#include "ips_patch.h"

#include <cstdio>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>

#include "file_handle.h"

namespace {

constexpr size_t RUN_BLOCK_SIZE = 0xFFFF;
// "EOF", read as an offset.
constexpr int32_t END_MARKER = 0x454F46;

uint32_t big_endian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// How reading one field of the patch went.
enum class field_read { whole, cut, failed };

// The patch, read in blocks of FILE_BLOCK_SIZE into memory. Fields are taken
// from the block, so a record costs no library call unless it crosses the
// block's end; a read error still shows in the stream's ferror.
struct patch_reader {
  std::FILE* patch;
  unsigned char* block;
  size_t next = 0;             // the first byte not yet taken
  size_t end = 0;              // the end of the bytes read into the block
  bool no_more_bytes = false;  // the file's end was reached, or a read failed

  // The bytes ready from next on, up to count; fewer only at the end of the
  // file or after a read error.
  size_t ready(size_t count) {
    if (end - next < count && !no_more_bytes) {
      std::memmove(block, block + next, end - next);
      end -= next;
      next = 0;
      size_t wanted = FILE_BLOCK_SIZE - end;
      size_t got = std::fread(block + end, 1, wanted, patch);
      end += got;
      if (got < wanted) no_more_bytes = true;
    }
    return end - next < count ? end - next : count;
  }

  // Takes count bytes; on whole, bytes points at them in the block until the
  // next call.
  field_read take(size_t count, const unsigned char*& bytes) {
    size_t got = ready(count);
    bytes = block + next;
    next += got;
    if (got == count) return field_read::whole;
    return std::ferror(patch) ? field_read::failed : field_read::cut;
  }

  // True when the next take would find the end of the file. A read error
  // shows up in ferror, which the caller checks.
  bool at_end() { return ready(1) == 0; }
};

// The ROM side of the write pass. Tracks the write position so that records
// that follow one another on disk need no seek in between.
struct rom_writer {
  std::FILE* rom;
  long position = -1;

  bool write_at(long offset, const unsigned char* bytes, size_t count) {
    if (offset != position && std::fseek(rom, offset, SEEK_SET) != 0)
      return false;
    position = offset;
    if (std::fwrite(bytes, 1, count, rom) != count) return false;
    position += static_cast<long>(count);
    return true;
  }

  // A run length is a 16-bit field, so the whole run fits one block and one
  // write. A run of length 0 writes nothing, but its seek still counts.
  bool write_run(long offset, unsigned char value, uint16_t count) {
    unsigned char block[RUN_BLOCK_SIZE];
    std::memset(block, value, count);
    return write_at(offset, block, count);
  }
};

// Walks the records after the header. Returns the largest offset, or a
// failure code; the caller still owns and closes both files.
int32_t walk_records(patch_reader& patch, std::FILE* rom, bool write) {
  rom_writer writer{rom};
  int32_t largest_offset = 0;

  for (;;) {
    const unsigned char* field;
    // A read error shows when the bytes read before it run out.
    field_read read = patch.take(3, field);
    if (read == field_read::failed) return PATCH_OPEN_FAILED;
    // One or two bytes left over are not a record.
    if (read != field_read::whole) break;
    // Decoded before the peek for the end, which may refill the block the
    // field points into.
    auto offset = static_cast<int32_t>(big_endian(field, 3));
    if (offset == END_MARKER && patch.at_end()) {
      if (std::ferror(patch.patch)) return PATCH_OPEN_FAILED;
      break;
    }

    if (offset > largest_offset) largest_offset = offset;

    read = patch.take(2, field);
    uint32_t size = read == field_read::whole ? big_endian(field, 2) : 0;
    // A data record's bytes, or a run record's length and value byte.
    const unsigned char* body = nullptr;
    if (read == field_read::whole)
      read = patch.take(size != 0 ? size : 3, body);
    if (read == field_read::failed) return PATCH_OPEN_FAILED;
    if (read == field_read::cut) return TRUNCATED_PATCH;

    if (!write) continue;
    bool written = size != 0 ? writer.write_at(offset, body, size)
                             : writer.write_run(
                                   offset, body[2],
                                   static_cast<uint16_t>(big_endian(body, 2)));
    if (!written) return ROM_WRITE_FAILED;
  }
  return largest_offset;
}

}  // namespace

int32_t apply_ips_patch(const std::string& rom_path,
                        const std::string& patch_path, bool write) {
  file_handle patch(std::fopen(patch_path.c_str(), "rb"));
  file_handle rom(std::fopen(rom_path.c_str(), "r+b"));
  if (!patch) return PATCH_OPEN_FAILED;
  if (!rom) return ROM_OPEN_FAILED;

  // Both files move in whole blocks and records, straight between the disk
  // and our own buffers: a stream buffer would only copy the bytes once more,
  // and on the ROM every seek would refill it with a read.
  std::setvbuf(patch.get(), nullptr, _IONBF, 0);
  std::setvbuf(rom.get(), nullptr, _IONBF, 0);
  std::unique_ptr<unsigned char[]> block(new unsigned char[FILE_BLOCK_SIZE]);
  patch_reader reader{patch.get(), block.get()};

  const unsigned char* header;
  field_read read = reader.take(5, header);
  if (std::ferror(patch.get())) return PATCH_OPEN_FAILED;
  if (read != field_read::whole || std::memcmp(header, "PATCH", 5) != 0)
    return BAD_PATCH_HEADER;

  // The write pass first walks the whole patch without writing: a patch cut
  // short since the dry pass (it changed in between) then leaves the ROM as
  // it was instead of half patched.
  int32_t result = walk_records(reader, rom.get(), false);
  if (write && result >= 0) {
    if (std::fseek(patch.get(), sizeof "PATCH" - 1, SEEK_SET) != 0)
      return PATCH_OPEN_FAILED;
    reader = patch_reader{patch.get(), block.get()};
    result = walk_records(reader, rom.get(), true);
  }

  // A close can still report a failed write (on some file systems only the
  // close does); it must not pass for a success.
  bool rom_closed = close_file(rom);
  if (write && !rom_closed) return ROM_WRITE_FAILED;
  return result;
}

bool from_string(int32_t& value, const std::string& text, int base) {
  std::istringstream stream(text);
  stream >> std::setbase(base);
  int32_t parsed = 0;
  stream >> parsed;
  if (stream.fail() || stream.bad()) return false;
  value = parsed;
  return true;
}

int32_t bytes_to_int(const unsigned char* bytes, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  int32_t value = 0;
  from_string(value, text, 16);
  return value;
}
