// web_fixtures FOLDER: writes the ROMs and patches that the web page's tests
// run through both the WebAssembly module and the native dovrel, one folder
// per case, and prints the table of cases, one tab-separated line each:
//   name  rom-file  patch-file  header-answer  native-options  entry
// The header answer (yes, no or cancel) is the page's answer to a header
// question; the options give the native program the same answers (never a
// backup, and without a header option it cancels a header question); the
// entry, of a zip, is the one the page chooses from its list. The
// page's tests take their expectations from the native program's result on
// the same files, never from a rule of their own. Beside the cases, the
// folder "make" holds a clean ROM and a hack of it grown to 4 MiB
// ("EarthBound.sfc", "Hack v1.smc") for the page to make a patch of.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/patch_encoders.h"
#include "tests/rom_model.h"
#include "tests/zip_encoder.h"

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
  bytes rom;
  const char* patch_name;
  bytes patch;
  const char* header_answer;
  const char* native_options;
  // A zip's entry the player chooses from its list ("" for none).
  const char* entry = "";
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

const bytes README = {'H', 'a', 'c', 'k', ' ', 'v', '1', '\n'};

bytes zip_of(const std::vector<std::pair<std::string, bytes>>& files) {
  zip_plan plan;
  for (const auto& file : files) {
    zip_test_entry entry;
    entry.name = file.first;
    entry.data = file.second;
    entry.deflated = true;
    plan.entries.push_back(entry);
  }
  return zip_archive_of(plan);
}

std::vector<web_case> web_cases() {
  const bytes small = ips_patch_of(small_records());
  bytes cut = small;
  cut.resize(cut.size() - 3 - 10);  // the last record's data cut short
  const bytes headered = fixture_bytes(0x300200, 100);
  const bytes unheadered = fixture_bytes(0x300000, 101);
  // What a patch made for ROMs without a copier header writes: the game's
  // internal header where such a ROM has it.
  const std::vector<model_record> unheadered_header_records = {
      {0xFFC0, fixture_bytes(32, 6)}, {0x30000, fixture_bytes(48, 7)}};
  bytes changed = unheadered;
  model_apply_records(changed, small_records());
  return {
      {"headered", "game.smc", headered, "hack.ips", small, "cancel", ""},
      {"unheadered-yes", "game.sfc", unheadered, "hack.ips", small, "yes",
       "--add-header"},
      {"unheadered-no", "game.sfc", unheadered, "hack.ips", small, "no",
       "--no-header"},
      {"unheadered-cancel", "game.sfc", unheadered, "hack.ips", small, "cancel",
       ""},
      {"unheadered-nowhere", "game.sfc", unheadered, "plain.ips",
       ips_patch_of({{0x20000, fixture_bytes(40, 8)}}), "cancel", ""},
      {"unheadered-points-no", "game.sfc", unheadered, "plain.ips",
       ips_patch_of(unheadered_header_records), "no", "--no-header"},
      {"remove-header-yes", "game.smc", headered, "plain.ips",
       ips_patch_of(unheadered_header_records), "yes", "--remove-header"},
      {"grows-to-4mib", "game.smc", headered, "big.ips",
       patch_reaching(0x300200 + 0x1000), "cancel", ""},
      {"grows-to-6mib", "game.smc", headered, "huge.ips",
       patch_reaching(0x400200 + 0x1000), "cancel", ""},
      {"already-patched", "game.smc",
       model_patched_rom(headered, small_records()), "hack.ips", small,
       "cancel", ""},
      {"cut-patch", "game.smc", headered, "cut.ips", cut, "cancel", ""},
      {"no-end-marker", "game.smc", headered, "open.ips",
       ips_patch_of(small_records(), false), "cancel", ""},
      {"bps", "game.sfc", unheadered, "hack.bps",
       bps_patch_between(unheadered, changed), "cancel", ""},
      {"ups", "game.sfc", unheadered, "hack.ups",
       ups_patch_between(unheadered, changed), "cancel", ""},
      {"bps-for-another-rom", "game.sfc", fixture_bytes(0x300000, 102),
       "hack.bps", bps_patch_between(unheadered, changed), "cancel", ""},
      // Zips as hacks are downloaded: the patch deflated beside a readme;
      // two BPS patches, of which the ROM decides on one.
      {"zip", "game.smc", headered, "Hack v1.zip",
       zip_of({{"readme.txt", README}, {"Hack v1.ips", small}}), "cancel", ""},
      // The ROM as it may be kept, zipped beside a note: the page takes it
      // out (the native program, which patches in place, refuses it).
      {"rom-in-zip", "EarthBound.zip",
       zip_of({{"notes.txt", README}, {"EarthBound.sfc", unheadered}}),
       "plain.ips", ips_patch_of(unheadered_header_records), "no",
       "--no-header"},
      // Two IPS patches of which nothing points to either: the player
      // chooses one from the archive's list.
      {"zip-choose", "game.smc", headered, "Hack v1.zip",
       zip_of(
           {{"hack-a.ips", ips_patch_of({{0x20000, fixture_bytes(40, 9)}})},
            {"hack-b.ips", ips_patch_of({{0x30000, fixture_bytes(40, 10)}})}}),
       "cancel", "--entry hack-b.ips", "hack-b.ips"},
      {"zip-bps-that-fits", "game.sfc", unheadered, "Hack v1.zip",
       zip_of({{"Hack (other).bps",
                bps_patch_between(fixture_bytes(0x300000, 103), changed)},
               {"Hack v1.bps", bps_patch_between(unheadered, changed)}}),
       "cancel", ""},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_fixtures FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (const web_case& c : web_cases()) {
    const std::string case_folder = folder + "/" + c.name;
    mkdir(case_folder.c_str(), 0755);
    const std::string rom = case_folder + "/" + c.rom_name;
    const std::string patch = case_folder + "/" + c.patch_name;
    if (!save(rom, c.rom) || !save(patch, c.patch)) {
      std::fprintf(stderr, "web_fixtures: cannot write in %s\n",
                   case_folder.c_str());
      return 1;
    }
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", c.name, rom.c_str(), patch.c_str(),
                c.header_answer, c.native_options, c.entry);
  }
  const bytes clean = fixture_bytes(0x300000, 101);
  bytes hack = clean;
  model_apply_records(hack, small_records());
  const bytes grown = fixture_bytes(0x100000, 104);
  hack.insert(hack.end(), grown.begin(), grown.end());
  const std::string make_folder = folder + "/make";
  mkdir(make_folder.c_str(), 0755);
  if (!save(make_folder + "/EarthBound.sfc", clean) ||
      !save(make_folder + "/Hack v1.smc", hack)) {
    std::fprintf(stderr, "web_fixtures: cannot write in %s\n",
                 make_folder.c_str());
    return 1;
  }
  return 0;
}
