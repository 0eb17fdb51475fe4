// The physical limit of a patch run: what no program that changes the ROM in
// place can do with less. The patch is read once, the records are copied
// into a shared mapping of the ROM; for the whole run the backup is one
// copy_file_range and the growth one ftruncate and one write of the filler.
// Nothing is checked and nothing is synced.
//   dovrel_limit ROM PATCH             apply only
//   dovrel_limit ROM PATCH GROWN       backup, growth to GROWN bytes, apply
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ips_records.h"
#include "bench/whole_files.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

size_t length_of(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) fail("fstat");
  return static_cast<size_t>(status.st_size);
}

void back_up(const std::string& rom) {
  int from = open(rom.c_str(), O_RDONLY);
  int to = open((rom + ".bak").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (from < 0 || to < 0) fail("backup open");
  if (!copy_bytes(from, to, length_of(from))) fail("copy_file_range");
  close(from);
  close(to);
}

// The bytes the growth appends, as the expansion makes them: 0x02 at the last
// byte of each 256-byte page of ROM data up to 0x4000EF, else 0; then the
// 6 MiB layout's header bytes and mirror block, written into the mapping.
void grow(int rom, size_t from, size_t to) {
  constexpr size_t HEADER = 0x200, LAST_FILLED = 0x4000EF + HEADER;
  if (ftruncate(rom, static_cast<off_t>(to)) != 0) fail("ftruncate");
  size_t filled_end = std::min(to, LAST_FILLED + 1);
  if (filled_end <= from) return;
  std::vector<unsigned char> filler(filled_end - from, 0);
  for (size_t f = from; f < filled_end; ++f)
    if ((f - HEADER + 1) % 0x100 == 0) filler[f - from] = 0x02;
  if (pwrite(rom, filler.data(), filler.size(), static_cast<off_t>(from)) !=
      static_cast<ssize_t>(filler.size()))
    fail("pwrite");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: dovrel_limit ROM PATCH [GROWN]\n", stderr);
    return 2;
  }
  const std::string rom_path = argv[1];
  if (argc == 4) back_up(rom_path);

  int patch_fd = open(argv[2], O_RDONLY);
  if (patch_fd < 0) fail("patch open");
  std::vector<unsigned char> patch(length_of(patch_fd));
  if (read(patch_fd, patch.data(), patch.size()) !=
      static_cast<ssize_t>(patch.size()))
    fail("patch read");
  close(patch_fd);

  int rom = open(rom_path.c_str(), O_RDWR);
  if (rom < 0) fail("rom open");
  size_t length = length_of(rom);
  size_t grown = argc == 4 ? std::strtoul(argv[3], nullptr, 0) : length;
  bool exhirom = grown == 0x600200 && length < grown;
  if (grown > length) grow(rom, length, grown);
  size_t reach = grown;
  for_each_record(patch.data(), patch.size(),
                  [&](uint32_t offset, const unsigned char*, unsigned char,
                      uint32_t count) {
                    if (count) reach = std::max<size_t>(reach, offset + count);
                  });
  if (reach > grown && ftruncate(rom, static_cast<off_t>(reach)) != 0)
    fail("ftruncate");

  void* mapped =
      mmap(nullptr, reach, PROT_READ | PROT_WRITE, MAP_SHARED, rom, 0);
  if (mapped == MAP_FAILED) fail("mmap");
  auto* image = static_cast<unsigned char*>(mapped);
  if (exhirom) {
    const unsigned char header[] = {0x25, 0x02, 0x0D};
    std::memcpy(image + 0x101D5, header, sizeof header);
    std::memcpy(image + 0x408200, image + 0x8200, 0x8000);
  }
  for_each_record(patch.data(), patch.size(),
                  [&](uint32_t offset, const unsigned char* data,
                      unsigned char value, uint32_t count) {
                    if (data)
                      std::memcpy(image + offset, data, count);
                    else
                      std::memset(image + offset, value, count);
                  });
  munmap(mapped, reach);
  close(rom);
  return 0;
}
