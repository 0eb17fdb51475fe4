#include "engine/ips_patch.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

constexpr unsigned char PATCH_MAGIC[5] = {'P', 'A', 'T', 'C', 'H'};
constexpr unsigned char END_MARKER_BYTES[3] = {'E', 'O', 'F'};
// File offsets of the game's internal header, ROM 0xFFC0..0xFFDF, in an
// image with and without its copier header.
constexpr uint64_t INTERNAL_HEADER_UNHEADERED = 0xFFC0;
constexpr uint64_t INTERNAL_HEADER_HEADERED = 0x101C0;
constexpr uint64_t INTERNAL_HEADER_LENGTH = 0x20;

uint32_t read_big_endian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// One record: count bytes at offset, from data or (data null) all value.
struct ips_record {
  uint32_t offset;
  uint32_t count;
  const unsigned char* data;
  unsigned char value;
};

// The length after the end marker, 3 bytes big-endian.
constexpr size_t LENGTH_SIZE = 3;

// Hands each record of the patch to use(record), in file order, and returns
// what study_ips_patch returns; length gets the length after the end marker
// (has_length false when there is none). Every field is bound-checked before
// it is read, so a cut patch stops at its cut.
template <typename record_user>
ips_result for_each_record(const unsigned char* patch, size_t size,
                           record_user&& use, bool* has_length = nullptr,
                           uint32_t* length = nullptr) {
  if (size < sizeof PATCH_MAGIC ||
      std::memcmp(patch, PATCH_MAGIC, sizeof PATCH_MAGIC) != 0)
    return ips_result::bad_header;
  size_t at = sizeof PATCH_MAGIC;
  // Whether a record so far started with the marker's bytes: then a patch
  // that is no whole one went on past its end marker.
  bool after_marker = false;
  auto failed = [&](ips_result cause) {
    return after_marker ? ips_result::bytes_after_end : cause;
  };
  for (;;) {
    const size_t left = size - at;
    const bool marker =
        left >= sizeof END_MARKER_BYTES &&
        std::memcmp(patch + at, END_MARKER_BYTES, sizeof END_MARKER_BYTES) == 0;
    if (marker && left == sizeof END_MARKER_BYTES) return ips_result::ok;
    if (marker && left == sizeof END_MARKER_BYTES + LENGTH_SIZE) {
      if (has_length) *has_length = true;
      if (length)
        *length =
            read_big_endian(patch + at + sizeof END_MARKER_BYTES, LENGTH_SIZE);
      return ips_result::ok;
    }
    after_marker = after_marker || marker;
    // Nothing, or one or two bytes, where the next record or the marker
    // should start: the patch was cut at (or just after) a record's end.
    if (left < 3) return failed(ips_result::missing_end_marker);
    if (left < 5) return failed(ips_result::truncated);
    ips_record record{read_big_endian(patch + at, 3),
                      read_big_endian(patch + at + 3, 2), nullptr, 0};
    at += 5;
    if (record.count == 0) {
      if (size - at < 3) return failed(ips_result::truncated);
      record.count = read_big_endian(patch + at, 2);
      record.value = patch[at + 2];
      at += 3;
    } else {
      if (size - at < record.count) return failed(ips_result::truncated);
      record.data = patch + at;
      at += record.count;
    }
    use(record);
  }
}

bool overlaps(const ips_record& record, uint64_t from, uint64_t length) {
  return record.count > 0 && record.offset < from + length &&
         from < uint64_t{record.offset} + record.count;
}

}  // namespace

ips_result study_ips_patch(const unsigned char* patch, size_t size,
                           ips_study& out) {
  ips_study study;
  ips_result result = for_each_record(
      patch, size,
      [&](const ips_record& r) {
        ++study.records;
        study.bytes_written += r.count;
        if (r.count == 0) return;
        const uint64_t last = uint64_t{r.offset} + r.count - 1;
        study.last_written =
            study.writes_anything ? std::max(study.last_written, last) : last;
        study.writes_anything = true;
        if (overlaps(r, INTERNAL_HEADER_HEADERED, INTERNAL_HEADER_LENGTH))
          study.writes_internal_header_headered = true;
        if (overlaps(r, INTERNAL_HEADER_UNHEADERED, INTERNAL_HEADER_LENGTH))
          study.writes_internal_header_unheadered = true;
      },
      &study.has_length, &study.length);
  if (result == ips_result::ok) out = study;
  return result;
}

bool apply_ips_patch(const unsigned char* patch, size_t size,
                     byte_vector& image) {
  // Grown once to the furthest byte any record writes, so that memory runs
  // out before the first record, if at all, and the image stays as it was.
  uint64_t reach = image.size();
  bool has_length = false;
  uint32_t length = 0;
  for_each_record(
      patch, size,
      [&](const ips_record& r) {
        if (r.count > 0)
          reach = std::max<uint64_t>(reach, uint64_t{r.offset} + r.count);
      },
      &has_length, &length);
  try {
    image.resize(static_cast<size_t>(reach), 0x00);
  } catch (const std::exception&) {  // bad_alloc, length_error
    return false;
  }
  unsigned char* rom = image.data();
  for_each_record(patch, size, [rom](const ips_record& r) {
    if (r.count == 0) return;
    if (r.data)
      std::memcpy(rom + r.offset, r.data, r.count);
    else
      std::memset(rom + r.offset, r.value, r.count);
  });
  if (has_length && length < image.size()) image.resize(length);
  return true;
}
