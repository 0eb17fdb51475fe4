// IPS patches in memory: the dry pass studies the whole patch, then the
// records are applied to the ROM's image.
//
// An IPS file is "PATCH", then records, then the end marker "EOF" as the
// last three bytes of the file:
//   data record: offset (3 bytes, big-endian), size (2), data (size bytes)
//   run record:  offset (3), size 0000, run length (2), value (1)
// Offsets count from the start of the ROM file, copier header included.
// "EOF" with exactly three bytes after it, at the end of the file, is the
// end marker and a length (3 bytes, big-endian): a result longer than it is
// cut to it. "EOF" with any other bytes after it is the offset 0x454F46 of a
// record; when what follows is no whole patch, the bytes after "EOF" are
// refused as such.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_block.h"

// Results of reading a patch. ips_result::ok or a negative value that says what
// is wrong with the patch.
enum class ips_result {
  ok,
  bad_header,          // the patch doesn't start with "PATCH"
  truncated,           // a record runs past the end of the patch
  missing_end_marker,  // the records end without "EOF": cut short
  bytes_after_end,     // bytes after an "EOF" that form no whole records
};

// What the dry pass learns of a whole patch.
struct ips_study {
  uint32_t records = 0;
  uint64_t bytes_written = 0;  // the records' lengths added up, runs included
  bool writes_anything = false;
  // File offset of the last byte any record writes (the largest offset +
  // length - 1); meaningful when writes_anything.
  uint64_t last_written = 0;
  // The game's internal header at ROM 0xFFC0..0xFFDF, behind a copier header
  // (file 0x101C0..0x101DF) and without one (file 0xFFC0..0xFFDF).
  bool writes_internal_header_headered = false;
  bool writes_internal_header_unheadered = false;
  // The length after the end marker, when the patch has one.
  bool has_length = false;
  uint32_t length = 0;
};

// Checks the whole patch in memory: "PATCH", whole records, "EOF" as the
// last three bytes. Fills out and returns ips_result::ok, or a failure.
ips_result study_ips_patch(const unsigned char* patch, size_t size,
                           ips_study& out);

// Applies every record in file order to image (later records win where they
// overlap), extending it with zeros where a record reaches past its end,
// then cuts it to the length after the end marker when it is longer.
// Only for a patch study_ips_patch accepted. False when out of memory; the
// image is then as it was.
bool apply_ips_patch(const unsigned char* patch, size_t size,
                     byte_vector& image);
