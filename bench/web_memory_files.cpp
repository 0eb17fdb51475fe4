// web_memory_files FOLDER: writes the files the page's memory measurement
// patches again and again in one tab (bench/web_memory.mjs): a 3 MiB ROM
// with a copier header and an IPS patch of about 48 MiB for it, many small
// records and runs, as a large hack's patch is.
#include <cstdio>
#include <string>

#include "bench/patch_makers.h"

namespace {

bool save(const std::string& path, const bench::bytes& content) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written =
      std::fwrite(content.data(), 1, content.size(), file) == content.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_memory_files FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  constexpr size_t rom_size = 0x300200;
  // About 29 bytes a record: 1,740,000 of them make 48 MiB.
  const bench::bytes patch = bench::make_ips_patch(1740000, rom_size, 48);
  if (!save(folder + "/game.smc", bench::random_bytes(rom_size, 3)) ||
      !save(folder + "/large hack.ips", patch)) {
    std::fprintf(stderr, "web_memory_files: cannot write in %s\n",
                 folder.c_str());
    return 1;
  }
  std::printf("%s/game.smc\n%s/large hack.ips\n", folder.c_str(),
              folder.c_str());
  return 0;
}
