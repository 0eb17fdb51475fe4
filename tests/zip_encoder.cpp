/*
 * Builds zip archives in memory by appending little-endian fields to one buffer, so the order of
 * the writes is the file format. A first pass writes each entry's local header and data and keeps
 * the values it used; a second pass repeats them in the central directory, and the end records
 * close the archive. Stated sizes, CRC32s and methods are written as given, without a check
 * against the data, which lets a test make an archive that lies. The offsets of the parts are
 * noted just before each part is appended.
 */
#include "tests/zip_encoder.h"

#include <zlib.h>

#include <cstdlib>

#include "engine/crc32.h"

namespace {

// Writes the low 16 bits, lowest byte first, and drops the rest: 0x1234 becomes 34 12, and a
// length of 0x10001 would be written as 1.
void put16(bytes& into, uint32_t value) {
  into.push_back(static_cast<unsigned char>(value));
  into.push_back(static_cast<unsigned char>(value >> 8));
}
// The low half goes first, so the signature 0x04034B50 becomes 50 4B 03 04, which starts with the
// letters PK.
void put32(bytes& into, uint32_t value) {
  put16(into, value & 0xFFFF);
  put16(into, value >> 16);
}
void put64(bytes& into, uint64_t value) {
  put32(into, static_cast<uint32_t>(value));
  put32(into, static_cast<uint32_t>(value >> 32));
}
// Appends the bytes alone; the caller writes their length where the format wants one. The two
// vectors must not be the same, as insert may not take a range from its own vector.
void put(bytes& into, const bytes& more) {
  into.insert(into.end(), more.begin(), more.end());
}
void put(bytes& into, const std::string& text) {
  into.insert(into.end(), text.begin(), text.end());
}

// In a 32-bit field this tells a reader to take the value from the ZIP64 data instead.
constexpr uint32_t SATURATED = 0xFFFFFFFF;

// What the local header said about an entry, kept so that the directory says the same. packed_size
// is the real length of the stored bytes, while size, crc and method may be a test's false ones.
struct written_entry {
  uint16_t method;
  uint32_t crc;
  uint64_t packed_size, size, offset;
};

uint32_t field32(bool zip64, uint64_t value) {
  return zip64 ? SATURATED : static_cast<uint32_t>(value);
}

// The format fixes the order of size, packed size and offset. The length field leaves out its own
// four-byte head: three 8-byte values make 24, two make 16. A local header has no offset field, so
// its extra goes without one.
bytes zip64_extra(uint64_t size, uint64_t packed_size, uint64_t offset,
                  bool with_offset) {
  bytes extra;
  put16(extra, 0x0001);
  put16(extra, with_offset ? 24 : 16);
  put64(extra, size);
  put64(extra, packed_size);
  if (with_offset) put64(extra, offset);
  return extra;
}

}  // namespace

bytes deflated(const bytes& data) {
  z_stream stream{};
  // The negative window size is what makes zlib leave out its header and checksum; a zip entry
  // holds the bare stream.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    std::abort();
  // The bound covers the worst case for these settings, so it is asked for after the init, and one
  // call with Z_FINISH can write the whole stream. Empty data still gives two bytes, 03 00.
  bytes out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

zip_layout zip_layout_of(const zip_plan& plan) {
  zip_layout layout;
  bytes& zip = layout.archive;
  std::vector<written_entry> written;
  for (const zip_test_entry& entry : plan.entries) {
    // packed_data wins over deflated, but the method written still follows deflated unless the
    // entry states one.
    const bytes packed = entry.packed_data ? *entry.packed_data
                         : entry.deflated  ? deflated(entry.data)
                                           : entry.data;
    // The offset is the buffer's length before the signature is appended, that is, where this
    // local header starts.
    written_entry w{entry.method.value_or(entry.deflated ? 8 : 0),
                    entry.stated_crc32.value_or(
                        crc32(entry.data.data(), entry.data.size())),
                    packed.size(),
                    entry.stated_size.value_or(entry.data.size()), zip.size()};
    layout.local_headers.push_back(zip.size());
    put32(zip, 0x04034B50);
    put16(zip, entry.zip64 ? 45 : 20);
    put16(zip, entry.flags);
    put16(zip, w.method);
    put32(zip, 0x5A210000);  // 2025-01-01, midnight
    put32(zip, w.crc);
    put32(zip, field32(entry.zip64, w.packed_size));
    put32(zip, field32(entry.zip64, w.size));
    put16(zip, static_cast<uint32_t>(entry.name.size()));
    const bytes extra =
        entry.zip64 ? zip64_extra(w.size, w.packed_size, 0, false) : bytes();
    put16(zip, static_cast<uint32_t>(extra.size()));
    put(zip, entry.name);
    put(zip, extra);
    put(zip, packed);
    written.push_back(w);
  }

  layout.directory = zip.size();
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const zip_test_entry& entry = plan.entries[i];
    const written_entry& w = written[i];
    put32(zip, 0x02014B50);
    put16(zip, 0x031E);  // made on Unix, 3.0
    put16(zip, entry.zip64 ? 45 : 20);
    put16(zip, entry.flags);
    put16(zip, w.method);
    put32(zip, 0x5A210000);
    put32(zip, w.crc);
    put32(zip, field32(entry.zip64, w.packed_size));
    put32(zip, field32(entry.zip64, w.size));
    put16(zip, static_cast<uint32_t>(entry.name.size()));
    bytes extra = entry.zip64
                      ? zip64_extra(w.size, w.packed_size, w.offset, true)
                      : bytes();
    put(extra, entry.extra);
    put16(zip, static_cast<uint32_t>(extra.size()));
    put16(zip, 0);           // no comment
    put16(zip, 0);           // disk
    put16(zip, 0);           // internal attributes
    put32(zip, 0x81A40000);  // a regular file, rw-r--r--
    put32(zip, field32(entry.zip64, w.offset));
    put(zip, entry.name);
    put(zip, extra);
  }
  // Taken before any end record is appended, or the size would count those bytes too.
  const uint64_t directory_size = zip.size() - layout.directory;
  const uint64_t directory_offset = layout.directory;
  const uint64_t count = plan.entries.size();

  if (plan.zip64_end) {
    const uint64_t end64 = zip.size();
    put32(zip, 0x06064B50);
    // Two 2-byte fields, two 4-byte ones and four 8-byte ones: 4 + 8 + 32 = 44.
    put64(zip, 44);  // the record's size after this field
    put16(zip, 0x032D);
    put16(zip, 45);
    put32(zip, 0);
    put32(zip, 0);
    put64(zip, count);
    put64(zip, count);
    put64(zip, directory_size);
    put64(zip, directory_offset);
    // The locator's 20 bytes have to stand right before the end record, where readers look for it;
    // it points back to the record above.
    put32(zip, 0x07064B50);
    put32(zip, 0);
    put64(zip, end64);
    put32(zip, 1);
  }
  layout.end_record = zip.size();
  put32(zip, 0x06054B50);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, plan.zip64_end ? 0xFFFF : static_cast<uint32_t>(count));
  put16(zip, plan.zip64_end ? 0xFFFF : static_cast<uint32_t>(count));
  put32(zip,
        plan.zip64_end ? SATURATED : static_cast<uint32_t>(directory_size));
  put32(zip,
        plan.zip64_end ? SATURATED : static_cast<uint32_t>(directory_offset));
  // The comment comes last, so its length has to reach exactly to the archive's end.
  put16(zip, static_cast<uint32_t>(plan.comment.size()));
  put(zip, plan.comment);
  return layout;
}

bytes zip_archive_of(const zip_plan& plan) {
  return zip_layout_of(plan).archive;
}

zip_test_entry deflated_entry(const std::string& name, const bytes& data) {
  zip_test_entry entry;
  entry.name = name;
  entry.data = data;
  entry.deflated = true;
  return entry;
}
