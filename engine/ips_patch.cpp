#include "ips_patch.h"

#include <cstdio>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>

#include "file_handle.h"

namespace {

constexpr size_t RUN_BLOCK_SIZE = 1 << 16;
constexpr size_t MAX_RECORD_SIZE = 0xFFFF;

uint32_t big_endian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// How reading one field of the patch went.
enum class field_read { whole, cut, failed };

field_read read_field(std::FILE* patch, unsigned char* into, size_t count) {
  size_t got = std::fread(into, 1, count, patch);
  if (got == count) return field_read::whole;
  return std::ferror(patch) ? field_read::failed : field_read::cut;
}

// True when the next read would find the end of the file. A read error shows
// up in ferror, which the caller checks.
bool at_end_of_patch(std::FILE* patch) {
  int next = std::getc(patch);
  if (next == EOF) return true;
  std::ungetc(next, patch);
  return false;
}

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

  bool write_run(long offset, unsigned char value, size_t count) {
    unsigned char block[RUN_BLOCK_SIZE];
    std::memset(block, value, count < sizeof block ? count : sizeof block);
    if (count == 0) {
      // Nothing to write, but a seek that fails is still a failed record.
      if (offset != position && std::fseek(rom, offset, SEEK_SET) != 0)
        return false;
      position = offset;
      return true;
    }
    while (count > 0) {
      size_t now = count < sizeof block ? count : sizeof block;
      if (!write_at(offset, block, now)) return false;
      offset += static_cast<long>(now);
      count -= now;
    }
    return true;
  }
};

// Walks the records after the header. Returns the largest offset, or a
// failure code; the caller still owns and closes both files.
int32_t walk_records(std::FILE* patch, std::FILE* rom, bool write) {
  rom_writer writer{rom};
  unsigned char field[3];
  std::unique_ptr<unsigned char[]> data(new unsigned char[MAX_RECORD_SIZE]);
  int32_t largest_offset = 0;

  for (;;) {
    size_t got = std::fread(field, 1, 3, patch);
    if (std::ferror(patch)) return PATCH_OPEN_FAILED;
    if (got == 3 && std::memcmp(field, "EOF", 3) == 0 &&
        at_end_of_patch(patch)) {
      if (std::ferror(patch)) return PATCH_OPEN_FAILED;
      break;
    }
    // One or two bytes left over are not a record.
    if (got < 3) break;

    auto offset = static_cast<int32_t>(big_endian(field, 3));
    if (offset > largest_offset) largest_offset = offset;

    field_read read = read_field(patch, field, 2);
    uint32_t size = big_endian(field, 2);
    uint32_t run = 0;
    if (read == field_read::whole) {
      read = size != 0 ? read_field(patch, data.get(), size)
                       : read_field(patch, field, 3);
      run = big_endian(field, 2);
    }
    if (read == field_read::failed) return PATCH_OPEN_FAILED;
    if (read == field_read::cut) return TRUNCATED_PATCH;

    if (!write) continue;
    bool written = size != 0 ? writer.write_at(offset, data.get(), size)
                             : writer.write_run(offset, field[2], run);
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

  std::unique_ptr<char[]> patch_buffer(new char[FILE_BLOCK_SIZE]);
  std::setvbuf(patch.get(), patch_buffer.get(), _IOFBF, FILE_BLOCK_SIZE);

  unsigned char header[5];
  size_t got = std::fread(header, 1, sizeof header, patch.get());
  if (std::ferror(patch.get())) return PATCH_OPEN_FAILED;
  if (got != sizeof header || std::memcmp(header, "PATCH", 5) != 0)
    return BAD_PATCH_HEADER;

  int32_t result = walk_records(patch.get(), rom.get(), write);

  // A write that fails only when the buffer is flushed must not pass for a
  // success.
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
