// The records of an IPS patch held whole in memory, for the two reference
// programs. They trust the patch: nothing is checked beyond staying inside
// its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Calls use(offset, data, value, count) for each record in file order: data
// points at the record's bytes, or is null for a run of count copies of
// value.
template <typename record_user>
void for_each_record(const unsigned char* patch, size_t length,
                     record_user&& use) {
  for (size_t at = 5; at + 5 <= length;) {
    const unsigned char* head = patch + at;
    uint32_t offset = head[0] << 16 | head[1] << 8 | head[2];
    uint32_t size = head[3] << 8 | head[4];
    at += 5;
    if (size != 0) {
      if (at + size > length) return;
      use(offset, patch + at, 0, size);
      at += size;
    } else {
      if (at + 3 > length) return;
      use(offset, nullptr, patch[at + 2], patch[at] << 8 | patch[at + 1]);
      at += 3;
    }
  }
}
