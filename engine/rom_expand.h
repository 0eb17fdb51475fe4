// Growing a headered HiROM image to the 4 MiB or 6 MiB layout.
//
// New bytes follow a filler pattern: a byte at file offset f is 0x02 when
// f + 1 is a multiple of 0x100 and at most 0x4002EF (the last byte of every
// 256-byte page of ROM data up to 4 MiB), else 0x00. The 6 MiB layout also
// sets map mode 0x25 (extended HiROM) in the internal header and mirrors the
// 32 KiB block holding that header above 4 MiB.
#pragma once

#include <cstdint>
#include <string>

enum expand_result : int32_t {
  EXPAND_DONE = 1,      // the bytes were appended (and the header changed)
  EXPAND_FAILED = -1,   // the ROM can't be opened, or a write failed: the
                        // ROM may be partly grown
  EXPAND_REFUSED = -2,  // more than EXPAND_LIMIT bytes asked; nothing done
};

constexpr uint32_t EXPAND_LIMIT = 0x600200;

// File offsets of the 6 MiB layout's changes.
constexpr long EXHIROM_HEADER_OFFSET = 0x101D5;  // map mode, type, ROM size
constexpr long EXHIROM_MIRROR_SOURCE = 0x8200;
constexpr long EXHIROM_MIRROR_TARGET = 0x408200;
constexpr long EXHIROM_MIRROR_LENGTH = 0x8000;

// The filler byte for a new byte at file offset f.
unsigned char expansion_filler_byte(uint32_t file_offset);

// Appends added filler bytes to the ROM (creating the file when missing),
// then, with to_exhirom, writes the three header bytes 25 02 0D at
// EXHIROM_HEADER_OFFSET and copies the block at EXHIROM_MIRROR_SOURCE to
// EXHIROM_MIRROR_TARGET. A ROM too short to supply the whole block gets the
// header bytes only. An unsigned count, so a negative difference handed in
// is refused.
int32_t expand_rom(const std::string& rom_path, uint32_t added,
                   bool to_exhirom);
