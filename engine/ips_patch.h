// The IPS walk: reads an IPS patch record by record and, in the write pass,
// applies the records to the ROM file in place.
//
// An IPS file is "PATCH", then records until the end marker "EOF" (which
// must be the last three bytes of the file) or the end of the file:
//   data record: offset (3 bytes, big-endian), size (2), data (size bytes)
//   run record:  offset (3), size 0000, run length (2), value (1)
// Offsets count from the start of the ROM file, copier header included.
//
// The walk itself runs over bytes in memory; where they come from and where
// the ROM's bytes go is the caller's business, so the walk is tested and
// fuzzed without files. apply_ips_patch binds it to the two files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Results of a pass. A value of 0 or more is the largest record offset met
// (0 also for a patch without records); a negative value says what failed.
enum ips_result : int32_t {
  PATCH_OPEN_FAILED = -1,  // the patch can't be opened or read
  ROM_OPEN_FAILED = -2,    // the ROM can't be opened for reading and writing
  BAD_PATCH_HEADER = -3,   // the patch doesn't start with "PATCH"
  TRUNCATED_PATCH = -4,    // a record runs past the end of the patch
  ROM_WRITE_FAILED = -5,   // a read, write, sync or close of the ROM failed,
                           // or there was no memory to patch it in
};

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
