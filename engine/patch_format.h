// What a file is, from its first bytes: one of the patch formats Dovrel
// applies, an archive a patch or ROM often comes packed in, or neither. So
// the user learns what a wrongly chosen file is.
#pragma once

#include <cstddef>
#include <cstdint>

enum file_kind : int32_t {
  FILE_KIND_UNKNOWN = 0,  // none of those below (a ROM, or anything else)
  PATCH_KIND_IPS,         // "PATCH"
  PATCH_KIND_BPS,         // "BPS1"
  PATCH_KIND_UPS,         // "UPS1"
  ARCHIVE_KIND_ZIP,       // "PK\3\4", or "PK\5\6" for an empty zip
  ARCHIVE_KIND_7Z,        // 37 7A BC AF 27 1C
  ARCHIVE_KIND_RAR,       // "Rar!\x1A\x07" (RAR 4 and 5)
  ARCHIVE_KIND_GZIP,      // 1F 8B
};

// The kind the first bytes of a file (size of them, all there are when the
// file is shorter) say it is.
int32_t sniff_file_kind(const unsigned char* data, size_t size);
