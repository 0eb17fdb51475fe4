// Makes a BPS patch from two files in memory: a delta of the target
// against the source. A suffix array over both files gives, at each target
// position, the longest match anywhere in the source or earlier in the
// target; the walk takes, greedily, whichever of the four actions saves the
// most bytes there, and target reads between. A 512-byte copier header on
// either file is left out, as BPS patches are made for ROM data; Dovrel
// applies the patch to a ROM with or without one alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_block.h"

enum class bps_make_result {
  ok,
  too_large,  // a file larger than any ROM Dovrel patches (ROM_SIZE_LIMIT)
  no_memory,
};

struct bps_make_report {
  uint64_t actions = 0;
  uint64_t source_reads = 0, target_reads = 0;
  uint64_t source_copies = 0, target_copies = 0;
  bool source_header_left_out = false;
  bool target_header_left_out = false;
  uint64_t source_size = 0;  // the sizes and CRC32s in the patch: of the data
  uint64_t target_size = 0;
  uint32_t source_crc32 = 0;
  uint32_t target_crc32 = 0;
  uint32_t patch_crc32 = 0;
  uint64_t patch_size = 0;
};

// Told how far the work is, now and then: 0 at the start, 80 once the
// suffixes are sorted, on to 100 when the patch is whole. report may be
// null.
struct bps_progress {
  void (*report)(void* context, int percent) = nullptr;
  void* context = nullptr;
};

// metadata (may be empty) goes into the patch as it is. Fills patch and
// report on ok; else patch is left empty.
bps_make_result make_bps_patch(const unsigned char* source, size_t source_size,
                               const unsigned char* target, size_t target_size,
                               const unsigned char* metadata,
                               size_t metadata_size, byte_vector& patch,
                               bps_make_report& report,
                               bps_progress progress = {});
