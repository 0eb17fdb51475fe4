// Which of the files a user drops (on the window, or on the web page) is the
// ROM and which the patch, told by their names and, for the ROM, by what the
// caller found at the file's start: a readme, a save file or a picture is
// never taken as the ROM. The patch command checks the contents whole later.
#pragma once

#include <string>
#include <vector>

#include "command/plan.h"

struct dropped_file {
  std::string path;
  bool is_folder = false;  // the caller knows; a name can't tell
  // What rom_plausibility_of says of the file's first bytes and length: only
  // a plausible file is ever the ROM. The caller that could not read it
  // leaves it plausible, and the run refuses it later if it is not.
  rom_plausibility rom_check = rom_plausibility::plausible;
};

struct dropped_choice {
  std::string rom;    // empty when the drop held no ROM
  std::string patch;  // empty when the drop held no patch
  // Every dropped path taken as neither, in the order dropped: folders,
  // files of other kinds, and the earlier of two ROMs or two patches.
  std::vector<std::string> left_out;
};

// ".ips", ".bps" and ".ups" names are the patch, ".smc", ".sfc", ".swc" and
// ".fig" the ROM (in any case); a ".zip" is the patch when no file has a
// patch's name, and never the ROM; folders and other files are left out.
// Of two or more of one kind the last counts. Exactly two files and no ROM
// name among them: a file not named as a patch is the ROM, so a ROM with an
// unusual name can still be dropped with its patch, unless its name is one
// of a readme, save file, picture, document or archive. A file whose
// rom_check is not plausible is left out whatever its name.
dropped_choice sort_dropped_files(const std::vector<dropped_file>& files);

// Whether the path's name is a patch's by the rule above: ".ips", ".bps"
// or ".ups", in any case.
bool is_patch_name(const std::string& path);
// Whether it is a ROM's: ".smc", ".sfc", ".swc" or ".fig", in any case.
bool is_rom_name(const std::string& path);

// The last part of a path, after its last "/" or "\".
std::string file_name_of(const std::string& path);
