#include "engine/ups_patch.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/limits.h"
#include "engine/patch_number.h"

namespace {

constexpr unsigned char UPS_MARKER[4] = {'U', 'P', 'S', '1'};
// The marker, two one-byte sizes and the footer.
constexpr size_t SMALLEST_PATCH = sizeof UPS_MARKER + 2 + PATCH_FOOTER_SIZE;

// Walks every hunk, checking it ends before the footer; with write, also
// XORs it into result.
template <bool write>
ups_result run_hunks(const unsigned char* patch, const ups_header& header,
                     unsigned char* result, uint64_t result_size,
                     uint64_t& hunks) {
  const size_t end = header.hunks_end;
  size_t at = header.hunks_begin;
  // Past the result's end nothing is written, so the position only needs to
  // stay above it: it is held there rather than let grow without bound.
  uint64_t position = 0;
  hunks = 0;
  for (; at < end; ++hunks) {
    uint64_t skip;
    if (!read_patch_number(patch, end, at, skip)) return ups_result::damaged;
    position = skip < result_size - std::min(position, result_size)
                   ? position + skip
                   : result_size;
    // The XOR bytes run to the next 0x00, which must come before the footer.
    const void* zero = std::memchr(patch + at, 0, end - at);
    if (!zero) return ups_result::damaged;
    const size_t run_end = static_cast<const unsigned char*>(zero) - patch;
    if constexpr (write) {
      const size_t xored = static_cast<size_t>(
          std::min<uint64_t>(run_end - at, result_size - position));
      unsigned char* into = result + position;
      const unsigned char* from = patch + at;
      for (size_t i = 0; i < xored; ++i) into[i] ^= from[i];
    }
    // The run and its ending 0x00 both move the position on.
    position = std::min<uint64_t>(position + (run_end - at) + 1, result_size);
    at = run_end + 1;
  }
  return ups_result::ok;
}

}  // namespace

ups_result read_ups_header(const unsigned char* patch, size_t size,
                           ups_header& out) {
  out = ups_header();
  if (size < SMALLEST_PATCH ||
      std::memcmp(patch, UPS_MARKER, sizeof UPS_MARKER) != 0)
    return ups_result::damaged;
  const size_t body_end = size - PATCH_FOOTER_SIZE;
  size_t at = sizeof UPS_MARKER;
  if (!read_patch_number(patch, body_end, at, out.input_size) ||
      !read_patch_number(patch, body_end, at, out.output_size))
    return ups_result::damaged;
  out.hunks_begin = at;
  out.hunks_end = body_end;
  const patch_footer footer = read_patch_footer(patch, size);
  out.input_crc32 = footer.from_crc32;
  out.output_crc32 = footer.to_crc32;
  out.patch_crc32 = footer.patch_crc32;
  if (out.input_size > ROM_SIZE_LIMIT || out.output_size > ROM_SIZE_LIMIT)
    return ups_result::result_too_large;
  return ups_result::ok;
}

bool ups_patch_crc_matches(const unsigned char* patch, size_t size,
                           const ups_header& header) {
  return patch_crc32_matches(patch, size, header.patch_crc32);
}

ups_result check_ups_hunks(const unsigned char* patch, const ups_header& header,
                           uint64_t& hunks) {
  return run_hunks<false>(patch, header, nullptr, header.output_size, hunks);
}

ups_result decode_ups_hunks(const unsigned char* patch,
                            const ups_header& header, unsigned char* result,
                            uint64_t result_size) {
  uint64_t hunks;
  return run_hunks<true>(patch, header, result, result_size, hunks);
}
