// The IPS walk: reads an IPS patch record by record and, in the write pass,
// applies each record to the ROM file in place.
//
// An IPS file is "PATCH", then records until the end marker "EOF" (which
// must be the last three bytes of the file) or the end of the file:
//   data record: offset (3 bytes, big-endian), size (2), data (size bytes)
//   run record:  offset (3), size 0000, run length (2), value (1)
// Offsets count from the start of the ROM file, copier header included.
#pragma once

#include <cstdint>
#include <string>

// Results of a pass. A value of 0 or more is the largest record offset met
// (0 also for a patch without records); a negative value says what failed.
enum ips_result : int32_t {
  PATCH_OPEN_FAILED = -1,  // the patch can't be opened or read
  ROM_OPEN_FAILED = -2,    // the ROM can't be opened for reading and writing
  BAD_PATCH_HEADER = -3,   // the patch doesn't start with "PATCH"
  TRUNCATED_PATCH = -4,    // a record runs past the end of the patch
  ROM_WRITE_FAILED = -5,   // a seek, write, flush or close on the ROM failed
};

// Walks the patch over the ROM. With write == false (the dry pass) nothing is
// written, but the ROM must still open for reading and writing, and every
// record is checked to be whole. With write == true the records are written
// in file order; a patch with a cut record is not written at all (the whole
// patch is checked before the first write). Both files are opened
// and closed within the call.
int32_t apply_ips_patch(const std::string& rom_path,
                        const std::string& patch_path, bool write);

// The value of count bytes read as one big-endian unsigned number, worked out
// through hexadecimal text: each byte becomes two uppercase hex digits, and
// the text is parsed back with from_string. A count of 0 gives 0, as does a
// value too large for a signed 32-bit integer.
int32_t bytes_to_int(const unsigned char* bytes, int count);

// Parses text as a number in the given base (16, 10 or 8) into value.
// Returns false when the parse failed; value then keeps what it held.
bool from_string(int32_t& value, const std::string& text, int base);
