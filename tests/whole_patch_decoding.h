// A BPS or UPS patch decoded whole from the engine's steps, for the tests
// and fuzz targets that check the decoders alone: the header, the patch's
// own CRC32, the size of the file it starts from, then the actions or
// hunks. (A run checks much more: engine/checked_patch.h.)
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/bps_patch.h"
#include "engine/ups_patch.h"

inline bps_result apply_bps_patch(const unsigned char* patch, size_t size,
                                  const unsigned char* source,
                                  size_t source_size,
                                  std::vector<unsigned char>& out) {
  bps_header header;
  const bps_result read = read_bps_header(patch, size, header);
  if (read != bps_result::ok) return read;
  if (!bps_patch_crc_matches(patch, size, header)) return bps_result::damaged;
  if (source_size != header.source_size) return bps_result::wrong_source_size;
  try {
    out.resize(static_cast<size_t>(header.target_size));
  } catch (const std::bad_alloc&) {
    return bps_result::no_memory;
  }
  return decode_bps_actions(patch, header, source, out.data());
}

// Forwards makes the output from the input; backwards, since the hunks are
// XORs, the input from the output.
enum class ups_direction { forwards, backwards };

inline ups_result apply_ups_patch(const unsigned char* patch, size_t size,
                                  const unsigned char* file, size_t file_size,
                                  ups_direction direction,
                                  std::vector<unsigned char>& out) {
  ups_header header;
  const ups_result read = read_ups_header(patch, size, header);
  if (read != ups_result::ok) return read;
  if (!ups_patch_crc_matches(patch, size, header)) return ups_result::damaged;
  const bool forwards = direction == ups_direction::forwards;
  const uint64_t from_size = forwards ? header.input_size : header.output_size;
  const uint64_t to_size = forwards ? header.output_size : header.input_size;
  if (file_size != from_size) return ups_result::wrong_file_size;
  try {
    out.assign(static_cast<size_t>(to_size), 0);
  } catch (const std::bad_alloc&) {
    return ups_result::no_memory;
  }
  const size_t kept = static_cast<size_t>(std::min(from_size, to_size));
  if (kept != 0) std::memcpy(out.data(), file, kept);
  return decode_ups_hunks(patch, header, out.data(), to_size);
}
