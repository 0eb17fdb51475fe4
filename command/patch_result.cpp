/*
 * Works out the header question and the growth for an IPS patch, and turns a ROM image into the
 * patched one in place. The header step comes first because the growth and the records count from
 * the file as that step leaves it. The plan foretells lengths with plan_growth too, so a change to
 * the order or the lengths here must be matched in reading_of.
 */
#include "command/patch_result.h"

#include <algorithm>
#include <exception>

#include "engine/header_evidence.h"
#include "engine/rom_image.h"

// Only exact lengths get the add question: 0x300000 does, while 0x300200 can at most get the
// remove question.
header_question_kind header_question_for(uint64_t rom_length,
                                         const ips_study& study) {
  for (uint32_t length : {ROM_3MIB, ROM_4MIB, ROM_6MIB})
    if (rom_length == length) return header_question_kind::add;
  if (has_copier_header(rom_length) &&
      evidence_of(study) == header_evidence::unheadered)
    return header_question_kind::remove;
  return header_question_kind::none;
}

uint32_t header_size_after(header_step header) {
  switch (header) {
    case header_step::no_header:
    case header_step::remove: return 0;
    case header_step::as_is:
    case header_step::add: break;
  }
  return COPIER_HEADER_SIZE;
}

growth_plan plan_growth(uint64_t image_length, const ips_study& study,
                        uint32_t header_size) {
  if (!study.writes_anything) return {};
  const rom_growth growth =
      growth_for_last_written(image_length, study.last_written, header_size);
  return {growth.target, growth.to_exhirom, growth.megabytes};
}

bool build_ips_result_in(byte_vector& image, const unsigned char* patch,
                         size_t patch_size, const ips_study& study,
                         header_step header, growth_plan& growth) {
  const uint32_t header_size = header_size_after(header);
  // The subtraction is unsigned, so remove needs an image of at least 512 bytes.
  const uint64_t after_header =
      header == header_step::add      ? image.size() + COPIER_HEADER_SIZE
      : header == header_step::remove ? image.size() - COPIER_HEADER_SIZE
                                      : image.size();
  growth = plan_growth(after_header, study, header_size);
  // Room for the whole result at once: one allocation, however the header,
  // the growth and the records lengthen the image.
  uint64_t length = std::max<uint64_t>(after_header, growth.target);
  // last_written is an offset, hence the one more: a last byte at 0x4001FF needs 0x400200 bytes.
  if (study.writes_anything)
    length = std::max<uint64_t>(length, study.last_written + 1);
  try {
    image.reserve(static_cast<size_t>(length));
  } catch (const std::exception&) {  // bad_alloc, length_error
    return false;
  }
  // From here on a false return can leave image partly changed, so the caller must drop it.
  if (header == header_step::add && !add_copier_header(image)) return false;
  if (header == header_step::remove && !remove_copier_header(image))
    return false;
  if (growth.target != 0 &&
      !grow_image(image, growth.target, growth.to_exhirom, header_size))
    return false;
  if (!apply_ips_patch(patch, patch_size, image)) return false;
  // Cut back by the length after the end marker, the result has no layout
  // to tell of.
  if (image.size() < growth.target) growth = {};
  return true;
}
