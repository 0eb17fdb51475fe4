/*
 * Strips a copier header from either file, then walks both data blocks in step and writes marker,
 * lengths, XOR hunks and footer into the caller's vector. make_ups_patch checks the sizes and
 * turns exceptions into a result, while make does the encoding and counts hunks. The figures
 * gather in a local report that reaches the caller only on success.
 */
#include "engine/ups_maker.h"

#include <algorithm>
#include <exception>

#include "engine/crc32.h"
#include "engine/limits.h"
#include "engine/patch_writing.h"
#include "engine/rom_image.h"

namespace {

// The file's data: past a copier header when its length says it has one.
size_t data_offset(size_t size) {
  // A remainder of 0x200 needs a size of at least 0x200, so the subtractions in make_ups_patch
  // can't wrap: 0x300200 leaves 0x300000, and 0x200 leaves no data.
  return has_copier_header(size) ? COPIER_HEADER_SIZE : 0;
}

void make(const unsigned char* input, size_t input_size,
          const unsigned char* output, size_t output_size, byte_vector& patch,
          ups_make_report& report) {
  patch.assign({'U', 'P', 'S', '1'});
  append_patch_number(patch, input_size);
  append_patch_number(patch, output_size);
  // Over the longer file, the shorter one read as zeros past its end, so
  // that the hunks work both ways.
  const size_t length = std::max(input_size, output_size);
  auto xor_at = [&](size_t p) -> unsigned char {
    const unsigned char a = p < input_size ? input[p] : 0;
    const unsigned char b = p < output_size ? output[p] : 0;
    return a ^ b;
  };
  size_t position = 0;  // where the applier stands
  for (size_t p = 0; p < length;) {
    if (xor_at(p) == 0) {
      ++p;
      continue;
    }
    // The skip counts from position: with differences at 5, 6 and 9, the first hunk holds skip 5,
    // two XOR bytes and 0x00, leaving position at 8, so the second holds skip 1.
    append_patch_number(patch, p - position);
    for (; p < length && xor_at(p) != 0; ++p) patch.push_back(xor_at(p));
    patch.push_back(0x00);  // ends the hunk, moving past one equal byte
    // The next difference lies at p + 1 or later, so its skip can't go negative. A run reaching
    // the end leaves length + 1 here, and the loop stops.
    position = p + 1;
    ++report.hunks;
  }
  append_patch_footer(patch, crc32(input, input_size),
                      crc32(output, output_size));
}

}  // namespace

ups_make_result make_ups_patch(const unsigned char* original,
                               size_t original_size,
                               const unsigned char* modified,
                               size_t modified_size, byte_vector& patch,
                               ups_make_report& report) {
  patch.clear();
  if (original_size > ROM_SIZE_LIMIT || modified_size > ROM_SIZE_LIMIT)
    return ups_make_result::too_large;
  const size_t skip_original = data_offset(original_size);
  const size_t skip_modified = data_offset(modified_size);
  ups_make_report made;
  made.original_header_left_out = skip_original != 0;
  made.modified_header_left_out = skip_modified != 0;
  const size_t input_size = original_size - skip_original;
  const size_t output_size = modified_size - skip_modified;
  made.input_size = input_size;
  made.output_size = output_size;
  try {
    make(original + skip_original, input_size, modified + skip_modified,
         output_size, patch, made);
  } catch (const std::exception&) {  // bad_alloc, length_error
    patch.clear();
    return ups_make_result::no_memory;
  }
  made.input_crc32 = crc32(original + skip_original, input_size);
  made.output_crc32 = crc32(modified + skip_modified, output_size);
  made.patch_size = patch.size();
  report = made;
  return ups_make_result::ok;
}
