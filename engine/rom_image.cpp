#include "engine/rom_image.h"

#include <algorithm>
#include <exception>

namespace {

// The filler marks the last byte of each 256-byte page of ROM data.
constexpr uint64_t FILLER_PAGE = 0x100;
// Page ends are marked while r + 1 is at most this: every page of ROM data
// up to 4 MiB, and nothing above.
constexpr uint64_t LAST_MARKED_ROM_END = 0x4000EF;
constexpr unsigned char EXHIROM_HEADER_BYTES[3] = {0x25, 0x02, 0x0D};
constexpr uint64_t BANK_SIZE = 0x8000;

}  // namespace

bool has_copier_header(uint64_t length) {
  return length % BANK_SIZE == COPIER_HEADER_SIZE;
}

rom_growth growth_for_last_written(uint64_t image_length, uint64_t last_written,
                                   uint32_t header_size) {
  rom_growth growth;
  if (last_written >= uint64_t{ROM_4MIB} + header_size)
    growth = {uint64_t{ROM_6MIB} + header_size, true, 6};
  else if (last_written >= uint64_t{ROM_3MIB} + header_size)
    growth = {uint64_t{ROM_4MIB} + header_size, false, 4};
  if (image_length >= growth.target) return {};
  return growth;
}

bool grow_image(byte_vector& image, uint64_t target, bool to_exhirom,
                uint32_t header_size) {
  const size_t start = image.size();
  if (target > start) {
    try {
      image.resize(static_cast<size_t>(target), 0x00);
    } catch (const std::exception&) {  // bad_alloc, length_error
      return false;
    }
    // Zeros but for the page ends: the first at or after start, then one
    // every page up to the marked limit.
    const uint64_t marked_end = uint64_t{header_size} + LAST_MARKED_ROM_END;
    uint64_t f =
        start + ((uint64_t{header_size} - 1 - start) & (FILLER_PAGE - 1));
    for (; f < target && f + 1 <= marked_end; f += FILLER_PAGE) image[f] = 0x02;
  }
  if (!to_exhirom) return true;
  const uint64_t header_at = uint64_t{header_size} + EXHIROM_HEADER_ROM_OFFSET;
  if (header_at + sizeof EXHIROM_HEADER_BYTES <= image.size())
    std::copy(std::begin(EXHIROM_HEADER_BYTES), std::end(EXHIROM_HEADER_BYTES),
              image.begin() + header_at);
  const uint64_t from = uint64_t{header_size} + EXHIROM_MIRROR_ROM_SOURCE;
  const uint64_t to = uint64_t{header_size} + EXHIROM_MIRROR_ROM_TARGET;
  if (to + EXHIROM_MIRROR_LENGTH <= image.size())
    std::copy(image.begin() + from,
              image.begin() + from + EXHIROM_MIRROR_LENGTH, image.begin() + to);
  return true;
}

bool add_copier_header(byte_vector& image) {
  try {
    image.insert(image.begin(), COPIER_HEADER_SIZE, 0x00);
  } catch (const std::exception&) {  // bad_alloc, length_error
    return false;
  }
  return true;
}

bool remove_copier_header(byte_vector& image) {
  if (image.size() < COPIER_HEADER_SIZE) return false;
  image.erase(image.begin(), image.begin() + COPIER_HEADER_SIZE);
  return true;
}
