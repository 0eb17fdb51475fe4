// Growing a HiROM image to the 4 MiB or 6 MiB layout, and giving an image
// without a copier header a blank one.
//
// Offsets of ROM data are file offsets less the copier header's length
// (0x200, or 0 for an image without one). New bytes follow a filler pattern:
// the byte at ROM offset r is 0x02 when r + 1 is a multiple of 0x100 and at
// most 0x4000EF (the last byte of every 256-byte page of ROM data up to
// 4 MiB), else 0x00. The 6 MiB layout also sets map mode 0x25 (extended
// HiROM) in the internal header and mirrors the 32 KiB block holding that
// header above 4 MiB.
#pragma once

#include <cstdint>
#include <string>

#include "engine/rom_image.h"

enum expand_result : int32_t {
  EXPAND_DONE = 1,      // the bytes were appended (and the header changed)
  EXPAND_FAILED = -1,   // the ROM can't be opened, a read, write or sync
                        // failed, or there was no memory: the ROM may be
                        // partly grown, but never to its target length
                        // without its layout changes
  EXPAND_REFUSED = -2,  // more than EXPAND_LIMIT bytes asked; nothing done
};

constexpr uint32_t EXPAND_LIMIT = 0x600200;

// Appends added filler bytes to the ROM (creating the file when missing),
// then, with to_exhirom, writes the three header bytes 25 02 0D and copies
// the mirror block; a ROM too short to supply the whole block gets the
// header bytes only. The layout changes are on the disk before the ROM
// reaches its final length, and the ROM is synced before EXPAND_DONE.
int32_t expand_rom(const std::string& rom_path, uint32_t added, bool to_exhirom,
                   uint32_t header_size = COPIER_HEADER_SIZE);

enum header_result : int32_t {
  HEADER_ADDED = 1,    // 512 zero bytes now stand before the ROM's data
  HEADER_FAILED = -1,  // the ROM may be damaged
};

// Puts a blank copier header (COPIER_HEADER_SIZE zero bytes) in front of the
// ROM's data, in place, and syncs the ROM.
int32_t add_copier_header(const std::string& rom_path);
