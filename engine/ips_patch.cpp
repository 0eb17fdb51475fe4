#include "engine/ips_patch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/byte_block.h"
#include "engine/file_io.h"

namespace {

constexpr unsigned char PATCH_MAGIC[5] = {'P', 'A', 'T', 'C', 'H'};
constexpr unsigned char END_MARKER_BYTES[3] = {'E', 'O', 'F'};
// File offsets of the game's internal header, ROM 0xFFC0..0xFFDF, in an
// image with and without its copier header.
constexpr uint64_t INTERNAL_HEADER_UNHEADERED = 0xFFC0;
constexpr uint64_t INTERNAL_HEADER_HEADERED = 0x101C0;
constexpr uint64_t INTERNAL_HEADER_LENGTH = 0x20;

uint32_t read_big_endian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// One record: count bytes at offset, from data or (data null) all value.
struct ips_record {
  uint32_t offset;
  uint32_t count;
  const unsigned char* data;
  unsigned char value;
};

// Hands each record of the patch to use(record), in file order, and returns
// what study_ips_patch returns. Every field is bound-checked before it is
// read, so a cut patch stops at its cut.
template <typename record_user>
int32_t for_each_record(const unsigned char* patch, size_t size,
                        record_user&& use) {
  if (size < sizeof PATCH_MAGIC ||
      std::memcmp(patch, PATCH_MAGIC, sizeof PATCH_MAGIC) != 0)
    return BAD_PATCH_HEADER;
  size_t at = sizeof PATCH_MAGIC;
  for (;;) {
    const size_t left = size - at;
    if (left == sizeof END_MARKER_BYTES &&
        std::memcmp(patch + at, END_MARKER_BYTES, left) == 0)
      return IPS_OK;
    // Nothing, or one or two bytes, where the next record or the marker
    // should start: the patch was cut at (or just after) a record's end.
    if (left < 3) return MISSING_END_MARKER;
    if (left < 5) return TRUNCATED_PATCH;
    ips_record record{read_big_endian(patch + at, 3),
                      read_big_endian(patch + at + 3, 2), nullptr, 0};
    at += 5;
    if (record.count == 0) {
      if (size - at < 3) return TRUNCATED_PATCH;
      record.count = read_big_endian(patch + at, 2);
      record.value = patch[at + 2];
      at += 3;
    } else {
      if (size - at < record.count) return TRUNCATED_PATCH;
      record.data = patch + at;
      at += record.count;
    }
    use(record);
  }
}

bool overlaps(const ips_record& record, uint64_t from, uint64_t length) {
  return record.count > 0 && record.offset < from + length &&
         from < uint64_t{record.offset} + record.count;
}

}  // namespace

int32_t study_ips_patch(const unsigned char* patch, size_t size,
                        ips_study& out) {
  ips_study study;
  int32_t result = for_each_record(patch, size, [&](const ips_record& r) {
    ++study.records;
    study.bytes_written += r.count;
    if (r.count == 0) return;
    const uint64_t last = uint64_t{r.offset} + r.count - 1;
    study.last_written =
        study.writes_anything ? std::max(study.last_written, last) : last;
    study.writes_anything = true;
    if (overlaps(r, INTERNAL_HEADER_HEADERED, INTERNAL_HEADER_LENGTH))
      study.writes_internal_header_headered = true;
    if (overlaps(r, INTERNAL_HEADER_UNHEADERED, INTERNAL_HEADER_LENGTH))
      study.writes_internal_header_unheadered = true;
  });
  if (result == IPS_OK) out = study;
  return result;
}

bool apply_ips_patch(const unsigned char* patch, size_t size,
                     byte_vector& image) {
  // Grown once to the furthest byte any record writes, so that memory runs
  // out before the first record, if at all, and the image stays as it was.
  uint64_t reach = image.size();
  for_each_record(patch, size, [&](const ips_record& r) {
    if (r.count > 0)
      reach = std::max<uint64_t>(reach, uint64_t{r.offset} + r.count);
  });
  try {
    image.resize(static_cast<size_t>(reach), 0x00);
  } catch (const std::exception&) {  // bad_alloc, length_error
    return false;
  }
  unsigned char* rom = image.data();
  for_each_record(patch, size, [rom](const ips_record& r) {
    if (r.count == 0) return;
    if (r.data)
      std::memcpy(rom + r.offset, r.data, r.count);
    else
      std::memset(rom + r.offset, r.value, r.count);
  });
  return true;
}

#ifndef DOVREL_PATCH_BLOCK_SIZE
#error "DOVREL_PATCH_BLOCK_SIZE comes from the build (CMakeLists.txt)"
#endif
const size_t PATCH_BLOCK_SIZE = DOVREL_PATCH_BLOCK_SIZE;

namespace {

// "EOF", read as an offset.
constexpr uint32_t END_MARKER = 0x454F46;

// One past the last byte a record can write: the largest offset and size.
constexpr uint64_t IMAGE_REACH = 0xFFFFFF + 0xFFFF;
// Small enough that the chunks a patch touches stay close to the stretch it
// reaches, large enough that writing them back is a few calls.
constexpr size_t CHUNK_SIZE = size_t{64} << 10;
constexpr size_t CHUNK_COUNT = (IMAGE_REACH + CHUNK_SIZE - 1) / CHUNK_SIZE;

uint32_t big_endian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// The patch, a block at a time. Fields are copied out of the block and a
// record's data is handed on in the pieces the block holds, so nothing
// points into the block once it is refilled.
struct patch_reader {
  const patch_refill& refill;
  // Null when there was no memory for it.
  std::unique_ptr<unsigned char[]> block = allocate_block(PATCH_BLOCK_SIZE);
  size_t next = 0;      // the first byte not yet taken
  size_t end = 0;       // the end of the bytes in the block
  bool ended = false;   // refill found the end, or failed
  bool failed = false;  // refill reported a read error

  // True when a byte is ready; refills the block once it is used up.
  bool fill() {
    if (next < end) return true;
    if (ended) return false;
    int64_t got = refill(block.get(), PATCH_BLOCK_SIZE);
    next = 0;
    end = got > 0 ? static_cast<size_t>(got) : 0;
    ended = got <= 0;
    failed = got < 0;
    return !ended;
  }

  // Hands the next count bytes to use(at, bytes, now), piece by piece, at
  // being where the piece starts within the count. Returns how many bytes
  // there were: fewer than count at the end or after a read error.
  template <typename piece_user>
  size_t take_pieces(size_t count, piece_user&& use) {
    size_t got = 0;
    while (got < count && fill()) {
      size_t now = std::min(count - got, end - next);
      use(got, block.get() + next, now);
      next += now;
      got += now;
    }
    return got;
  }

  // Copies the next count bytes of a field into into.
  size_t take(unsigned char* into, size_t count) {
    if (end - next >= count) {
      std::memcpy(into, block.get() + next, count);
      next += count;
      return count;
    }
    return take_pieces(
        count, [into](size_t at, const unsigned char* bytes, size_t now) {
          std::memcpy(into + at, bytes, now);
        });
  }

  // The next count bytes when the block holds them all, else null. Good
  // only until the next call: read them, then skip them.
  const unsigned char* peek(size_t count) const {
    return end - next >= count ? block.get() + next : nullptr;
  }
  void skip(size_t count) { next += count; }

  bool at_end() { return !fill(); }

  int32_t cut() const { return failed ? PATCH_OPEN_FAILED : TRUNCATED_PATCH; }
};

// The parts of the ROM the records reach, in chunks read from the ROM where
// a record first touches them. Each chunk keeps the stretch that records
// changed, from the first changed byte to the last.
struct rom_image {
  struct chunk {
    std::unique_ptr<unsigned char[]> bytes;
    size_t changed_from = CHUNK_SIZE;
    size_t changed_to = 0;
  };

  const rom_access& rom;
  std::vector<chunk> chunks = std::vector<chunk>(CHUNK_COUNT);
  bool failed = false;  // a read of the ROM failed, or memory ran out

  bool load(chunk& c, size_t index) {
    if (failed) return false;
    c.bytes = allocate_block(CHUNK_SIZE);
    if (!c.bytes) {
      failed = true;
      return false;
    }
    int64_t got =
        rom.read(uint64_t{index} * CHUNK_SIZE, c.bytes.get(), CHUNK_SIZE);
    if (got < 0) {
      failed = true;
      c.bytes.reset();
      return false;
    }
    // Past the ROM's end: the zeros a write there extends it with.
    std::memset(c.bytes.get() + got, 0, CHUNK_SIZE - static_cast<size_t>(got));
    return true;
  }

  // Copies count bytes into c at within (those of from, or copies of value
  // when from is null) and widens its changed stretch over them.
  static void copy_into(chunk& c, size_t within, const unsigned char* from,
                        unsigned char value, size_t count) {
    if (from)
      std::memcpy(c.bytes.get() + within, from, count);
    else
      std::memset(c.bytes.get() + within, value, count);
    c.changed_from = std::min(c.changed_from, within);
    c.changed_to = std::max(c.changed_to, within + count);
  }

  // Puts count bytes at offset, from from or copies of value.
  void put(uint64_t offset, const unsigned char* from, unsigned char value,
           size_t count) {
    // A run of length 0 changes nothing, not even the stretch to write.
    if (count == 0) return;
    size_t within = static_cast<size_t>(offset % CHUNK_SIZE);
    chunk& c = chunks[static_cast<size_t>(offset / CHUNK_SIZE)];
    // Most records lie inside one chunk that is loaded already.
    if (c.bytes && within + count <= CHUNK_SIZE)
      return copy_into(c, within, from, value, count);
    while (count > 0) {
      size_t index = static_cast<size_t>(offset / CHUNK_SIZE);
      within = static_cast<size_t>(offset % CHUNK_SIZE);
      size_t now = std::min(count, CHUNK_SIZE - within);
      chunk& part = chunks[index];
      if (!part.bytes && !load(part, index)) return;
      copy_into(part, within, from, value, now);
      if (from) from += now;
      offset += now;
      count -= now;
    }
  }

  // Asks for the memory at offset while the record before it is copied:
  // records land all over the image, and a copy that waits for its memory
  // costs more than the rest of the record.
  void expect(uint64_t offset) const {
    const chunk& c = chunks[static_cast<size_t>(offset / CHUNK_SIZE)];
    if (c.bytes) __builtin_prefetch(c.bytes.get() + offset % CHUNK_SIZE, 1);
  }

  // One write per changed chunk, in rising order, so the ROM grows only at
  // its end.
  bool write_back() const {
    for (size_t index = 0; index < CHUNK_COUNT; ++index) {
      const chunk& c = chunks[index];
      if (c.changed_from >= c.changed_to) continue;
      if (!rom.write(uint64_t{index} * CHUNK_SIZE + c.changed_from,
                     c.bytes.get() + c.changed_from,
                     c.changed_to - c.changed_from))
        return false;
    }
    return true;
  }
};

// Walks the records after the header, handing each record's bytes to
// put(offset, data, value, count): data, in pieces where the block's edge
// cuts it, or count copies of value for a run. Before a data record whole
// in the block is put, coming(offset) is told the offset the bytes after it
// hold, most often the next record's.
template <typename record_user, typename offset_user>
int32_t walk_records(patch_reader& patch, record_user&& put,
                     offset_user&& coming) {
  int32_t largest_offset = 0;
  for (;;) {
    uint32_t offset, size;
    const unsigned char* head = patch.peek(5);
    if (head && std::memcmp(head, "EOF", 3) != 0) {
      // Most records: the offset and the size whole in the block.
      offset = big_endian(head, 3);
      size = big_endian(head + 3, 2);
      patch.skip(5);
    } else {
      unsigned char field[3];
      if (patch.take(field, 3) < 3) {
        if (patch.failed) return PATCH_OPEN_FAILED;
        break;  // one or two bytes left over are not a record
      }
      offset = big_endian(field, 3);
      if (offset == END_MARKER && patch.at_end()) {
        if (patch.failed) return PATCH_OPEN_FAILED;
        break;
      }
      if (patch.take(field, 2) < 2) return patch.cut();
      size = big_endian(field, 2);
    }
    largest_offset = std::max(largest_offset, static_cast<int32_t>(offset));

    if (size == 0) {
      // A run: its length and its value byte.
      unsigned char run[3];
      if (patch.take(run, 3) < 3) return patch.cut();
      put(offset, nullptr, run[2], big_endian(run, 2));
    } else if (const unsigned char* data = patch.peek(size)) {
      if (const unsigned char* after = patch.peek(size + 3))
        coming(big_endian(after + size, 3));
      put(offset, data, 0, size);
      patch.skip(size);
    } else {
      size_t got = patch.take_pieces(
          size, [&](size_t at, const unsigned char* bytes, size_t now) {
            put(offset + at, bytes, 0, now);
          });
      if (got < size) return patch.cut();
    }
  }
  return largest_offset;
}

}  // namespace

int32_t walk_ips_patch(const patch_refill& refill, const rom_access* rom) {
  patch_reader patch{refill};
  if (!patch.block) return PATCH_OPEN_FAILED;
  unsigned char header[5];
  size_t got = patch.take(header, sizeof header);
  if (patch.failed) return PATCH_OPEN_FAILED;
  if (got != sizeof header || std::memcmp(header, "PATCH", 5) != 0)
    return BAD_PATCH_HEADER;

  if (!rom)
    return walk_records(
        patch, [](uint64_t, const unsigned char*, unsigned char, size_t) {},
        [](uint64_t) {});
  rom_image image{*rom};
  int32_t result = walk_records(
      patch,
      [&image](uint64_t offset, const unsigned char* data, unsigned char value,
               size_t count) { image.put(offset, data, value, count); },
      [&image](uint64_t offset) { image.expect(offset); });
  if (result < 0) return result;
  if (image.failed || !image.write_back()) return ROM_WRITE_FAILED;
  return result;
}

int32_t apply_ips_patch(const std::string& rom_path,
                        const std::string& patch_path, bool write) {
  owned_file patch = open_regular_file(patch_path, file_access::read);
  owned_file rom = open_regular_file(rom_path, file_access::read_write);
  if (!patch) return PATCH_OPEN_FAILED;
  if (!rom) return ROM_OPEN_FAILED;

  uint64_t handed = 0;
  bool ended = false;  // read_at comes up short only at the end
  const patch_refill refill = [&](unsigned char* into,
                                  size_t count) -> int64_t {
    if (ended) return 0;
    int64_t got = read_at(patch, handed, into, count);
    if (got > 0) handed += static_cast<uint64_t>(got);
    ended = got >= 0 && static_cast<size_t>(got) < count;
    return got;
  };
  if (!write) return walk_ips_patch(refill, nullptr);

  const rom_access access{
      [&](uint64_t offset, unsigned char* into, size_t count) {
        return read_at(rom, offset, into, count);
      },
      [&](uint64_t offset, const unsigned char* from, size_t count) {
        return write_at(rom, offset, from, count);
      }};
  int32_t result = walk_ips_patch(refill, &access);
  if (result < 0) return result;
  // A failed write can show as late as the sync or the close.
  if (!sync_file(rom) || !close_file(rom)) return ROM_WRITE_FAILED;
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
