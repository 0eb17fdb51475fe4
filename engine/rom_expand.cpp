#include "engine/rom_expand.h"

#include <algorithm>
#include <memory>

#include "engine/byte_block.h"
#include "engine/file_io.h"

namespace {

constexpr uint64_t PAGE_SIZE = 0x100;
// Page ends are marked while r + 1 is at most this: every page of ROM data
// up to 4 MiB, and nothing above.
constexpr uint64_t LAST_MARKED_ROM_END = 0x4000EF;
constexpr unsigned char EXHIROM_HEADER_BYTES[3] = {0x25, 0x02, 0x0D};
// A ROM made from nothing gets what any new file gets, less the umask.
constexpr unsigned NEW_ROM_PERMISSIONS = 0666;
// The filler and the move to make room for a header go through a block this
// large: the few megabytes they cover are a few calls.
constexpr size_t BLOCK_SIZE = size_t{1} << 20;

unsigned char filler_byte(uint64_t file_offset, uint64_t header_size) {
  uint64_t rom_end = file_offset + 1 - header_size;
  // Unsigned wrap-around keeps the page pattern going through the header
  // itself when a ROM is made from nothing: 2^64 is a multiple of the page.
  bool page_end = rom_end % PAGE_SIZE == 0;
  bool marked = file_offset + 1 <= header_size + LAST_MARKED_ROM_END;
  return page_end && marked ? 0x02 : 0x00;
}

// Writes the filler for file offsets from up to (not including) to.
bool write_filler(const owned_file& rom, uint64_t from, uint64_t to,
                  uint64_t header_size) {
  std::unique_ptr<unsigned char[]> block = allocate_block(BLOCK_SIZE);
  if (!block) return false;
  while (from < to) {
    size_t count =
        static_cast<size_t>(std::min<uint64_t>(to - from, BLOCK_SIZE));
    for (size_t i = 0; i < count; ++i)
      block[i] = filler_byte(from + i, header_size);
    if (!write_at(rom, from, block.get(), count)) return false;
    from += count;
  }
  return true;
}

// The 6 MiB layout's header bytes and mirrored block. The block is read
// after the header bytes are written, since they lie inside it. A ROM too
// short to supply the whole block keeps the header bytes and gets no mirror;
// a read error is a failure.
bool apply_exhirom_layout(const owned_file& rom, uint64_t header_size) {
  if (!write_at(rom, header_size + EXHIROM_HEADER_ROM_OFFSET,
                EXHIROM_HEADER_BYTES, sizeof EXHIROM_HEADER_BYTES))
    return false;
  std::unique_ptr<unsigned char[]> block =
      allocate_block(EXHIROM_MIRROR_LENGTH);
  if (!block) return false;
  int64_t got = read_at(rom, header_size + EXHIROM_MIRROR_ROM_SOURCE,
                        block.get(), EXHIROM_MIRROR_LENGTH);
  if (got < 0) return false;
  if (got < EXHIROM_MIRROR_LENGTH) return true;
  return write_at(rom, header_size + EXHIROM_MIRROR_ROM_TARGET, block.get(),
                  EXHIROM_MIRROR_LENGTH);
}

// A missing ROM is made from filler alone; anything else at its name (a
// dangling link, a FIFO, a file that can't be written) is not touched.
owned_file open_or_create(const std::string& rom_path) {
  owned_file rom = open_regular_file(rom_path, file_access::read_write);
  if (rom) return rom;
  return create_new_file(rom_path, NEW_ROM_PERMISSIONS);
}

// Moves the length bytes at the start of the file up by distance, a block
// at a time from the end, so that no byte is overwritten before it moved.
bool move_up(const owned_file& rom, uint64_t length, uint64_t distance) {
  std::unique_ptr<unsigned char[]> block = allocate_block(BLOCK_SIZE);
  if (!block) return false;
  uint64_t end = length;
  while (end > 0) {
    size_t count = static_cast<size_t>(std::min<uint64_t>(end, BLOCK_SIZE));
    uint64_t from = end - count;
    if (read_at(rom, from, block.get(), count) != static_cast<int64_t>(count))
      return false;
    if (!write_at(rom, from + distance, block.get(), count)) return false;
    end = from;
  }
  return true;
}

}  // namespace

int32_t expand_rom(const std::string& rom_path, uint32_t added, bool to_exhirom,
                   uint32_t header_size) {
  if (added > EXPAND_LIMIT) return EXPAND_REFUSED;
  owned_file rom = open_or_create(rom_path);
  if (!rom) return EXPAND_FAILED;
  int64_t length = file_length(rom);
  if (length < 0) return EXPAND_FAILED;

  // A later run takes a ROM at its target length as done, so that length
  // must never come before the layout: the last byte waits until the layout
  // is on the disk, and an interrupted growth leaves a shorter ROM that is
  // grown again. A target within the layout's own reach (far less than any
  // run asks for) is written in plain order, as the layout's writes reach or
  // pass that length anyway.
  const uint64_t start = static_cast<uint64_t>(length);
  const uint64_t target = start + added;
  const uint64_t layout_end =
      header_size + EXHIROM_MIRROR_ROM_TARGET + EXHIROM_MIRROR_LENGTH;
  const uint64_t before_layout =
      to_exhirom && added > 0 && target > layout_end ? target - 1 : target;
  bool grown = write_filler(rom, start, before_layout, header_size) &&
               (!to_exhirom || apply_exhirom_layout(rom, header_size)) &&
               (before_layout == target || sync_file(rom)) &&
               write_filler(rom, before_layout, target, header_size) &&
               sync_file(rom);
  return close_file(rom) && grown ? EXPAND_DONE : EXPAND_FAILED;
}

int32_t add_copier_header(const std::string& rom_path) {
  owned_file rom = open_regular_file(rom_path, file_access::read_write);
  if (!rom) return HEADER_FAILED;
  int64_t length = file_length(rom);
  if (length < 0) return HEADER_FAILED;
  const unsigned char blank[COPIER_HEADER_SIZE] = {};
  bool added =
      move_up(rom, static_cast<uint64_t>(length), COPIER_HEADER_SIZE) &&
      write_at(rom, 0, blank, sizeof blank) && sync_file(rom);
  return close_file(rom) && added ? HEADER_ADDED : HEADER_FAILED;
}
