// Makes an IPS patch from two files in memory: ORIGINAL, the file it is
// applied to, and MODIFIED, the file it must make.
//
// The patch gives MODIFIED byte for byte both where Dovrel applies it
// (growing ORIGINAL to the 4 MiB or 6 MiB layout first when a record writes
// past 3 MiB or 4 MiB of ROM data, ORIGINAL's copier header left as it is)
// and where a plain patcher applies it, extending with zeros: every byte
// where either start differs from MODIFIED is written. No record starts at
// 0x454F46, whose offset bytes spell "EOF". When MODIFIED is shorter than
// either result would be, the length after "EOF" cuts it.
//
// The records are the cheapest cover of those bytes: a record costs 5 bytes
// and its data, a run record 8 bytes for up to 65,535 bytes of one value,
// so short equal stretches are written across and long runs of one value
// are runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_block.h"

// IPS offsets have 3 bytes: MODIFIED must end below 16 MiB.
constexpr uint64_t IPS_MAKER_LIMIT = 0x1000000;

enum class ips_make_result {
  ok,
  too_large,            // MODIFIED is 16 MiB or more
  original_has_header,  // ORIGINAL has a copier header and MODIFIED none
  modified_has_header,  // MODIFIED has a copier header and ORIGINAL none
  no_memory,
};

struct ips_make_report {
  uint32_t records = 0;  // run records included
  uint32_t run_records = 0;
  uint64_t bytes_written = 0;  // the records' lengths added up
  bool truncates = false;      // the patch ends with MODIFIED's length
  int grown_to_megabytes = 0;  // 4 or 6 when Dovrel grows ORIGINAL for it
  uint64_t original_size = 0;
  uint64_t modified_size = 0;
  uint64_t patch_size = 0;
  uint32_t original_crc32 = 0;  // of the whole files
  uint32_t modified_crc32 = 0;
};

// Fills patch and report on ok; else patch is left empty.
ips_make_result make_ips_patch(const unsigned char* original,
                               size_t original_size,
                               const unsigned char* modified,
                               size_t modified_size, byte_vector& patch,
                               ips_make_report& report);
