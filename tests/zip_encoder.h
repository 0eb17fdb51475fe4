// The tests' zip writer: archives of stored and deflated entries (zlib's
// deflate), ZIP64 records, and every field a test may want wrong: a size
// or CRC32 that lies, an encryption flag, another method. It shares
// nothing with the reader but the CRC32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

struct zip_test_entry {
  std::string name;  // as stored
  bytes data;        // the entry's contents
  bool deflated = false;
  // Sizes and the local header's offset as 0xFFFFFFFF, the values in a
  // ZIP64 extra field.
  bool zip64 = false;
  uint16_t flags = 0;  // bit 0: encrypted (the data is stored as given)
  std::optional<uint16_t> method;        // written instead of 0 or 8
  std::optional<uint64_t> stated_size;   // instead of data's size
  std::optional<uint32_t> stated_crc32;  // instead of data's CRC32
  bytes extra;  // more extra fields, in the directory's record
  // Written as the entry's data instead of data, stored or deflated: a
  // stream made elsewhere (the records state data's size and CRC32 all the
  // same, unless stated_size or stated_crc32 say otherwise).
  std::optional<bytes> packed_data;
};

struct zip_plan {
  std::vector<zip_test_entry> entries;
  // The directory's count, size and offset as saturated fields, the values
  // in a ZIP64 end record and its locator.
  bool zip64_end = false;
  std::string comment;
};

// Where the archive's parts are, for a test that damages one.
struct zip_layout {
  bytes archive;
  std::vector<size_t> local_headers;
  size_t directory = 0;  // the first central directory record
  size_t end_record = 0;
};

zip_layout zip_layout_of(const zip_plan& plan);
bytes zip_archive_of(const zip_plan& plan);

// An entry of name holding data, deflated: what a hack's download holds.
zip_test_entry deflated_entry(const std::string& name, const bytes& data);

// data deflated raw (no wrapper) at zlib's best compression.
bytes deflated(const bytes& data);
