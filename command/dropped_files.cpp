/*
 * Sorts dropped files into a ROM, a patch and the rest. kind_by_name judges each file by its
 * extension alone, and sort_dropped_files combines these kinds with the caller's rom_check and the
 * number of files. No file is opened here.
 */
#include "command/dropped_files.h"

#include <cstddef>

namespace {

// other and not_a_rom differ in one way: a file of kind other can still become the ROM when it is
// dropped with just one more file, and not_a_rom can't.
enum class name_kind { rom, patch, zip, not_a_rom, other };

// Changes only A to Z, whatever the locale, and leaves the bytes of UTF-8 letters as they are.
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

name_kind kind_by_name(const dropped_file& file) {
  if (file.is_folder) return name_kind::other;
  const std::string name = file_name_of(file.path);
  const size_t dot = name.find_last_of('.');
  // A name that only starts with a dot, such as ".smc", has no extension. Otherwise the last dot
  // counts: "Hack.ips.txt" is a text file, not a patch.
  if (dot == std::string::npos || dot == 0) return name_kind::other;
  const std::string extension = lower_ascii(name.substr(dot));
  for (const char* patch : {".ips", ".bps", ".ups"})
    if (extension == patch) return name_kind::patch;
  for (const char* rom : {".smc", ".sfc", ".swc", ".fig"})
    if (extension == rom) return name_kind::rom;
  // A hack as it is downloaded: the patch when nothing else is.
  if (extension == ".zip") return name_kind::zip;
  // What hacks ship beside their patches, and what players keep beside
  // their ROMs: never a ROM, whatever else is dropped.
  for (const char* other :
       {".txt",  ".md",  ".nfo", ".diz", ".htm",   ".html", ".pdf", ".doc",
        ".docx", ".rtf", ".srm", ".sav", ".state", ".png",  ".jpg", ".jpeg",
        ".gif",  ".bmp", ".7z",  ".rar", ".gz",    ".exe"})
    if (extension == other) return name_kind::not_a_rom;
  return name_kind::other;
}

constexpr size_t NONE = static_cast<size_t>(-1);

}  // namespace

std::string file_name_of(const std::string& path) {
  // Both separators count on every system. A path that ends in one gives an empty name.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_patch_name(const std::string& path) {
  return kind_by_name({path, false}) == name_kind::patch;
}

bool is_rom_name(const std::string& path) {
  return kind_by_name({path, false}) == name_kind::rom;
}

dropped_choice sort_dropped_files(const std::vector<dropped_file>& files) {
  bool any_folder = false, any_rom_name = false;
  for (const dropped_file& file : files) {
    any_folder = any_folder || file.is_folder;
    any_rom_name = any_rom_name || kind_by_name(file) == name_kind::rom;
  }
  // A ROM and its patch, the ROM under a name of its own ("EarthBound.bin").
  const bool pair_by_patch_name =
      files.size() == 2 && !any_folder && !any_rom_name;

  size_t rom = NONE, patch = NONE, zip = NONE;
  // Later files overwrite earlier ones of their kind. Patches and archives are settled before
  // rom_check is looked at, since it only decides about the ROM.
  for (size_t i = 0; i < files.size(); ++i) {
    const name_kind kind = kind_by_name(files[i]);
    if (kind == name_kind::patch)
      patch = i;
    else if (kind == name_kind::zip)
      zip = i;
    else if (files[i].rom_check != rom_plausibility::plausible)
      continue;
    else if (kind == name_kind::rom ||
             (pair_by_patch_name && kind == name_kind::other))
      rom = i;
  }
  // The archive steps in only when no patch was found. Beside a patch it stays unused and ends up
  // in left_out.
  if (patch == NONE) patch = zip;
  dropped_choice choice;
  if (rom != NONE) choice.rom = files[rom].path;
  if (patch != NONE) choice.patch = files[patch].path;
  // Dropping a.smc, b.smc and c.ips gives rom 1 and patch 2, so a.smc is left out. NONE equals no
  // index, so a missing ROM or patch excludes nothing here.
  for (size_t i = 0; i < files.size(); ++i)
    if (i != rom && i != patch) choice.left_out.push_back(files[i].path);
  return choice;
}
