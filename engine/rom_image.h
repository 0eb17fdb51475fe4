// The ROM image in memory: its copier header and its growth to the 4 MiB
// and 6 MiB layouts. Every change a run makes is made here, to bytes the run
// read once; the file is replaced whole afterwards.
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

#include "engine/byte_block.h"

constexpr uint32_t COPIER_HEADER_SIZE = 0x200;
// Lengths of ROM data, copier header not included.
constexpr uint32_t ROM_3MIB = 0x300000;  // the unexpanded game
constexpr uint32_t ROM_4MIB = 0x400000;
constexpr uint32_t ROM_6MIB = 0x600000;

// ROM offsets of the 6 MiB layout's changes.
constexpr uint32_t EXHIROM_HEADER_ROM_OFFSET = 0xFFD5;  // map mode, type, size
constexpr uint32_t EXHIROM_MIRROR_ROM_SOURCE = 0x8000;
constexpr uint32_t EXHIROM_MIRROR_ROM_TARGET = 0x408000;
constexpr uint32_t EXHIROM_MIRROR_LENGTH = 0x8000;

// A copier header is there when the length is 0x200 more than a multiple of
// 0x8000 (the game's banks are 32 KiB).
bool has_copier_header(uint64_t length);

// The layout a patch's writes need, by the growth's rule: the 6 MiB one
// (extended HiROM) when its last written byte lies at 4 MiB of ROM data or
// beyond, the 4 MiB one when at 3 MiB or beyond. An image already as long as
// the layout has room for the patch and is not grown (target 0).
struct rom_growth {
  uint64_t target = 0;  // the length grown to; 0: no growth
  bool to_exhirom = false;
  int megabytes = 0;  // 4 or 6
};
rom_growth growth_for_last_written(uint64_t image_length, uint64_t last_written,
                                   uint32_t header_size);

// Grows image to target bytes with the filler (an image already as long is
// not cut), then, with to_exhirom, writes 25 02 0D at ROM offset 0xFFD5 and
// copies the 32 KiB at ROM 0x8000 (header bytes included) to ROM 0x408000.
// False when there is no memory for it; the image is then as it was.
bool grow_image(byte_vector& image, uint64_t target, bool to_exhirom,
                uint32_t header_size);

// Puts COPIER_HEADER_SIZE zero bytes in front of the image. False when out
// of memory (image unchanged).
bool add_copier_header(byte_vector& image);
// Drops the first COPIER_HEADER_SIZE bytes. False when the image is shorter.
bool remove_copier_header(byte_vector& image);
