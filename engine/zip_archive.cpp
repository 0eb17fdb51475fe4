/*
 * Lists the entries of a zip held in memory and extracts one of them on request.
 * read_zip_directory has find_directory locate the central directory from the archive's back, then
 * walks its records with read_central_record, which also follows each record to its local header
 * to learn where the data starts. read_zip_entry takes the same bytes and an entry from that list,
 * and decodes and verifies its data. Reads through archive_view are unchecked, so a bounds check
 * on the surrounding record has to come before them. Both readers build their result in a local
 * and move it out last, so a failure leaves the caller's object as it was.
 */
#include "engine/zip_archive.h"

#include <new>
#include <utility>

#include "engine/crc32.h"
#include "engine/raw_inflate.h"

namespace {

constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
constexpr uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;

constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr size_t CENTRAL_HEADER_SIZE = 46;
constexpr size_t END_SIZE = 22;
constexpr size_t ZIP64_END_SIZE = 56;
constexpr size_t ZIP64_LOCATOR_SIZE = 20;
// The comment's length is a 16-bit field, which limits how far from the archive's end the end
// record can start.
constexpr size_t LONGEST_COMMENT = 0xFFFF;

constexpr uint16_t FLAG_ENCRYPTED = 1u << 0;
constexpr uint16_t FLAG_STRONG_ENCRYPTION = 1u << 6;
constexpr uint16_t FLAG_UTF8 = 1u << 11;
// WinZip's AES entries name this method and the real one in an extra field.
constexpr uint16_t METHOD_AES = 99;

constexpr uint16_t EXTRA_ZIP64 = 0x0001;
constexpr uint16_t EXTRA_UNICODE_PATH = 0x7075;

// A field with all bits set says that the real value stands in a ZIP64 structure.
constexpr uint16_t SATURATED_16 = 0xFFFF;
constexpr uint32_t SATURATED_32 = 0xFFFFFFFF;

// The archive's bytes, read little-endian within bounds the caller checks.
struct archive_view {
  const unsigned char* data;
  size_t size;

  // Subtracting instead of adding keeps a huge length from wrapping: with size 100, at 10 and
  // length 2^64 - 1, the sum would be 9 and pass, while here the length is compared with 90 and
  // refused.
  bool holds(uint64_t at, uint64_t length) const {
    return at <= size && length <= size - at;
  }
  uint16_t u16(uint64_t at) const {
    return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
  }
  // The upper half is widened before the shift, since a uint16_t is promoted to int and 0x8000 <<
  // 16 does not fit in one.
  uint32_t u32(uint64_t at) const {
    return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2))
                                                << 16;
  }
  uint64_t u64(uint64_t at) const {
    return static_cast<uint64_t>(u32(at)) | static_cast<uint64_t>(u32(at + 4))
                                                << 32;
  }
};

struct directory_bounds {
  uint64_t entries = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The end record, searched from the back (a comment may follow it), and the
// ZIP64 end record in front of it when a field is saturated.
bool find_directory(const archive_view& zip, directory_bounds& out) {
  if (zip.size < END_SIZE) return false;
  // The search covers every start that leaves room for the record and the longest comment. An
  // archive of 70000 bytes gives last = 69978 and first = 4443; one of 100 bytes gives 78 and 0.
  const size_t last = zip.size - END_SIZE;
  const size_t first = last > LONGEST_COMMENT ? last - LONGEST_COMMENT : 0;
  // Counting from last + 1 and comparing before the decrement visits first itself, and ends
  // without running the body on a wrapped index when first is 0.
  for (size_t at = last + 1; at-- > first;) {
    if (zip.u32(at) != END_SIGNATURE) continue;
    // The comment reaches no further than the archive's end.
    if (zip.u16(at + 20) > zip.size - at - END_SIZE) continue;
    // The first candidate to get here decides: a failure below refuses the archive instead of
    // searching further forward.
    const uint16_t disk = zip.u16(at + 4), directory_disk = zip.u16(at + 6);
    const uint16_t here = zip.u16(at + 8), total = zip.u16(at + 10);
    // The record stores the size before the offset, the reverse of the struct's order.
    directory_bounds bounds{total, zip.u32(at + 16), zip.u32(at + 12)};
    const bool zip64 = here == SATURATED_16 || total == SATURATED_16 ||
                       bounds.size == SATURATED_32 ||
                       bounds.offset == SATURATED_32;
    if (zip64) {
      if (at < ZIP64_LOCATOR_SIZE) return false;
      const size_t locator = at - ZIP64_LOCATOR_SIZE;
      if (zip.u32(locator) != ZIP64_LOCATOR_SIGNATURE) return false;
      if (zip.u32(locator + 16) > 1) return false;  // split over disks
      // The locator gives the ZIP64 record's absolute position. holds has to be tested first,
      // because the sum after it could wrap on an arbitrary 64-bit value.
      const uint64_t end64 = zip.u64(locator + 8);
      if (!zip.holds(end64, ZIP64_END_SIZE) ||
          end64 + ZIP64_END_SIZE > locator ||
          zip.u32(end64) != ZIP64_END_SIGNATURE)
        return false;
      if (zip.u32(end64 + 16) != 0 || zip.u32(end64 + 20) != 0) return false;
      if (zip.u64(end64 + 24) != zip.u64(end64 + 32)) return false;
      // All three values come from the ZIP64 record, even when just one was saturated.
      bounds = {zip.u64(end64 + 32), zip.u64(end64 + 48), zip.u64(end64 + 40)};
      if (!zip.holds(bounds.offset, bounds.size) ||
          bounds.offset + bounds.size > end64)
        return false;
    } else {
      if (disk != 0 || directory_disk != 0 || here != total) return false;
      // The directory must end at or before its end record; a gap between them is accepted.
      if (!zip.holds(bounds.offset, bounds.size) ||
          bounds.offset + bounds.size > at)
        return false;
    }
    out = bounds;
    return true;
  }
  return false;
}

// Code page 437's upper half, which zips use for names not flagged as UTF-8.
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA,
    0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6,
    0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC,
    0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC,
    0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0};

// Empty and plain ASCII text count as UTF-8.
bool is_utf8(const unsigned char* text, size_t size) {
  for (size_t i = 0; i < size;) {
    const unsigned char lead = text[i];
    size_t more = 0;
    uint32_t point = lead;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // Leads 0xC0 and 0xC1 could only spell values below 0x80. They fall to the last branch, so
      // two-byte forms need no overlong test below.
      more = 1, point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2, point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3, point = lead & 0x07;
    } else {
      return false;
    }
    // i is below size here, so the subtraction cannot wrap; without this test a name cut inside a
    // character would be read past its end.
    if (more > size - i - 1) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      point = point << 6 | (text[i + k] & 0x3F);
    }
    // Overlong spellings, surrogates, and past U+10FFFF.
    if ((more == 2 && point < 0x800) || (more == 3 && point < 0x10000) ||
        (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
      return false;
    i += more + 1;
  }
  return true;
}

// Three bytes are enough for a char16_t. For example, 0x00E9 becomes C3 A9 and 0x2592 becomes E2
// 96 92.
void append_utf8(std::string& out, char16_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// Unflagged bytes are tried as UTF-8 first, since many zips omit the flag. A lone 0x82 fails that
// test and is read as CP437_HIGH[2], U+00E9.
std::string name_of(const unsigned char* raw, size_t size, bool flagged_utf8) {
  if (flagged_utf8 || is_utf8(raw, size))
    return std::string(reinterpret_cast<const char*>(raw), size);
  std::string name;
  for (size_t i = 0; i < size; ++i)
    append_utf8(name,
                raw[i] < 0x80 ? char16_t{raw[i]} : CP437_HIGH[raw[i] - 0x80]);
  return name;
}

// One central directory record at `at`, whose fixed part is in bounds.
// Moves at past it. False when it is damaged.
bool read_central_record(const archive_view& zip, uint64_t& at,
                         uint64_t directory_end, zip_entry& entry) {
  if (zip.u32(at) != CENTRAL_HEADER_SIGNATURE) return false;
  const uint16_t flags = zip.u16(at + 8);
  entry.method = zip.u16(at + 10);
  entry.crc32 = zip.u32(at + 16);
  entry.compressed_size = zip.u32(at + 20);
  entry.size = zip.u32(at + 24);
  const uint16_t name_size = zip.u16(at + 28);
  const uint16_t extra_size = zip.u16(at + 30);
  const uint16_t comment_size = zip.u16(at + 32);
  // Wider than its 16-bit field, as a ZIP64 extra field may replace it with a 32-bit number.
  uint32_t disk = zip.u16(at + 34);
  uint64_t local_offset = zip.u32(at + 42);
  const uint64_t name_at = at + CENTRAL_HEADER_SIZE;
  const uint64_t extra_at = name_at + name_size;
  const uint64_t next = extra_at + extra_size + comment_size;
  // directory_end lies within the archive, so from here on the name and the extra field can be
  // read without asking holds.
  if (next > directory_end) return false;

  std::string unicode_path;
  bool has_unicode_path = false;
  for (uint64_t field = extra_at; field < extra_at + extra_size;) {
    if (field + 4 > extra_at + extra_size) return false;
    const uint16_t id = zip.u16(field), length = zip.u16(field + 2);
    const uint64_t body = field + 4;
    if (body + length > extra_at + extra_size) return false;
    if (id == EXTRA_ZIP64) {
      // The saturated fields, in this order, and only those.
      uint64_t read = 0;
      // The values are replaced in place. If size and local_offset are saturated but
      // compressed_size is not, size takes bytes 0 to 7, local_offset takes 8 to 15, and length
      // must be at least 16.
      for (uint64_t* value :
           {&entry.size, &entry.compressed_size, &local_offset}) {
        if (*value != SATURATED_32) continue;
        if (read + 8 > length) return false;
        *value = zip.u64(body + read);
        read += 8;
      }
      if (disk == SATURATED_16) {
        if (read + 4 > length) return false;
        disk = zip.u32(body + read);
      }
    } else if (id == EXTRA_UNICODE_PATH && length >= 5 && zip.data[body] == 1 &&
               zip.u32(body + 1) == crc32(zip.data + name_at, name_size)) {
      // A UTF-8 name beside the one in the header, valid while the header's
      // name is the one it was written for.
      has_unicode_path = true;
      // The name follows a version byte and a 4-byte CRC32; the length >= 5 test above keeps this
      // subtraction from wrapping.
      unicode_path.assign(reinterpret_cast<const char*>(zip.data + body + 5),
                          length - 5);
    }
    // Even an empty field moves on by its 4-byte head, so the loop ends.
    field = body + length;
  }
  // Tested after the extra fields, because a saturated disk number may have been replaced by 0
  // there.
  if (disk != 0) return false;
  // An encrypted entry is listed, not refused, so the rest of the archive stays usable;
  // read_zip_entry turns it away.
  entry.encrypted = (flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0 ||
                    entry.method == METHOD_AES;
  entry.name = has_unicode_path ? std::move(unicode_path)
                                : name_of(zip.data + name_at, name_size,
                                          (flags & FLAG_UTF8) != 0);
  entry.is_folder = !entry.name.empty() &&
                    (entry.name.back() == '/' || entry.name.back() == '\\');

  // The local header, in front of the data: its own name and extra field
  // may differ in length from the directory's.
  if (!zip.holds(local_offset, LOCAL_HEADER_SIZE) ||
      zip.u32(local_offset) != LOCAL_HEADER_SIGNATURE)
    return false;
  // A local header at 100 with an 8-byte name and a 4-byte extra field puts the data at 100 + 30 +
  // 8 + 4 = 142.
  entry.data_offset = local_offset + LOCAL_HEADER_SIZE +
                      zip.u16(local_offset + 26) + zip.u16(local_offset + 28);
  // The compressed size is the directory's; the local header's own sizes are not consulted.
  if (!zip.holds(entry.data_offset, entry.compressed_size)) return false;
  at = next;
  return true;
}

}  // namespace

zip_result read_zip_directory(const unsigned char* data, size_t size,
                              std::vector<zip_entry>& entries) {
  const archive_view zip{data, size};
  directory_bounds bounds;
  if (!find_directory(zip, bounds)) return zip_result::damaged;
  if (bounds.entries > ZIP_ENTRY_LIMIT) return zip_result::too_large;
  // Each record takes its fixed part at least.
  if (bounds.entries > bounds.size / CENTRAL_HEADER_SIZE)
    return zip_result::damaged;

  std::vector<zip_entry> read;
  try {
    // The two tests above keep a false count from reserving much: a 460-byte directory can claim
    // 10 entries at most.
    read.reserve(static_cast<size_t>(bounds.entries));
    const uint64_t end = bounds.offset + bounds.size;
    uint64_t at = bounds.offset, name_bytes = 0;
    for (uint64_t i = 0; i < bounds.entries; ++i) {
      // read_central_record reads the fixed part unchecked and relies on this test. at never
      // passes end, so the sum cannot wrap.
      if (at + CENTRAL_HEADER_SIZE > end) return zip_result::damaged;
      zip_entry entry;
      if (!read_central_record(zip, at, end, entry)) return zip_result::damaged;
      // Counted after conversion, because a code page 437 byte can grow to three bytes of UTF-8.
      name_bytes += entry.name.size();
      if (name_bytes > ZIP_NAME_BYTES_LIMIT) return zip_result::too_large;
      read.push_back(std::move(entry));
    }
    // The count and the size must agree: bytes left over after the last record mean damage.
    if (at != end) return zip_result::damaged;
  } catch (const std::bad_alloc&) {
    return zip_result::no_memory;
  }
  entries = std::move(read);
  return zip_result::ok;
}

zip_result read_zip_entry(const unsigned char* data, size_t size,
                          const zip_entry& entry, byte_vector& out,
                          uint64_t limit) {
  if (entry.encrypted) return zip_result::encrypted;
  if (entry.method != ZIP_STORED && entry.method != ZIP_DEFLATED)
    return zip_result::unsupported_method;
  // Has to come before the allocation below, which trusts the stated size.
  if (entry.size > limit) return zip_result::too_large;
  const archive_view zip{data, size};
  // Checked again, since the entry and the bytes arrive separately and may not belong together.
  if (!zip.holds(entry.data_offset, entry.compressed_size))
    return zip_result::damaged;
  const unsigned char* packed = data + entry.data_offset;
  const size_t packed_size = static_cast<size_t>(entry.compressed_size);
  const size_t unpacked_size = static_cast<size_t>(entry.size);
  if (entry.method == ZIP_STORED && packed_size != unpacked_size)
    return zip_result::damaged;

  byte_vector unpacked;
  try {
    if (entry.method == ZIP_STORED)
      unpacked.assign(packed, packed + packed_size);
    else
      unpacked.resize(unpacked_size);
  } catch (const std::bad_alloc&) {
    return zip_result::no_memory;
  }
  if (entry.method == ZIP_DEFLATED) {
    size_t produced = 0;
    // The output buffer is exactly the stated size, so data that would overrun it comes back as
    // too_long, which counts as damage here.
    switch (inflate_raw(packed, packed_size, unpacked.data(), unpacked_size,
                        produced)) {
      case raw_inflate_result::ok: break;
      case raw_inflate_result::no_memory: return zip_result::no_memory;
      case raw_inflate_result::too_long:
      case raw_inflate_result::damaged: return zip_result::damaged;
    }
    // Data that ends early is refused too; otherwise the buffer's tail would pass as content.
    if (produced != unpacked_size) return zip_result::damaged;
  }
  // Covers stored and deflated entries alike, over the extracted bytes.
  if (crc32(unpacked.data(), unpacked.size()) != entry.crc32)
    return zip_result::damaged;
  out = std::move(unpacked);
  return zip_result::ok;
}
