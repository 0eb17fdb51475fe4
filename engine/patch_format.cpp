#include "engine/patch_format.h"

#include <cstring>

#include "engine/file_io.h"

int32_t sniff_patch_format(const std::string& patch_path) {
  owned_file patch = open_regular_file(patch_path, file_access::read);
  if (!patch) return PATCH_FORMAT_OTHER;
  char magic[4];
  if (read_at(patch, 0, magic, sizeof magic) != sizeof magic)
    return PATCH_FORMAT_OTHER;
  if (std::memcmp(magic, "BPS1", sizeof magic) == 0) return PATCH_FORMAT_BPS;
  if (std::memcmp(magic, "UPS1", sizeof magic) == 0) return PATCH_FORMAT_UPS;
  return PATCH_FORMAT_OTHER;
}
