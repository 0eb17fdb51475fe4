#include "engine/rom_recognition.h"

#include "engine/crc32.h"

rom_recognition recognise_rom(const unsigned char* data, size_t size,
                              uint32_t clean_crc32) {
  constexpr size_t HEADER_SIZE = 0x200;
  rom_recognition found;
  found.headered = size % 0x8000 == HEADER_SIZE;
  if (found.headered) {
    data += HEADER_SIZE;
    size -= HEADER_SIZE;
  }
  found.data_crc32 = crc32(data, size);
  found.clean =
      size == CLEAN_EARTHBOUND_SIZE && found.data_crc32 == clean_crc32;
  return found;
}
