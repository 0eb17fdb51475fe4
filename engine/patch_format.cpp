#include "engine/patch_format.h"

#include <cstring>

#include "engine/file_io.h"

namespace {

struct file_signature {
  const char* bytes;
  size_t size;
  int32_t kind;
};

constexpr file_signature SIGNATURES[] = {
    {"PATCH", 5, PATCH_KIND_IPS},
    {"BPS1", 4, PATCH_KIND_BPS},
    {"UPS1", 4, PATCH_KIND_UPS},
    {"PK\3\4", 4, ARCHIVE_KIND_ZIP},
    {"PK\5\6", 4, ARCHIVE_KIND_ZIP},
    {"7z\xBC\xAF\x27\x1C", 6, ARCHIVE_KIND_7Z},
    {"Rar!\x1A\x07", 6, ARCHIVE_KIND_RAR},
    {"\x1F\x8B", 2, ARCHIVE_KIND_GZIP},
};

// Enough for the longest signature.
constexpr size_t SNIFFED_BYTES = 6;

}  // namespace

int32_t sniff_file_kind(const unsigned char* data, size_t size) {
  for (const file_signature& signature : SIGNATURES)
    if (size >= signature.size &&
        std::memcmp(data, signature.bytes, signature.size) == 0)
      return signature.kind;
  return FILE_KIND_UNKNOWN;
}

int32_t sniff_patch_format(const std::string& patch_path) {
  owned_file patch = open_regular_file(patch_path, file_access::read);
  if (!patch) return PATCH_FORMAT_OTHER;
  unsigned char first[SNIFFED_BYTES];
  int64_t got = read_at(patch, 0, first, sizeof first);
  if (got < 0) return PATCH_FORMAT_OTHER;
  switch (sniff_file_kind(first, static_cast<size_t>(got))) {
    case PATCH_KIND_BPS: return PATCH_FORMAT_BPS;
    case PATCH_KIND_UPS: return PATCH_FORMAT_UPS;
    default: return PATCH_FORMAT_OTHER;
  }
}
