// Zip archives read in memory: the central directory (ZIP64 where the
// archive needs it) and one entry at a time, stored or deflated, its size
// and CRC32 checked. Hacks are shipped as zips; their patch is read out of
// the archive without touching the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/byte_block.h"
#include "engine/limits.h"

enum class zip_result {
  ok,
  damaged,             // no end record, a record cut or out of bounds, or an
                       // entry whose data, size or CRC32 is not what the
                       // directory says
  encrypted,           // the entry needs a password
  unsupported_method,  // neither stored nor deflated (bzip2, LZMA, ...)
  too_large,           // the entry is larger than the limit, or the
                       // directory holds more than a patch's archive can
  no_memory,
};

// Compression methods.
constexpr uint16_t ZIP_STORED = 0;
constexpr uint16_t ZIP_DEFLATED = 8;

// The most entries, and name bytes in all, a directory may hold.
constexpr size_t ZIP_ENTRY_LIMIT = 65535;
constexpr size_t ZIP_NAME_BYTES_LIMIT = 16u << 20;

struct zip_entry {
  // UTF-8: as stored when flagged or valid UTF-8, else read as code page
  // 437; folders end with "/".
  std::string name;
  uint16_t method = ZIP_STORED;
  bool encrypted = false;
  bool is_folder = false;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;         // once extracted
  uint64_t data_offset = 0;  // of the entry's data in the archive
};

// Reads the directory of the archive's size bytes at data: every entry, in
// the directory's order. ok or damaged (or too_large, no_memory); entries is
// filled only on ok.
zip_result read_zip_directory(const unsigned char* data, size_t size,
                              std::vector<zip_entry>& entries);

// Extracts one entry of that directory into out, at most limit bytes: an
// entry that says it is larger is refused before anything is allocated, and
// one whose data goes on past its stated size is damaged, so no entry costs
// more memory than the limit. out changes only on ok.
zip_result read_zip_entry(const unsigned char* data, size_t size,
                          const zip_entry& entry, byte_vector& out,
                          uint64_t limit = PATCH_SIZE_LIMIT);
