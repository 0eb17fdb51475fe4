// IPS patches in memory: the dry pass studies the whole patch, then the
// records are applied to the ROM's image.
//
// An IPS file is "PATCH", then records, then the end marker "EOF" as the
// last three bytes of the file:
//   data record: offset (3 bytes, big-endian), size (2), data (size bytes)
//   run record:  offset (3), size 0000, run length (2), value (1)
// Offsets count from the start of the ROM file, copier header included.
// "EOF" with more bytes after it is the offset 0x454F46 of a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/byte_block.h"

// Results of reading a patch. IPS_OK or a negative value that says what is
// wrong with the patch.
enum ips_result : int32_t {
  IPS_OK = 0,
  PATCH_OPEN_FAILED = -1,   // the patch can't be opened or read (file walk)
  ROM_OPEN_FAILED = -2,     // the ROM can't be opened for writing (file walk)
  BAD_PATCH_HEADER = -3,    // the patch doesn't start with "PATCH"
  TRUNCATED_PATCH = -4,     // a record runs past the end of the patch
  ROM_WRITE_FAILED = -5,    // the file walk's write failed
  MISSING_END_MARKER = -6,  // the records end without "EOF": cut short
};

// What the dry pass learns of a whole patch.
struct ips_study {
  uint32_t records = 0;
  uint64_t bytes_written = 0;  // the records' lengths added up, runs included
  bool writes_anything = false;
  // File offset of the last byte any record writes (the largest offset +
  // length - 1); meaningful when writes_anything.
  uint64_t last_written = 0;
  // The game's internal header at ROM 0xFFC0..0xFFDF, behind a copier header
  // (file 0x101C0..0x101DF) and without one (file 0xFFC0..0xFFDF).
  bool writes_internal_header_headered = false;
  bool writes_internal_header_unheadered = false;
};

// Checks the whole patch in memory: "PATCH", whole records, "EOF" as the
// last three bytes. Fills out and returns IPS_OK, or a failure.
int32_t study_ips_patch(const unsigned char* patch, size_t size,
                        ips_study& out);

// Applies every record in file order to image (later records win where they
// overlap), extending it with zeros where a record reaches past its end.
// Only for a patch study_ips_patch accepted. False when out of memory; the
// image is then as it was.
bool apply_ips_patch(const unsigned char* patch, size_t size,
                     byte_vector& image);

// The file walk, as the command still uses it.
// Walks the patch over the ROM. With write == false (the dry pass) nothing is
// written, but the ROM must still open for reading and writing, and every
// record is checked to be whole. With write == true every record is applied
// in file order to an image of the ROM in memory, and only when the walk
// found the patch whole are the changed stretches written back, synced, and
// the ROM closed; a cut patch writes nothing. Each pass reads the patch once.
// Both files are opened and closed within the call.
int32_t apply_ips_patch(const std::string& rom_path,
                        const std::string& patch_path, bool write);

// How many bytes of the patch the walk holds at a time: a build setting
// (DOVREL_PATCH_BLOCK_SIZE), so that tests can make every field cross the
// block's edge.
extern const size_t PATCH_BLOCK_SIZE;

// Hands the walk the patch's next bytes: fills up to count bytes at into with
// the bytes after those handed so far. Returns how many (0 at the end of the
// patch; fewer than count is no end), or -1 on a read error.
using patch_refill = std::function<int64_t(unsigned char* into, size_t count)>;

// The ROM as the write pass sees it.
struct rom_access {
  // Reads up to count bytes at offset: the bytes read (fewer only at the
  // ROM's end), or -1 on a read error.
  std::function<int64_t(uint64_t offset, unsigned char* into, size_t count)>
      read;
  // Writes count bytes at offset, extending the ROM with zeros between when
  // offset lies past its end; false on any failure.
  std::function<bool(uint64_t offset, const unsigned char* from, size_t count)>
      write;
};

// The walk over the patch's bytes, refill handing them on in file order.
// Without rom, the dry pass: nothing is read or written but the patch. With
// rom, the write pass: each record is applied to an image in memory that
// holds only the parts of the ROM the records reach (read from rom where a
// record first touches them, so memory stays within the patch's reach), and
// when the patch was whole, the changed stretches go back in a few large
// writes, however many records made them. Returns what apply_ips_patch
// returns, but for ROM_OPEN_FAILED.
int32_t walk_ips_patch(const patch_refill& refill, const rom_access* rom);

// The value of count bytes read as one big-endian unsigned number, worked out
// through hexadecimal text: each byte becomes two uppercase hex digits, and
// the text is parsed back with from_string. A count of 0 gives 0, as does a
// value too large for a signed 32-bit integer.
int32_t bytes_to_int(const unsigned char* bytes, int count);

// Parses text as a number in the given base (16, 10 or 8) into value.
// Returns false when the parse failed; value then keeps what it held.
bool from_string(int32_t& value, const std::string& text, int base);
