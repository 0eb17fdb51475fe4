// What the patch's status line says once files are chosen, before any run:
// the entry a zip archive gives, and what the plan finds of the patch on
// the ROM. Read through the file layer, once per choice; the run reads both
// files again and judges them whole.
#pragma once

#include <cstdint>
#include <string>

#include "command/plan.h"

struct chosen_patch_line {
  // The patch as the line names it: the file's name, or "Hack v1.ips in
  // Hack v1.zip" for the entry an archive gives.
  std::string name;
  // The plan's patch_status: "fits this ROM", "made for another ROM (CRC32
  // 1A2B3C4D)", "already applied", ...; empty without a ROM, when either
  // file can't be read, or when the files show nothing.
  std::string status;
  // For an entry of an archive, its whole line with why it was taken
  // ("Patch: Hack v1.ips in Hack v1.zip (made from this ROM)"); else empty.
  std::string zip_status;
};

// rom_path may be empty: the patch is then named, and nothing judged.
chosen_patch_line patch_line_of_files(
    const std::string& rom_path, const std::string& patch_path,
    uint32_t clean_crc32 = CLEAN_EARTHBOUND_CRC32);
