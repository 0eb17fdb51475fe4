#include "engine/bps_patch.h"

#include <cstring>
#include <new>

#include "engine/limits.h"
#include "engine/patch_number.h"

namespace {

constexpr unsigned char BPS_MARKER[4] = {'B', 'P', 'S', '1'};
// The marker, three one-byte sizes and the footer.
constexpr size_t SMALLEST_PATCH = sizeof BPS_MARKER + 3 + PATCH_FOOTER_SIZE;

enum action_kind : unsigned {
  SOURCE_READ,
  TARGET_READ,
  SOURCE_COPY,
  TARGET_COPY
};

// Moves a cursor by a copy's number d: d >> 1 bytes, backwards when d & 1.
// False when it would leave 0..limit (no copy can read from beyond limit).
bool move_cursor(uint64_t& cursor, uint64_t d, uint64_t limit) {
  uint64_t distance = d >> 1;
  if (d & 1) {
    if (distance > cursor) return false;
    cursor -= distance;
  } else {
    if (distance > limit - cursor) return false;
    cursor += distance;
  }
  return true;
}

// length bytes at out copied from the target at from, from < out, a byte
// at a time in effect: bytes the copy writes are read again when it overlaps
// them, repeating the last out - from bytes. Done in non-overlapping chunks
// that double as the repeated pattern grows.
void copy_within_target(unsigned char* target, uint64_t from, uint64_t out,
                        uint64_t length) {
  uint64_t distance = out - from;
  if (distance >= length) {
    std::memcpy(target + out, target + from, length);
    return;
  }
  if (distance == 1) {
    std::memset(target + out, target[from], length);
    return;
  }
  std::memcpy(target + out, target + from, distance);
  uint64_t done = distance;  // a whole number of patterns, until the last chunk
  while (done < length) {
    uint64_t chunk = done < length - done ? done : length - done;
    std::memcpy(target + out + done, target + out, chunk);
    done += chunk;
  }
}

// Walks every action, bound-checking it; with write, also makes the target.
// The checks need only the header's sizes, so a patch is judged whole or
// broken before any source is at hand.
template <bool write>
bps_result run_actions(const unsigned char* patch, const bps_header& header,
                       const unsigned char* source, unsigned char* target,
                       uint64_t& actions) {
  const uint64_t source_size = header.source_size;
  const uint64_t target_size = header.target_size;
  const size_t end = header.actions_end;
  size_t at = header.actions_begin;
  uint64_t out = 0, source_cursor = 0, target_cursor = 0;
  actions = 0;
  for (; at < end; ++actions) {
    uint64_t action;
    if (!read_patch_number(patch, end, at, action)) return bps_result::damaged;
    // (action >> 2) + 1 can't overflow: action >> 2 is below 2^62.
    const uint64_t length = (action >> 2) + 1;
    if (length > target_size - out) return bps_result::damaged;
    switch (action & 3) {
      case SOURCE_READ:
        if (out + length > source_size) return bps_result::damaged;
        if constexpr (write) std::memcpy(target + out, source + out, length);
        break;
      case TARGET_READ:
        if (length > end - at) return bps_result::damaged;
        if constexpr (write) std::memcpy(target + out, patch + at, length);
        at += length;
        break;
      case SOURCE_COPY: {
        uint64_t d;
        if (!read_patch_number(patch, end, at, d) ||
            !move_cursor(source_cursor, d, source_size) ||
            length > source_size - source_cursor)
          return bps_result::damaged;
        if constexpr (write)
          std::memcpy(target + out, source + source_cursor, length);
        source_cursor += length;
        break;
      }
      case TARGET_COPY: {
        uint64_t d;
        if (!read_patch_number(patch, end, at, d) ||
            !move_cursor(target_cursor, d, out) || target_cursor >= out)
          return bps_result::damaged;
        if constexpr (write)
          copy_within_target(target, target_cursor, out, length);
        target_cursor += length;
        break;
      }
    }
    out += length;
  }
  return out == target_size ? bps_result::ok : bps_result::damaged;
}

}  // namespace

bps_result read_bps_header(const unsigned char* patch, size_t size,
                           bps_header& out) {
  out = bps_header();
  if (size < SMALLEST_PATCH ||
      std::memcmp(patch, BPS_MARKER, sizeof BPS_MARKER) != 0)
    return bps_result::damaged;
  const size_t body_end = size - PATCH_FOOTER_SIZE;
  size_t at = sizeof BPS_MARKER;
  if (!read_patch_number(patch, body_end, at, out.source_size) ||
      !read_patch_number(patch, body_end, at, out.target_size) ||
      !read_patch_number(patch, body_end, at, out.metadata_size) ||
      out.metadata_size > body_end - at)
    return bps_result::damaged;
  out.metadata_begin = at;
  out.actions_begin = at + static_cast<size_t>(out.metadata_size);
  out.actions_end = body_end;
  const patch_footer footer = read_patch_footer(patch, size);
  out.source_crc32 = footer.from_crc32;
  out.target_crc32 = footer.to_crc32;
  out.patch_crc32 = footer.patch_crc32;
  if (out.target_size > ROM_SIZE_LIMIT) return bps_result::target_too_large;
  return bps_result::ok;
}

bool bps_patch_crc_matches(const unsigned char* patch, size_t size,
                           const bps_header& header) {
  return patch_crc32_matches(patch, size, header.patch_crc32);
}

bps_result check_bps_actions(const unsigned char* patch,
                             const bps_header& header, uint64_t& actions) {
  return run_actions<false>(patch, header, nullptr, nullptr, actions);
}

bps_result decode_bps_actions(const unsigned char* patch,
                              const bps_header& header,
                              const unsigned char* source,
                              unsigned char* target) {
  uint64_t actions;
  return run_actions<true>(patch, header, source, target, actions);
}
