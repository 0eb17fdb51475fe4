// The physical limit of a patch run of this design, which judges the whole
// run from the two files' bytes in memory before it writes anything: what
// no such program can do with less. The ROM and the patch are read once;
// the ROM's bytes stay as read (for the backup, and to compare the result
// with); the result is built in memory of its own with room for its whole
// length: the ROM's bytes copied, the growth to GROWN bytes when given, the
// records applied. It is compared with the ROM when the two are of one
// length (a ROM that already has the patch is left alone), the two CRC32s a
// run shows are taken (the ROM's data and the result's, each once, by the
// fastest CRC32 at hand), and the result is written once to a new file,
// synced and renamed over the ROM, and the folder synced. With --backup the
// bytes read are first swapped in the same way as ROM.bak. Nothing is
// checked.
//   dovrel_limit [--backup] ROM PATCH [GROWN]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ips_records.h"
#include "bench/whole_files.h"
#include "engine/crc32.h"

namespace {

constexpr size_t HEADER_SIZE = 0x200;
constexpr size_t SIX_MIB_LAYOUT = 0x600000 + HEADER_SIZE;
// The filler marks the last byte of each 256-byte page of ROM data up to
// 4 MiB with 0x02; the rest is zero.
constexpr size_t PAGE_SIZE = 0x100;
constexpr size_t LAST_MARKED_END = 0x400000 + HEADER_SIZE;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// The image grown from its length to grown: zeros with the page marks, then
// for the 6 MiB layout the header bytes and the mirrored block.
void grow(std::vector<unsigned char>& image, size_t grown) {
  size_t from = image.size();
  image.resize(grown, 0);
  size_t first_mark = from + (PAGE_SIZE - 1 - (from - HEADER_SIZE) % PAGE_SIZE);
  for (size_t mark = first_mark; mark < std::min(grown, LAST_MARKED_END);
       mark += PAGE_SIZE)
    image[mark] = 0x02;
  if (grown == SIX_MIB_LAYOUT) {
    const unsigned char layout[] = {0x25, 0x02, 0x0D};
    std::memcpy(image.data() + HEADER_SIZE + 0xFFD5, layout, sizeof layout);
    std::memcpy(image.data() + HEADER_SIZE + 0x408000,
                image.data() + HEADER_SIZE + 0x8000, 0x8000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool backup = argc > 1 && std::strcmp(argv[1], "--backup") == 0;
  if (backup) ++first;
  if (argc - first != 2 && argc - first != 3) {
    std::fputs("usage: dovrel_limit [--backup] ROM PATCH [GROWN]\n", stderr);
    return 2;
  }
  const std::string rom_path = argv[first];
  const size_t grown =
      argc - first == 3 ? std::strtoul(argv[first + 2], nullptr, 0) : 0;
  file_bytes patch, rom;
  if (!read_whole(argv[first + 1], patch)) fail("patch read");
  if (!read_whole(rom_path.c_str(), rom)) fail("ROM read");
  const bool headered = rom.size() % 0x8000 == HEADER_SIZE;
  const size_t skip = headered ? HEADER_SIZE : 0;
  const uint32_t rom_crc = crc32(rom.data() + skip, rom.size() - skip);
  if (backup && !swap_in_whole(rom_path + ".bak.new", rom_path + ".bak",
                               rom.data(), rom.size()))
    fail("backup");

  // The result's memory is taken once, for the grown length.
  std::vector<unsigned char> image;
  image.reserve(std::max(grown, rom.size()));
  image.assign(rom.begin(), rom.end());
  if (grown > image.size()) grow(image, grown);
  for_each_record(patch.data(), patch.size(),
                  [&](uint32_t offset, const unsigned char* data,
                      unsigned char value, uint32_t count) {
                    if (offset + count > image.size())
                      image.resize(offset + count, 0);
                    if (data)
                      std::memcpy(image.data() + offset, data, count);
                    else
                      std::memset(image.data() + offset, value, count);
                  });
  if (image.size() == rom.size() &&
      std::memcmp(image.data(), rom.data(), rom.size()) == 0)
    return 0;
  const uint32_t data_crc = crc32(image.data() + skip, image.size() - skip);
  const uint32_t file_crc =
      crc32_combine(crc32(image.data(), skip), data_crc, image.size() - skip);
  if (!swap_in_whole(rom_path + ".new", rom_path, image.data(), image.size()))
    fail("swap");
  std::printf("%08X %08X %08X\n", static_cast<unsigned>(rom_crc),
              static_cast<unsigned>(data_crc), static_cast<unsigned>(file_crc));
  return 0;
}
