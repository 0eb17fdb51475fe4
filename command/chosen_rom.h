// What a file chosen or dropped as the ROM is, before any run: for the drop
// rule and the ROM's status line. Read through the file layer, once per
// choice; the run reads the file again and judges it whole.
#pragma once

#include <string>

#include "command/plan.h"

// What rom_plausibility_of says of the file's first ROM_HEAD_NEEDED bytes
// and its length. Plausible when the file can't be read: the run then says
// why.
rom_plausibility rom_plausibility_of_file(const std::string& path);

// The ROM's status line for the file, as the plan words it ("not a ROM",
// "clean, no header", "CRC32 1A2B3C4D"); "" when it can't be read.
std::string rom_line_of_file(const std::string& path,
                             uint32_t clean_crc32 = CLEAN_EARTHBOUND_CRC32);
