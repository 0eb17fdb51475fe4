/*
 * Checks how a drop of files is split into a ROM, a patch and the names left out. A table holds
 * each drop as plain names; drop_of turns a row into the records the sorter takes, and one test
 * compares all three results. No file is created: a mark in the name sets what a caller would have
 * learned from the disk. A second test covers how a path is cut down to its file name.
 */
#include "command/dropped_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using names = std::vector<std::string>;

// A name ending in "/" stands for a folder; one starting with "~" for a
// file whose first bytes are no ROM's (the caller read a readme or a save
// file there).
std::vector<dropped_file> drop_of(const names& dropped) {
  std::vector<dropped_file> files;
  for (const std::string& name : dropped) {
    // An empty name is ruled out first, as back() on an empty string is undefined.
    const bool folder = !name.empty() && name.back() == '/';
    const bool no_rom = !name.empty() && name[0] == '~';
    // Only the folder's slash is cut off: "roms.smc/" goes in as "roms.smc" with the folder flag
    // set. The "~" stays part of the name, so the expected columns have to carry it too.
    files.push_back(
        {folder ? name.substr(0, name.size() - 1) : name, folder,
         no_rom ? rom_plausibility::too_short : rom_plausibility::plausible});
  }
  return files;
}

// An empty rom or patch means that none was chosen. The names in left_out stand in the order they
// were dropped, since the vectors are compared element by element.
struct drop_case {
  const char* what;
  names dropped;
  std::string rom, patch;
  names left_out;
};

// Of two files with the same claim the last wins: "a.swc", "b.Fig" gives b.Fig as the ROM and
// leaves a.swc out. A file of no known kind becomes the ROM only in a drop of two: "EarthBound"
// beside hack.ips is taken, while a.bin beside hack.ips and b.txt is left out. Dropping one file
// twice fills one place and leaves the second entry out.
const drop_case DROPS[] = {
    {"nothing", {}, "", "", {}},
    {"a ROM alone", {"C:\\games\\game.smc"}, "C:\\games\\game.smc", "", {}},
    {"a patch alone", {"/home/me/hack.ips"}, "", "/home/me/hack.ips", {}},
    {"each ROM name, in any case", {"a.SFC"}, "a.SFC", "", {}},
    {"a copier's ROM names", {"a.swc", "b.Fig"}, "b.Fig", "", {"a.swc"}},
    {"each patch name", {"a.bps", "b.UPS"}, "", "b.UPS", {"a.bps"}},
    {"patch first, ROM second",
     {"hack.ips", "game.sfc"},
     "game.sfc",
     "hack.ips",
     {}},
    {"an unzipped hack folder: ROM, patch and readme",
     {"game.smc", "hack.bps", "README.txt"},
     "game.smc",
     "hack.bps",
     {"README.txt"}},
    {"a readme and a ROM: the readme never becomes the ROM",
     {"game.smc", "README.txt"},
     "game.smc",
     "",
     {"README.txt"}},
    {"a zip with the patch",
     {"game.zip", "hack.ips", "x.7z"},
     "",
     "hack.ips",
     {"game.zip", "x.7z"}},
    {"a hack's zip alone is the patch", {"Hack v1.zip"}, "", "Hack v1.zip", {}},
    {"a ROM and a hack's zip, its bytes no ROM's",
     {"~Hack v1.ZIP", "game.smc"},
     "game.smc",
     "~Hack v1.ZIP",
     {}},
    {"a ROM of an unusual name with a hack's zip",
     {"EarthBound.bin", "hack.zip"},
     "EarthBound.bin",
     "hack.zip",
     {}},
    {"two zips: the last is the patch",
     {"a.zip", "b.zip"},
     "",
     "b.zip",
     {"a.zip"}},
    {"a zip is never the ROM",
     {"~game.zip", "hack.ips"},
     "",
     "hack.ips",
     {"~game.zip"}},
    {"a folder named like a ROM",
     {"roms.smc/", "hack.ips"},
     "",
     "hack.ips",
     {"roms.smc"}},
    {"a folder and a file of no known kind",
     {"roms/", "EarthBound.bin"},
     "",
     "",
     {"roms", "EarthBound.bin"}},
    {"a ROM of an unusual name with its patch",
     {"EarthBound (USA).bin", "hack.ups"},
     "EarthBound (USA).bin",
     "hack.ups",
     {}},
    {"the same, patch first",
     {"hack.ips", "EarthBound"},
     "EarthBound",
     "hack.ips",
     {}},
    {"two files of no known kind: the last is the ROM",
     {"one.bin", "two.dat"},
     "two.dat",
     "",
     {"one.bin"}},
    {"one file of no known kind is not taken",
     {"EarthBound.bin"},
     "",
     "",
     {"EarthBound.bin"}},
    {"three files, one of no known kind",
     {"a.bin", "hack.ips", "b.txt"},
     "",
     "hack.ips",
     {"a.bin", "b.txt"}},
    {"the extension is the name's, not the folder's",
     {"C:\\hacks.ips\\readme", "D:/x.smc/game", "hack.ips"},
     "",
     "hack.ips",
     {"C:\\hacks.ips\\readme", "D:/x.smc/game"}},
    {"a name that is only an extension",
     {".ips", "game.smc"},
     "game.smc",
     "",
     {".ips"}},
    {"a name ending in a dot", {"game.", "hack.ips"}, "game.", "hack.ips", {}},
    {"a hack's patch and its readme: the readme is no ROM",
     {"Hack v1.ips", "readme.txt"},
     "",
     "Hack v1.ips",
     {"readme.txt"}},
    {"a save file and a patch",
     {"EarthBound.srm", "Hack v1.ips"},
     "",
     "Hack v1.ips",
     {"EarthBound.srm"}},
    {"a picture and a patch",
     {"hack.bps", "Title.PNG"},
     "",
     "hack.bps",
     {"Title.PNG"}},
    {"a file of no known kind whose bytes are no ROM's",
     {"hack.ips", "~notes"},
     "",
     "hack.ips",
     {"~notes"}},
    {"a ROM name whose bytes are no ROM's",
     {"~game.smc", "hack.ips"},
     "",
     "hack.ips",
     {"~game.smc"}},
    {"the same file dropped twice",
     {"game.smc", "game.smc"},
     "game.smc",
     "",
     {"game.smc"}},
};

TEST(dropped_files, are_sorted_by_name) {
  for (const drop_case& c : DROPS) {
    // Every dropped name is expected in exactly one of the three results, so a file lost without a
    // word fails the left_out check.
    const dropped_choice choice = sort_dropped_files(drop_of(c.dropped));
    EXPECT_EQ(choice.rom, c.rom) << c.what;
    EXPECT_EQ(choice.patch, c.patch) << c.what;
    EXPECT_EQ(choice.left_out, c.left_out) << c.what;
  }
}

// Both separators count in the same path, whatever the platform, and a path that ends in one gives
// an empty name.
TEST(dropped_files, name_is_the_last_part_of_either_kind_of_path) {
  EXPECT_EQ(file_name_of("C:\\a\\b/c.smc"), "c.smc");
  EXPECT_EQ(file_name_of("/home/me/d e.ips"), "d e.ips");
  EXPECT_EQ(file_name_of("plain"), "plain");
  EXPECT_EQ(file_name_of("folder/"), "");
}

}  // namespace
