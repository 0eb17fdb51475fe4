/*
 * Finds a file's kind by comparing its first bytes with a table of signatures.
 */
#include "engine/patch_format.h"

#include <cstring>

namespace {

struct file_signature {
  const char* bytes;
  size_t size;
  int32_t kind;
};

// No signature is the beginning of another, so the order of the rows can't change the result.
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

}  // namespace

int32_t sniff_file_kind(const unsigned char* data, size_t size) {
  // The size test comes first, so memcmp never reads past a file shorter than the signature.
  for (const file_signature& signature : SIGNATURES)
    if (size >= signature.size &&
        std::memcmp(data, signature.bytes, signature.size) == 0)
      return signature.kind;
  return FILE_KIND_UNKNOWN;
}
