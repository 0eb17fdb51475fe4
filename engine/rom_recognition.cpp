/*
 * Judges a copier header by length alone and checksums only what follows it, so 0x300200 bytes are
 * compared as 0x300000 and match a headerless copy.
 */
#include "engine/rom_recognition.h"

#include "engine/crc32.h"
#include "engine/rom_image.h"

rom_recognition recognise_rom(const unsigned char* data, size_t size,
                              uint32_t clean_crc32) {
  rom_recognition found;
  found.headered = has_copier_header(size);
  if (found.headered) {
    data += COPIER_HEADER_SIZE;
    size -= COPIER_HEADER_SIZE;
  }
  found.data_crc32 = crc32(data, size);
  found.clean =
      size == CLEAN_EARTHBOUND_SIZE && found.data_crc32 == clean_crc32;
  return found;
}
