// web_fixtures FOLDER: writes the ROMs and patches that the web page's tests
// run through both the WebAssembly module and the native dovrel, one folder
// per case, and prints the table of cases, one tab-separated line each:
//   name  rom-file  patch-file  header-answer (yes, no, cancel or -)
// The page's tests take their expectations from the native program's result
// on the same files, never from a rule of their own.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/rom_model.h"

namespace {

bool save(const std::string& path, const bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  return out.good();
}

struct web_case {
  const char* name;
  const char* rom_name;
  size_t rom_length;
  const char* patch_name;
  bytes patch;
  const char* header_answer;  // how the header question is answered, if asked
};

// A few records across the game, one a run: nothing that grows the ROM.
std::vector<model_record> small_records() {
  return {{0x8000, fixture_bytes(64, 1)},
          {0x101C0, fixture_bytes(32, 2)},
          run_record(0x200000, 300, 0xEA),
          {0x2FFFF0, fixture_bytes(16, 3)}};
}

bytes patch_reaching(uint32_t last_written) {
  return ips_patch_of({{0x20000, fixture_bytes(40, 4)},
                       {last_written - 99, fixture_bytes(100, 5)}});
}

std::vector<web_case> web_cases() {
  const bytes small = ips_patch_of(small_records());
  bytes cut = small;
  cut.resize(cut.size() - 3 - 10);  // the last record's data cut short
  return {
      {"headered", "game.smc", 0x300200, "hack.ips", small, "-"},
      {"unheadered-yes", "game.sfc", 0x300000, "hack.ips", small, "yes"},
      {"unheadered-no", "game.sfc", 0x300000, "hack.ips", small, "no"},
      {"unheadered-cancel", "game.sfc", 0x300000, "hack.ips", small, "cancel"},
      {"grows-to-4mib", "game.smc", 0x300200, "big.ips",
       patch_reaching(0x300200 + 0x1000), "-"},
      {"grows-to-6mib", "game.smc", 0x300200, "huge.ips",
       patch_reaching(0x400200 + 0x1000), "-"},
      {"cut-patch", "game.smc", 0x300200, "cut.ips", cut, "-"},
      {"no-end-marker", "game.smc", 0x300200, "open.ips",
       ips_patch_of(small_records(), false), "-"},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_fixtures FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  uint32_t seed = 100;
  for (const web_case& c : web_cases()) {
    const std::string case_folder = folder + "/" + c.name;
    mkdir(case_folder.c_str(), 0755);
    const std::string rom = case_folder + "/" + c.rom_name;
    const std::string patch = case_folder + "/" + c.patch_name;
    if (!save(rom, fixture_bytes(c.rom_length, seed++)) ||
        !save(patch, c.patch)) {
      std::fprintf(stderr, "web_fixtures: cannot write in %s\n",
                   case_folder.c_str());
      return 1;
    }
    std::printf("%s\t%s\t%s\t%s\n", c.name, rom.c_str(), patch.c_str(),
                c.header_answer);
  }
  return 0;
}
