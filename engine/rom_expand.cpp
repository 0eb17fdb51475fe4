#include "rom_expand.h"

#include <cstring>
#include <memory>

#include "file_handle.h"

namespace {

constexpr uint64_t PAGE_SIZE = 0x100;
constexpr uint64_t LAST_MARKED_PAGE_END = 0x4002EF;
constexpr unsigned char EXHIROM_HEADER_BYTES[3] = {0x25, 0x02, 0x0D};

// Fills block with the filler for the count bytes from file offset first.
void fill_expansion(unsigned char* block, uint64_t first, size_t count) {
  std::memset(block, 0x00, count);
  // The first byte at or after first that ends a page.
  uint64_t page_end = first + (PAGE_SIZE - 1 - first % PAGE_SIZE);
  for (; page_end < first + count && page_end + 1 <= LAST_MARKED_PAGE_END;
       page_end += PAGE_SIZE)
    block[page_end - first] = 0x02;
}

bool append_filler(std::FILE* rom, uint32_t added) {
  if (std::fseek(rom, 0, SEEK_END) != 0) return false;
  long end = std::ftell(rom);
  if (end < 0) return false;
  std::unique_ptr<unsigned char[]> block(new unsigned char[FILE_BLOCK_SIZE]);
  uint64_t offset = static_cast<uint64_t>(end);
  while (added > 0) {
    size_t now = added < FILE_BLOCK_SIZE ? added : FILE_BLOCK_SIZE;
    fill_expansion(block.get(), offset, now);
    if (std::fwrite(block.get(), 1, now, rom) != now) return false;
    offset += now;
    added -= static_cast<uint32_t>(now);
  }
  return true;
}

// The 6 MiB layout's header bytes and mirrored block. Returns false only when
// a seek or write failed; a ROM too short to supply the block keeps the
// header bytes and gets no mirror.
bool apply_exhirom_layout(std::FILE* rom) {
  if (std::fseek(rom, EXHIROM_HEADER_OFFSET, SEEK_SET) != 0 ||
      std::fwrite(EXHIROM_HEADER_BYTES, 1, 3, rom) != 3 ||
      std::fseek(rom, EXHIROM_MIRROR_SOURCE, SEEK_SET) != 0)
    return false;
  std::unique_ptr<unsigned char[]> block(
      new unsigned char[EXHIROM_MIRROR_LENGTH]);
  size_t got = std::fread(block.get(), 1, EXHIROM_MIRROR_LENGTH, rom);
  if (got != static_cast<size_t>(EXHIROM_MIRROR_LENGTH)) return true;
  return std::fseek(rom, EXHIROM_MIRROR_TARGET, SEEK_SET) == 0 &&
         std::fwrite(block.get(), 1, EXHIROM_MIRROR_LENGTH, rom) ==
             static_cast<size_t>(EXHIROM_MIRROR_LENGTH);
}

}  // namespace

unsigned char expansion_filler_byte(uint32_t file_offset) {
  uint64_t next = uint64_t{file_offset} + 1;
  return next % PAGE_SIZE == 0 && next <= LAST_MARKED_PAGE_END ? 0x02 : 0x00;
}

int32_t expand_rom(const std::string& rom_path, uint32_t added,
                   bool to_exhirom) {
  if (added > EXPAND_LIMIT) return EXPAND_REFUSED;
  file_handle appending(std::fopen(rom_path.c_str(), "ab"));
  if (!appending) return EXPAND_FAILED;
  bool appended = append_filler(appending.get(), added);
  if (!close_file(appending) || !appended) return EXPAND_FAILED;
  if (!to_exhirom) return EXPAND_DONE;

  // Grown but not reopened for its header, the image would be neither layout.
  file_handle rom(std::fopen(rom_path.c_str(), "r+b"));
  if (!rom) return EXPAND_FAILED;
  bool changed = apply_exhirom_layout(rom.get());
  if (!close_file(rom) || !changed) return EXPAND_FAILED;
  return EXPAND_DONE;
}
