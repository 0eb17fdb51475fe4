#include "engine/checked_patch.h"

#include <cstring>
#include <new>
#include <utility>

#include "engine/bps_patch.h"
#include "engine/crc32.h"
#include "engine/patch_format.h"
#include "engine/rom_image.h"
#include "engine/ups_patch.h"

namespace {

// The two ways a patch may see a ROM: whole, or, when it has a copier
// header, its data after the header. One pass over the data gives both
// CRC32s: the whole ROM's is the header's combined with the data's.
struct rom_views {
  const unsigned char* whole;
  size_t whole_size;
  bool headered;
  uint32_t data_crc32;  // after the header; of the whole ROM without one
};

rom_views views_of(const unsigned char* rom, size_t rom_size,
                   std::optional<uint32_t> data_crc32) {
  rom_views views{rom, rom_size, false, 0};
  views.headered = has_copier_header(rom_size);
  const size_t skip = views.headered ? COPIER_HEADER_SIZE : 0;
  views.data_crc32 =
      data_crc32 ? *data_crc32 : crc32(rom + skip, rom_size - skip);
  return views;
}

enum view_match { NO_VIEW = -1, WHOLE_ROM = 0, AFTER_HEADER = 1 };

// Which view of the ROM is the file of size bytes and the CRC32 crc.
view_match view_matching(const rom_views& rom, uint64_t size, uint32_t crc) {
  if (!rom.headered)
    return size == rom.whole_size && crc == rom.data_crc32 ? WHOLE_ROM
                                                           : NO_VIEW;
  if (size == rom.whole_size - COPIER_HEADER_SIZE)
    return crc == rom.data_crc32 ? AFTER_HEADER : NO_VIEW;
  if (size == rom.whole_size &&
      crc == crc32_combine(crc32(rom.whole, COPIER_HEADER_SIZE), rom.data_crc32,
                           rom.whole_size - COPIER_HEADER_SIZE))
    return WHOLE_ROM;
  return NO_VIEW;
}

size_t view_skip(view_match view) {
  return view == AFTER_HEADER ? COPIER_HEADER_SIZE : 0;
}

// What both formats tell before anything is decoded.
struct patch_promise {
  uint64_t from_size, to_size;
  uint32_t from_crc32, to_crc32;
};

// Finds the ROM's view the patch starts from, or says why there is none.
checked_patch_result match_rom(const rom_views& rom,
                               const patch_promise& promise, view_match& from) {
  from = view_matching(rom, promise.from_size, promise.from_crc32);
  if (from != NO_VIEW) return checked_patch_result::applied;
  if (view_matching(rom, promise.to_size, promise.to_crc32) != NO_VIEW)
    return checked_patch_result::already_applied;
  // A result of any length keeps the header it was given in front, so a
  // ROM patched before may have one that its length does not show.
  if (!rom.headered && rom.whole_size == promise.to_size + COPIER_HEADER_SIZE &&
      crc32_of_tail(rom.data_crc32, crc32(rom.whole, COPIER_HEADER_SIZE),
                    rom.whole_size - COPIER_HEADER_SIZE) == promise.to_crc32)
    return checked_patch_result::already_applied;
  return checked_patch_result::wrong_rom;
}

// result: the header the ROM keeps (if any), then to_size zero bytes for the
// patch to fill. False when out of memory.
bool make_result(const unsigned char* rom, size_t skip, uint64_t to_size,
                 std::vector<unsigned char>& result) {
  try {
    result.assign(skip + static_cast<size_t>(to_size), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (skip != 0) std::memcpy(result.data(), rom, skip);
  return true;
}

// What a patch known to be whole does to the ROM: the view it starts from
// found, the result made by fill (from the view's bytes into the room after
// a kept header; false when the patch turns out broken), then checked
// against the CRC32 the patch promised. out gets the result only then.
template <typename fill_function>
checked_patch_result apply_to_rom(const patch_promise& promise,
                                  const unsigned char* rom, size_t rom_size,
                                  std::optional<uint32_t> rom_data_crc32,
                                  std::vector<unsigned char>& out,
                                  checked_patch_report& report,
                                  fill_function fill) {
  const rom_views views = views_of(rom, rom_size, rom_data_crc32);
  report.rom_crc32 = views.data_crc32;
  report.expected_source_crc32 = promise.from_crc32;
  report.expected_source_size = promise.from_size;
  report.expected_result_crc32 = promise.to_crc32;
  view_match from;
  const checked_patch_result matched = match_rom(views, promise, from);
  if (matched != checked_patch_result::applied) return matched;

  const size_t skip = view_skip(from);
  std::vector<unsigned char> result;
  if (!make_result(rom, skip, promise.to_size, result))
    return checked_patch_result::no_memory;
  if (!fill(rom + skip, result.data() + skip))
    return checked_patch_result::damaged;
  report.result_crc32 = crc32(result.data() + skip, result.size() - skip);
  if (report.result_crc32 != report.expected_result_crc32)
    return checked_patch_result::wrong_result;
  report.header_kept = skip != 0;
  out = std::move(result);
  return checked_patch_result::applied;
}

checked_patch_result apply_checked_bps(const unsigned char* patch, size_t size,
                                       const unsigned char* rom,
                                       size_t rom_size,
                                       std::optional<uint32_t> rom_data_crc32,
                                       std::vector<unsigned char>& out,
                                       checked_patch_report& report) {
  bps_header header;
  uint64_t actions;
  const bps_result read = read_bps_header(patch, size, header);
  if (read == bps_result::target_too_large)
    return checked_patch_result::result_too_large;
  if (read != bps_result::ok || !bps_patch_crc_matches(patch, size, header) ||
      check_bps_actions(patch, header, actions) != bps_result::ok)
    return checked_patch_result::damaged;
  return apply_to_rom({header.source_size, header.target_size,
                       header.source_crc32, header.target_crc32},
                      rom, rom_size, rom_data_crc32, out, report,
                      [&](const unsigned char* source, unsigned char* target) {
                        return decode_bps_actions(patch, header, source,
                                                  target) == bps_result::ok;
                      });
}

checked_patch_result apply_checked_ups(const unsigned char* patch, size_t size,
                                       const unsigned char* rom,
                                       size_t rom_size,
                                       std::optional<uint32_t> rom_data_crc32,
                                       std::vector<unsigned char>& out,
                                       checked_patch_report& report) {
  ups_header header;
  uint64_t hunks;
  const ups_result read = read_ups_header(patch, size, header);
  if (read == ups_result::result_too_large)
    return checked_patch_result::result_too_large;
  if (read != ups_result::ok || !ups_patch_crc_matches(patch, size, header) ||
      check_ups_hunks(patch, header, hunks) != ups_result::ok)
    return checked_patch_result::damaged;
  return apply_to_rom(
      {header.input_size, header.output_size, header.input_crc32,
       header.output_crc32},
      rom, rom_size, rom_data_crc32, out, report,
      [&](const unsigned char* input, unsigned char* output) {
        // The output starts as the input, cut or padded with zeros.
        const size_t kept = static_cast<size_t>(
            header.input_size < header.output_size ? header.input_size
                                                   : header.output_size);
        if (kept != 0) std::memcpy(output, input, kept);
        return decode_ups_hunks(patch, header, output, header.output_size) ==
               ups_result::ok;
      });
}

}  // namespace

checked_patch_result apply_checked_patch(
    file_kind format, const unsigned char* patch, size_t patch_size,
    const unsigned char* rom, size_t rom_size, std::vector<unsigned char>& out,
    checked_patch_report& report, std::optional<uint32_t> rom_data_crc32) {
  report = checked_patch_report();
  switch (format) {
    case file_kind::bps_patch:
      return apply_checked_bps(patch, patch_size, rom, rom_size, rom_data_crc32,
                               out, report);
    case file_kind::ups_patch:
      return apply_checked_ups(patch, patch_size, rom, rom_size, rom_data_crc32,
                               out, report);
    default: return checked_patch_result::damaged;
  }
}
