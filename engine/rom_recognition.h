// Whether a ROM is the clean game a hack's readme asks for, and the CRC32
// that readmes quote: that of the ROM's data, without a copier header.
#pragma once

#include <cstddef>
#include <cstdint>

// The data of the common clean dump of EarthBound (USA), 0x300000 bytes.
constexpr uint32_t CLEAN_EARTHBOUND_CRC32 = 0xDC9BB451;
constexpr size_t CLEAN_EARTHBOUND_SIZE = 0x300000;

struct rom_recognition {
  bool headered = false;  // the length is 0x200 more than a multiple of 0x8000
  uint32_t data_crc32 = 0;  // of the bytes after the header, when headered
  bool clean = false;  // the data is CLEAN_EARTHBOUND_SIZE bytes of clean_crc32
};

// Looks at the size bytes of a ROM image at data. clean_crc32 is the clean
// game's checksum; tests give a stand-in, since the game is not theirs.
rom_recognition recognise_rom(const unsigned char* data, size_t size,
                              uint32_t clean_crc32 = CLEAN_EARTHBOUND_CRC32);
