/*
 * Names a file's kind by comparing its first bytes with a fixed table of signatures; the first
 * match decides.
 */
#include "engine/patch_format.h"

#include <cstring>

namespace {

struct file_signature {
  const char* bytes;
  // Counts the signature's bytes without the literal's closing zero: 5 for "PATCH".
  size_t size;
  file_kind kind;
};

// No entry is the start of another, so their order doesn't change the answer.
constexpr file_signature SIGNATURES[] = {
    {"PATCH", 5, file_kind::ips_patch},
    {"BPS1", 4, file_kind::bps_patch},
    {"UPS1", 4, file_kind::ups_patch},
    {"PK\3\4", 4, file_kind::zip_archive},
    {"PK\5\6", 4, file_kind::zip_archive},
    {"7z\xBC\xAF\x27\x1C", 6, file_kind::seven_zip_archive},
    {"Rar!\x1A\x07", 6, file_kind::rar_archive},
    {"\x1F\x8B", 2, file_kind::gzip_archive},
    {"%PDF-", 5, file_kind::pdf_document},
    {"\x89PNG\r\n\x1A\n", 8, file_kind::png_picture},
    {"\xFF\xD8\xFF\xE0", 4, file_kind::jpeg_picture},
    {"\xFF\xD8\xFF\xE1", 4, file_kind::jpeg_picture},
    {"\xFF\xD8\xFF\xDB", 4, file_kind::jpeg_picture},
    {"GIF87a", 6, file_kind::gif_picture},
    {"GIF89a", 6, file_kind::gif_picture},
};

}  // namespace

file_kind sniff_file_kind(const unsigned char* data, size_t size) {
  // The size test comes first so that memcmp stays within data: "PAT" alone matches nothing, while
  // the two bytes 1F 8B already match gzip.
  for (const file_signature& signature : SIGNATURES)
    if (size >= signature.size &&
        std::memcmp(data, signature.bytes, signature.size) == 0)
      return signature.kind;
  return file_kind::unknown;
}
