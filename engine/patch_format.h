// Telling the patch formats Dovrel does not apply from a damaged IPS file,
// so the user learns what the file is.
#pragma once

#include <cstdint>
#include <string>

enum patch_format : int32_t {
  PATCH_FORMAT_OTHER = 0,  // none of those below, or the file can't be read
  PATCH_FORMAT_BPS = 1,    // starts with "BPS1"
  PATCH_FORMAT_UPS = 2,    // starts with "UPS1"
};

// Reads the patch's first four bytes.
int32_t sniff_patch_format(const std::string& patch_path);
