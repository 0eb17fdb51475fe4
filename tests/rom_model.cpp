/*
 * Builds and reads IPS patches and computes the expected ROM for them as whole byte vectors.
 * Records, read from a patch or made directly, are reduced by model_last_written to one file
 * offset, which model_growth_target turns into a length; model_patched_rom then does the header
 * step, the growth and the records, in that order. Record offsets are file offsets with the copier
 * header counted in, so ROM offsets get header_size added before they index an image. No state is
 * kept between calls except the bytes an ips_builder gathers.
 */
#include "tests/rom_model.h"

#include <algorithm>
#include <iterator>

namespace {

// A 32-bit mix in which every input bit changes about half the output bits,
// so neighbouring offsets give unrelated bytes.
uint32_t mixed(uint32_t value) {
  // Each step can be undone modulo 2^32 (both multipliers are odd), so two different inputs never
  // give the same output.
  value ^= value >> 16;
  value *= 0x85EBCA6Bu;
  value ^= value >> 13;
  value *= 0xC2B2AE35u;
  value ^= value >> 16;
  return value;
}

// Writes the low count bytes, highest first, and drops anything above them: 0x123456 with count 3
// gives 12 34 56.
void put_big_endian(bytes& into, uint32_t value, int count) {
  for (int shift = (count - 1) * 8; shift >= 0; shift -= 8)
    into.push_back(static_cast<unsigned char>(value >> shift));
}

// There is no bounds check: the caller makes sure that at + count lies within in.
uint32_t big_endian(const bytes& in, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value << 8 | in[at + i];
  return value;
}

constexpr unsigned char EXHIROM_HEADER_BYTES[] = {0x25, 0x02, 0x0D};
constexpr size_t EXHIROM_HEADER_ROM_OFFSET = 0xFFD5;
constexpr size_t MIRROR_ROM_SOURCE = 0x8000;
constexpr size_t MIRROR_ROM_TARGET = 0x408000;
constexpr size_t MIRROR_LENGTH = 0x8000;

}  // namespace

bytes fixture_bytes(size_t size, uint32_t seed) {
  bytes content(size);
  // The seed only picks where in one long sequence the bytes start; as mixed is one-to-one,
  // different seeds give different starts.
  const uint32_t start = mixed(seed ^ 0x5F3759DFu);
  for (size_t i = 0; i < size; ++i)
    content[i] = static_cast<unsigned char>(
        mixed(static_cast<uint32_t>(i) + start) >> 24);
  return content;
}

bytes joined(std::initializer_list<bytes> pieces) {
  bytes all;
  for (const bytes& piece : pieces)
    all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

bytes slice(const bytes& from, size_t begin, size_t end) {
  return bytes(from.begin() + begin, from.begin() + end);
}

model_record run_record(uint32_t offset, uint16_t count, unsigned char value) {
  return {offset, bytes(count, value), true};
}

ips_builder::ips_builder() { raw({'P', 'A', 'T', 'C', 'H'}); }

ips_builder& ips_builder::record(uint32_t offset, const bytes& content) {
  put_big_endian(data, offset, 3);
  // Only 16 bits of length are stored, and a length of 0 reads back as the start of a run, so a
  // well-formed record has 1 to 65,535 bytes.
  put_big_endian(data, static_cast<uint32_t>(content.size()), 2);
  data.insert(data.end(), content.begin(), content.end());
  return *this;
}

ips_builder& ips_builder::run(uint32_t offset, uint16_t count,
                              unsigned char value) {
  put_big_endian(data, offset, 3);
  put_big_endian(data, 0, 2);
  put_big_endian(data, count, 2);
  data.push_back(value);
  return *this;
}

ips_builder& ips_builder::raw(const bytes& content) {
  data.insert(data.end(), content.begin(), content.end());
  return *this;
}

ips_builder& ips_builder::end() { return raw({'E', 'O', 'F'}); }

ips_builder& ips_builder::end_with_length(uint32_t length) {
  return end().raw({static_cast<unsigned char>(length >> 16),
                    static_cast<unsigned char>(length >> 8),
                    static_cast<unsigned char>(length)});
}

bytes ips_patch_of(const std::vector<model_record>& records, bool end_marker) {
  ips_builder patch;
  for (const model_record& r : records) {
    // A run is spelled by its size and first byte alone, so its data must be one repeated value;
    // an empty one has no first byte to read and gets 0.
    if (r.as_run)
      patch.run(r.offset, static_cast<uint16_t>(r.data.size()),
                r.data.empty() ? 0 : r.data[0]);
    else
      patch.record(r.offset, r.data);
  }
  if (end_marker) patch.end();
  return patch.data;
}

model_patch read_ips_patch(const bytes& patch) {
  model_patch out;
  const bytes header{'P', 'A', 'T', 'C', 'H'};
  if (patch.size() < header.size() ||
      !std::equal(header.begin(), header.end(), patch.begin())) {
    out.kind = model_patch_kind::bad_header;
    return out;
  }
  bool after_marker = false;  // a record so far was at "EOF"
  auto refused = [&](model_patch_kind kind) {
    out.kind = after_marker ? model_patch_kind::bytes_after_end : kind;
    return out;
  };
  // Every read below is preceded by a check of what is left, so at never passes the end and left
  // can't wrap. A pass that does not return consumes at least 5 bytes, which ends the loop.
  for (size_t at = header.size();;) {
    const size_t left = patch.size() - at;
    const bool marker = left >= 3 && patch[at] == 'E' && patch[at + 1] == 'O' &&
                        patch[at + 2] == 'F';
    if (marker && left == 3) return out;
    // Six bytes could also be a one-byte record at 0x454F46, but no end marker could follow it, so
    // they are read as a length: "EOF" 00 10 00 cuts to 0x1000.
    if (marker && left == 6) {
      out.has_length = true;
      out.length = big_endian(patch, at + 3, 3);
      return out;
    }
    // Set before the size checks so that it covers the current position too: "EOF" and one stray
    // byte leave 4, too few for a record, and are refused as bytes_after_end.
    after_marker = after_marker || marker;
    if (left < 3) return refused(model_patch_kind::missing_end_marker);
    if (left < 5) return refused(model_patch_kind::cut_in_a_record);
    const uint32_t offset = big_endian(patch, at, 3);
    const uint32_t length = big_endian(patch, at + 3, 2);
    at += 5;
    if (length == 0) {
      if (patch.size() - at < 3)
        return refused(model_patch_kind::cut_in_a_record);
      out.records.push_back(
          run_record(offset, static_cast<uint16_t>(big_endian(patch, at, 2)),
                     patch[at + 2]));
      at += 3;
    } else {
      if (patch.size() - at < length)
        return refused(model_patch_kind::cut_in_a_record);
      out.records.push_back(
          {offset, bytes(patch.begin() + at, patch.begin() + at + length)});
      at += length;
    }
  }
}

bool model_last_written(const std::vector<model_record>& records,
                        uint64_t& last_written) {
  bool writes = false;
  last_written = 0;
  for (const model_record& r : records) {
    // An empty record has no last byte; offset + size - 1 would name the byte before it.
    if (r.data.empty()) continue;
    // The highest offset counts, not the last record's: two bytes at 0x3001FF reach 0x300200,
    // which behind a 0x200 header is just enough for the 4 MiB layout.
    last_written =
        std::max<uint64_t>(last_written, r.offset + r.data.size() - 1);
    writes = true;
  }
  return writes;
}

size_t model_growth_target(size_t rom_length, uint64_t last_written,
                           size_t header_size) {
  size_t target = 0;
  // The larger layout is tested first, since an offset past 4 MiB is past 3 MiB as well.
  if (last_written >= MODEL_4MIB + header_size)
    target = MODEL_6MIB + header_size;
  else if (last_written >= MODEL_3MIB + header_size)
    target = MODEL_4MIB + header_size;
  return rom_length < target ? target : 0;
}

bytes model_filler(size_t from, size_t to, size_t header_size) {
  bytes filler;
  for (size_t f = from; f < to; ++f) {
    // The ROM offset just past this byte; negative inside the header itself,
    // where the pages go on in step (the header is two pages long).
    const int64_t rom_end =
        static_cast<int64_t>(f) + 1 - static_cast<int64_t>(header_size);
    // The signed type matters inside the header: for f = 0x1FF behind 0x200, rom_end is 0 and the
    // byte is 0x02, and for f = 0xFF it is -0x100, also a page end. Unsigned, the latter would
    // wrap to a huge value and fail the 4 MiB test.
    filler.push_back(rom_end % 0x100 == 0 &&
                             rom_end <= static_cast<int64_t>(MODEL_4MIB)
                         ? 0x02
                         : 0x00);
  }
  return filler;
}

bytes model_grown(const bytes& image, size_t target, bool to_exhirom,
                  size_t header_size) {
  bytes grown = image;
  const bytes filler = model_filler(image.size(), target, header_size);
  grown.insert(grown.end(), filler.begin(), filler.end());
  if (!to_exhirom) return grown;
  const size_t header_bytes = header_size + EXHIROM_HEADER_ROM_OFFSET;
  if (grown.size() < header_bytes + sizeof EXHIROM_HEADER_BYTES)
    grown.resize(header_bytes + sizeof EXHIROM_HEADER_BYTES, 0);
  std::copy(std::begin(EXHIROM_HEADER_BYTES), std::end(EXHIROM_HEADER_BYTES),
            grown.begin() + header_bytes);
  // The mirrored block holds the header bytes just written.
  const size_t source = header_size + MIRROR_ROM_SOURCE;
  const size_t mirror = header_size + MIRROR_ROM_TARGET;
  // Without the whole source block there is no mirror, but the header bytes written above stay.
  if (grown.size() < source + MIRROR_LENGTH) return grown;
  if (grown.size() < mirror + MIRROR_LENGTH)
    grown.resize(mirror + MIRROR_LENGTH, 0);
  // Behind a 0x200 header the bytes written at 0x101D5 appear again at 0x4101D5. The copy must
  // follow the resize, which may move the storage, and the two blocks never overlap.
  std::copy_n(grown.begin() + source, MIRROR_LENGTH, grown.begin() + mirror);
  return grown;
}

bytes model_with_header(const bytes& rom, model_header header) {
  switch (header) {
    case model_header::as_is:
    case model_header::no_header: return rom;
    case model_header::add: {
      bytes headered(MODEL_HEADER_SIZE, 0);
      headered.insert(headered.end(), rom.begin(), rom.end());
      return headered;
    }
    case model_header::remove:
      // The min keeps the start within a ROM shorter than a header, which comes out empty.
      return bytes(rom.begin() + std::min(rom.size(), MODEL_HEADER_SIZE),
                   rom.end());
  }
  return rom;
}

size_t model_header_size(model_header header) {
  return header == model_header::as_is || header == model_header::add
             ? MODEL_HEADER_SIZE
             : 0;
}

void model_apply_records(bytes& image,
                         const std::vector<model_record>& records) {
  for (const model_record& r : records) {
    // Skipping empty records keeps a run of count 0 past the end from lengthening the image.
    if (r.data.empty()) continue;
    if (image.size() < r.offset + r.data.size())
      image.resize(r.offset + r.data.size(), 0);
    std::copy(r.data.begin(), r.data.end(), image.begin() + r.offset);
  }
}

size_t model_grown_length(const bytes& rom,
                          const std::vector<model_record>& records,
                          model_header header) {
  uint64_t last_written = 0;
  if (!model_last_written(records, last_written)) return 0;
  // Follows the length through the header step without building the image, so it must agree with
  // model_with_header: removing from 0x300200 leaves 0x300000.
  size_t length = rom.size();
  if (header == model_header::add) length += MODEL_HEADER_SIZE;
  if (header == model_header::remove)
    length -= std::min(length, MODEL_HEADER_SIZE);
  return model_growth_target(length, last_written, model_header_size(header));
}

bytes model_patched_rom(const bytes& rom,
                        const std::vector<model_record>& records,
                        model_header header) {
  bytes image = model_with_header(rom, header);
  const size_t header_size = model_header_size(header);
  // Takes rom, not image, because model_grown_length counts the header step itself.
  const size_t target = model_grown_length(rom, records, header);
  if (target)
    image = model_grown(image, target, target == MODEL_6MIB + header_size,
                        header_size);
  // The records come last so that they overwrite filler and header bytes, and so that the mirror
  // holds the ROM's bytes from before the patch.
  model_apply_records(image, records);
  return image;
}

namespace {

void cut_to_length(bytes& image, const model_patch& patch) {
  // has_length is needed beside length because 0 is a real cut, to an empty image. A length beyond
  // the image changes nothing.
  if (patch.has_length && patch.length < image.size())
    image.resize(patch.length);
}

}  // namespace

bytes model_patched_rom(const bytes& rom, const model_patch& patch,
                        model_header header) {
  // patch.kind is not looked at, so records read before a refusal would be applied as well.
  bytes image = model_patched_rom(rom, patch.records, header);
  cut_to_length(image, patch);
  return image;
}

size_t model_grown_length(const bytes& rom, const model_patch& patch,
                          model_header header) {
  const size_t grown = model_grown_length(rom, patch.records, header);
  // With a growth to 0x400200, a cut to 0x400000 gives 0, while a cut to exactly 0x400200 still
  // counts as grown.
  return patch.has_length && patch.length < grown ? 0 : grown;
}

bytes model_plain_patched(const bytes& rom, const model_patch& patch) {
  bytes image = rom;
  // The offsets apply to rom as it stands, so a copier header in it shifts nothing here.
  model_apply_records(image, patch.records);
  cut_to_length(image, patch);
  return image;
}
