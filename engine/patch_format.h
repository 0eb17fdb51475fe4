// What a file is, from its first bytes: one of the patch formats Dovrel
// applies, an archive a patch or ROM often comes packed in, a document or a
// picture chosen by mistake, or none of those. So
// the user learns what a wrongly chosen file is.
#pragma once

#include <cstddef>
#include <cstdint>

enum class file_kind {
  unknown,            // none of those below (a ROM, or anything else)
  ips_patch,          // "PATCH"
  bps_patch,          // "BPS1"
  ups_patch,          // "UPS1"
  zip_archive,        // "PK\3\4", or "PK\5\6" for an empty zip
  seven_zip_archive,  // 37 7A BC AF 27 1C
  rar_archive,        // "Rar!\x1A\x07" (RAR 4 and 5)
  gzip_archive,       // 1F 8B
  pdf_document,       // "%PDF-"
  png_picture,        // 89 "PNG" 0D 0A 1A 0A
  jpeg_picture,       // FF D8 FF, then a marker
  gif_picture,        // "GIF87a", "GIF89a"
};

// The kind the first bytes of a file (size of them, all there are when the
// file is shorter) say it is.
file_kind sniff_file_kind(const unsigned char* data, size_t size);
