// The patched ROM an IPS patch makes, built in memory from the two files'
// bytes: the copier header step, the growth to the 4 or 6 MiB layout, then
// the records. The plan builds every result here, and judges by the same
// rules which question a run asks and how the ROM grows.
#pragma once

#include <cstdint>

#include "engine/byte_block.h"
#include "engine/ips_patch.h"

// What the run does about a copier header before it grows and patches.
enum class header_step {
  as_is,      // left alone; the growth counts a 512-byte header
  no_header,  // left alone; the ROM has none ("No" to adding one)
  add,        // a blank header put in front first
  remove,     // the ROM's header dropped first
};

// Which header question a run asks: the add question for a ROM of exactly
// 3, 4 or 6 MiB (the game without its copier header), the remove question
// for a ROM with a header when the patch looks made for one without, else
// none (the ROM is patched as it is).
enum class header_question_kind { none, add, remove };
header_question_kind header_question_for(uint64_t rom_length,
                                         const ips_study& study);

// The header size the growth counts with after the step.
uint32_t header_size_after(header_step header);

// The layout a patch needs: the 6 MiB one when it writes any byte at 4 MiB
// of ROM data or beyond, the 4 MiB one when at 3 MiB or beyond. A ROM
// already as long as the layout has room for the patch and is not grown.
struct growth_plan {
  uint64_t target = 0;  // the length grown to; 0: no growth
  bool to_exhirom = false;
  int megabytes = 0;  // 4 or 6, as the growth box says
};
growth_plan plan_growth(uint64_t image_length, const ips_study& study,
                        uint32_t header_size);

// Makes the patched ROM of image, in place, with a patch study_ips_patch
// accepted: the header step, the growth (growth says which, if any), then
// the records. False when out of memory.
bool build_ips_result_in(byte_vector& image, const unsigned char* patch,
                         size_t patch_size, const ips_study& study,
                         header_step header, growth_plan& growth);
