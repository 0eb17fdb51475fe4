// The tests' one model of what a patch does to a ROM, written from the rules
// alone and never from the engine: how an IPS patch is built and read, the
// copier header's add and remove, the growth to the 4 MiB and 6 MiB layouts,
// and the records written one after another in file order. Every expected
// ROM in the tests comes from here, so a rule is changed in one place.
//
// Also the fixture bytes the tests' ROMs and records are made of: they never
// repeat, so a block moved by any distance shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

using bytes = std::vector<unsigned char>;

constexpr size_t MODEL_HEADER_SIZE = 0x200;
constexpr size_t MODEL_3MIB = 0x300000;
constexpr size_t MODEL_4MIB = 0x400000;
constexpr size_t MODEL_6MIB = 0x600000;

// size bytes that differ from any shifted copy of themselves: each is a hash
// of its offset and the seed. Different seeds give unrelated bytes.
bytes fixture_bytes(size_t size, uint32_t seed = 0);
// The pieces one after another, and the bytes begin..end of from.
bytes joined(std::initializer_list<bytes> pieces);
bytes slice(const bytes& from, size_t begin, size_t end);

// A record: data (1 to 65,535 bytes) written at offset. A run is data of
// one repeated value, any number of times up to 65,535 (0 writes nothing).
struct model_record {
  uint32_t offset;
  bytes data;
  bool as_run = false;  // how the patch spells it
};
model_record run_record(uint32_t offset, uint16_t count, unsigned char value);

// Builds IPS patches field by field, malformed ones included.
struct ips_builder {
  bytes data;

  ips_builder();  // starts with the "PATCH" header

  ips_builder& record(uint32_t offset, const bytes& content);
  ips_builder& run(uint32_t offset, uint16_t count, unsigned char value);
  ips_builder& raw(const bytes& content);
  ips_builder& end();  // the "EOF" marker
  // "EOF" and the length the result is cut to (3 bytes, big-endian).
  ips_builder& end_with_length(uint32_t length);
};

// The patch of records, in order, with "EOF" after them when end_marker is
// set.
bytes ips_patch_of(const std::vector<model_record>& records,
                   bool end_marker = true);

// What reading an IPS patch finds: "PATCH", then records, each 3 bytes of
// offset and 2 of length (0: a run, 2 bytes of count and the value), until
// exactly "EOF" is left, or "EOF" and 3 bytes: the length the result is cut
// to when longer. "EOF" with other bytes after it is a record at 0x454F46;
// a patch that is no whole one after such a record has bytes after its
// end.
enum class model_patch_kind {
  whole,
  bad_header,          // shorter than 5 bytes, or no "PATCH"
  cut_in_a_record,     // a record runs past the end
  missing_end_marker,  // 0, 1 or 2 bytes left after a record
  bytes_after_end,     // either of the two, after a record at "EOF"
};
struct model_patch {
  model_patch_kind kind = model_patch_kind::whole;
  std::vector<model_record> records;  // those read before anything wrong
  bool has_length = false;            // "EOF" and a length end it
  uint32_t length = 0;
};
model_patch read_ips_patch(const bytes& patch);

// The file offset of the last byte any record writes, and whether any does
// (a run of count 0 writes nothing).
bool model_last_written(const std::vector<model_record>& records,
                        uint64_t& last_written);

// The length a ROM of rom_length grows to for a patch whose last written
// byte is last_written, behind a header of header_size: 6 MiB + header when
// that byte lies at 4 MiB + header or beyond, 4 MiB + header when at 3 MiB
// + header or beyond. 0 when it does not grow (a ROM already at or past the
// target length neither).
size_t model_growth_target(size_t rom_length, uint64_t last_written,
                           size_t header_size);

// The growth's filler for file offsets from..to: 0x02 at the last byte of
// every 256-byte page of ROM data (file offset less the header) up to
// 4 MiB, else 0x00.
bytes model_filler(size_t from, size_t to, size_t header_size);

// image grown to target with the filler; with to_exhirom (the 6 MiB layout)
// then the bytes 25 02 0D at ROM offset 0xFFD5 and the 32 KiB at ROM offset
// 0x8000, those bytes included, copied to ROM offset 0x408000 when the image
// can supply the whole block (zeros fill up to the header bytes and to the
// mirror's end where the image is shorter than they reach).
bytes model_grown(const bytes& image, size_t target, bool to_exhirom,
                  size_t header_size);

// What the run does about a copier header before it grows and patches.
enum class model_header {
  as_is,      // left alone, the growth counting a 512-byte header: the
              // ROM has one and keeps it, or no question was asked
  no_header,  // left alone, without one: "No" to the add question
  add,        // 512 zero bytes put in front
  remove,     // the first 512 bytes dropped
};

// The header step's image and the header size the growth counts with.
bytes model_with_header(const bytes& rom, model_header header);
size_t model_header_size(model_header header);

// The ROM a whole run leaves: the header step, then the growth by the last
// written byte, then the records in order, zeros filling any gap a record
// leaves past the end.
bytes model_patched_rom(const bytes& rom,
                        const std::vector<model_record>& records,
                        model_header header = model_header::as_is);

// The length model_patched_rom grows to before the records, or 0 when it
// does not grow.
size_t model_grown_length(const bytes& rom,
                          const std::vector<model_record>& records,
                          model_header header = model_header::as_is);

// The same for a whole patch read: the records, then the cut to the length
// after "EOF" when the result is longer; a result cut shorter than its
// growth is not counted as grown.
bytes model_patched_rom(const bytes& rom, const model_patch& patch,
                        model_header header = model_header::as_is);
size_t model_grown_length(const bytes& rom, const model_patch& patch,
                          model_header header = model_header::as_is);

// What a plain patcher makes of rom with a whole patch read: no header step
// and no growth, the records in order, zeros filling any gap past the end,
// then the cut to the length after "EOF".
bytes model_plain_patched(const bytes& rom, const model_patch& patch);

// The records applied to image in order.
void model_apply_records(bytes& image,
                         const std::vector<model_record>& records);
