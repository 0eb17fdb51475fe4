#include "engine/ips_maker.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/crc32.h"
#include "engine/header_evidence.h"
#include "engine/ips_patch.h"
#include "engine/rom_image.h"

namespace {

// A record at this offset would read as the end marker in most patchers.
constexpr uint32_t EOF_OFFSET = 0x454F46;
constexpr uint32_t RECORD_COST = 5;  // offset and length
constexpr uint32_t RUN_COST = 8;     // offset, 0000, count and value
constexpr uint32_t LONGEST_RECORD = 0xFFFF;
// Written across, a gap this long costs at least a record's own 5 bytes, so
// stretches this far apart share a record only when it is a run.
constexpr size_t SEPARATE_GAP = RECORD_COST;
// File offsets of the first byte of the game's internal header.
constexpr size_t INTERNAL_HEADER_UNHEADERED = 0xFFC0;
constexpr size_t INTERNAL_HEADER_HEADERED = 0x101C0;

struct record_span {
  size_t offset;
  size_t length;
  bool run;
};

struct files {
  const unsigned char* original;
  size_t original_size;
  const unsigned char* modified;
  size_t modified_size;
};

// The header size Dovrel's growth counts for ORIGINAL patched as it is: a
// ROM of exactly 3, 4 or 6 MiB has none (the patch points there, so "No" is
// the add question's default); any other length counts one.
uint32_t growth_header_size(size_t original_size) {
  for (uint32_t length : {ROM_3MIB, ROM_4MIB, ROM_6MIB})
    if (original_size == length) return 0;
  return COPIER_HEADER_SIZE;
}

size_t marked_end(const byte_vector& needed) {
  size_t end = needed.size();
  while (end > 0 && !needed[end - 1]) --end;
  return end;
}

// Marks every byte where ORIGINAL zero-extended, or grown (when grown is not
// empty) and then zero-extended, differs from MODIFIED, and MODIFIED's last
// byte when it is longer, so that a plain patcher makes it that long.
void mark_needed(const files& f, const byte_vector& grown,
                 byte_vector& needed) {
  const size_t n = f.modified_size;
  for (size_t p = 0; p < n; ++p) {
    const unsigned char want = f.modified[p];
    const unsigned char plain = p < f.original_size ? f.original[p] : 0;
    const unsigned char dovrel = grown.empty()      ? plain
                                 : p < grown.size() ? grown[p]
                                                    : 0;
    needed[p] = plain != want || dovrel != want;
  }
  if (n > f.original_size) needed[n - 1] = 1;
}

// The cheapest records that write every marked byte of begin..end (the
// first and last marked), MODIFIED's bytes wherever they write. A dynamic
// programme over two states: no record open, or a data record open; a run
// record jumps over a stretch of one value. Data records longer than
// LONGEST_RECORD are split afterwards.
void cover_cluster(const files& f, const byte_vector& needed, size_t begin,
                   size_t end, std::vector<record_span>& out) {
  enum : unsigned char { SKIP = 0, CLOSE = 1, RUN = 2, STARTED = 4 };
  constexpr uint32_t NONE = UINT32_MAX / 2;
  const size_t n = end - begin;
  std::vector<uint32_t> closed(n + 1, NONE);  // cheapest with no record open
  std::vector<unsigned char> how(n + 1, SKIP);
  std::vector<uint16_t> run_length(n + 1, 0);
  closed[0] = 0;
  uint32_t open = NONE;  // cheapest with a data record open up to here
  size_t run_end = 0;    // where the stretch of one value at k ends
  for (size_t k = 0; k < n; ++k) {
    const size_t at = begin + k;
    if (open < closed[k]) {
      closed[k] = open;
      how[k] = static_cast<unsigned char>((how[k] & STARTED) | CLOSE);
    }
    const uint32_t base = closed[k];
    const bool may_start = at != EOF_OFFSET;
    if (may_start && base + RECORD_COST + 1 < open + 1) {
      open = base + RECORD_COST + 1;
      how[k + 1] |= STARTED;
    } else {
      open += 1;
    }
    if (!needed[at] && base < closed[k + 1]) {
      closed[k + 1] = base;
      how[k + 1] = static_cast<unsigned char>((how[k + 1] & STARTED) | SKIP);
    }
    if (run_end <= k) {
      run_end = k + 1;
      while (run_end < n && f.modified[begin + run_end] == f.modified[at])
        ++run_end;
    }
    const size_t run = std::min<size_t>(run_end - k, LONGEST_RECORD);
    if (may_start && run > RUN_COST - RECORD_COST &&
        base + RUN_COST < closed[k + run]) {
      closed[k + run] = base + RUN_COST;
      how[k + run] = static_cast<unsigned char>((how[k + run] & STARTED) | RUN);
      run_length[k + run] = static_cast<uint16_t>(run);
    }
  }
  if (open < closed[n]) {
    closed[n] = open;
    how[n] = static_cast<unsigned char>((how[n] & STARTED) | CLOSE);
  }
  // Back from the end, then into file order.
  const size_t first = out.size();
  for (size_t k = n; k > 0;) {
    switch (how[k] & 3) {
      case SKIP: --k; break;
      case RUN:
        out.push_back({begin + k - run_length[k], run_length[k], true});
        k -= run_length[k];
        break;
      default: {
        size_t start = k;
        while (!(how[start] & STARTED)) --start;
        --start;
        out.push_back({begin + start, k - start, false});
        k = start;
      }
    }
  }
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

// The records for every marked byte, in file order, none longer than
// LONGEST_RECORD and none starting at EOF_OFFSET.
std::vector<record_span> cover_marked(const files& f,
                                      const byte_vector& needed) {
  std::vector<record_span> covered;
  const size_t n = needed.size();
  size_t p = 0;
  for (;;) {
    while (p < n && !needed[p]) ++p;
    if (p == n) break;
    // A cluster goes on across short gaps, and across any gap of the value
    // its last marked byte has, which one run record may cover.
    size_t begin = p, last = p;
    bool one_value = true;  // every byte since last is modified[last]
    for (size_t q = p + 1; q < n; ++q) {
      one_value = one_value && f.modified[q] == f.modified[last];
      if (!one_value && q - last > SEPARATE_GAP) break;
      if (needed[q]) {
        last = q;
        one_value = true;
      }
    }
    // A stretch that starts at EOF_OFFSET starts a byte earlier instead.
    if (begin == EOF_OFFSET) --begin;
    cover_cluster(f, needed, begin, last + 1, covered);
    p = last + 1;
  }
  std::vector<record_span> records;
  for (const record_span& r : covered) {
    if (r.run) {
      records.push_back(r);
      continue;
    }
    for (size_t at = r.offset, end = r.offset + r.length; at < end;) {
      size_t piece = std::min<size_t>(end - at, LONGEST_RECORD);
      if (at + piece < end && at + piece == EOF_OFFSET) --piece;
      records.push_back({at, piece, false});
      at += piece;
    }
  }
  return records;
}

void put_big_endian(byte_vector& into, size_t value, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
    into.push_back(static_cast<unsigned char>(value >> shift));
}

void spell_patch(const files& f, const std::vector<record_span>& records,
                 bool truncates, byte_vector& patch) {
  patch.assign({'P', 'A', 'T', 'C', 'H'});
  for (const record_span& r : records) {
    put_big_endian(patch, r.offset, 3);
    if (r.run) {
      put_big_endian(patch, 0, 2);
      put_big_endian(patch, r.length, 2);
      patch.push_back(f.modified[r.offset]);
    } else {
      put_big_endian(patch, r.length, 2);
      patch.insert(patch.end(), f.modified + r.offset,
                   f.modified + r.offset + r.length);
    }
  }
  patch.insert(patch.end(), {'E', 'O', 'F'});
  if (truncates) put_big_endian(patch, f.modified_size, 3);
}

// Where the patch must write the internal header so that the header
// question points to ORIGINAL as it is, or 0 when it points there already
// or no question would be asked.
size_t header_hint(const files& f, const byte_vector& patch,
                   uint32_t header_size) {
  ips_study study;
  if (study_ips_patch(patch.data(), patch.size(), study) != ips_result::ok ||
      !study.writes_anything)
    return 0;
  const header_evidence points_to = evidence_of(study);
  size_t hint = 0;
  if (header_size == 0 && points_to != header_evidence::unheadered)
    hint = INTERNAL_HEADER_UNHEADERED;
  if (has_copier_header(f.original_size) &&
      points_to == header_evidence::unheadered)
    hint = INTERNAL_HEADER_HEADERED;
  return hint < f.modified_size ? hint : 0;
}

ips_make_result make(const files& f, byte_vector& patch,
                     ips_make_report& report) {
  const uint32_t header_size = growth_header_size(f.original_size);
  byte_vector needed(f.modified_size, 0);
  byte_vector grown;
  rom_growth growth;
  mark_needed(f, grown, needed);
  // Each growth marks more bytes, which may call for the larger layout.
  for (;;) {
    const size_t end = marked_end(needed);
    const rom_growth next =
        end == 0
            ? rom_growth{}
            : growth_for_last_written(f.original_size, end - 1, header_size);
    if (next.target == growth.target) break;
    growth = next;
    grown.assign(f.original, f.original + f.original_size);
    if (!grow_image(grown, growth.target, growth.to_exhirom, header_size))
      return ips_make_result::no_memory;
    mark_needed(f, grown, needed);
  }
  const size_t end = marked_end(needed);
  const size_t dovrel_length =
      std::max({f.original_size, size_t(growth.target), end});
  const size_t plain_length = std::max(f.original_size, end);
  const bool truncates =
      std::max(dovrel_length, plain_length) > f.modified_size;

  std::vector<record_span> records = cover_marked(f, needed);
  spell_patch(f, records, truncates, patch);
  if (const size_t hint = header_hint(f, patch, header_size)) {
    needed[hint] = 1;
    records = cover_marked(f, needed);
    spell_patch(f, records, truncates, patch);
  }

  report = {};
  for (const record_span& r : records) {
    ++report.records;
    report.run_records += r.run;
    report.bytes_written += r.length;
  }
  report.truncates = truncates;
  report.grown_to_megabytes = growth.megabytes;
  report.original_size = f.original_size;
  report.modified_size = f.modified_size;
  report.patch_size = patch.size();
  report.original_crc32 = crc32(f.original, f.original_size);
  report.modified_crc32 = crc32(f.modified, f.modified_size);
  return ips_make_result::ok;
}

}  // namespace

ips_make_result make_ips_patch(const unsigned char* original,
                               size_t original_size,
                               const unsigned char* modified,
                               size_t modified_size, byte_vector& patch,
                               ips_make_report& report) {
  patch.clear();
  if (modified_size >= IPS_MAKER_LIMIT) return ips_make_result::too_large;
  const bool original_headered = has_copier_header(original_size);
  if (original_headered != has_copier_header(modified_size))
    return original_headered ? ips_make_result::original_has_header
                             : ips_make_result::modified_has_header;
  try {
    const ips_make_result result =
        make({original, original_size, modified, modified_size}, patch, report);
    if (result != ips_make_result::ok) patch.clear();
    return result;
  } catch (const std::exception&) {  // bad_alloc, length_error
    patch.clear();
    return ips_make_result::no_memory;
  }
}
