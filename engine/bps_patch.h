// The BPS patch format, decoded whole in memory.
//
//   "BPS1", number source_size, number target_size, number metadata_size,
//   metadata, actions until 12 bytes before the end, then source_crc32,
//   target_crc32 and patch_crc32 (4 bytes each, little-endian).
//
// The target is built front to back by actions; each starts with a number
// whose low two bits are its kind and whose rest + 1 is its length:
//   0 source read:  the source's bytes at the output position
//   1 target read:  the patch's own next bytes
//   2 source copy:  a number moves the source cursor, then bytes from there
//   3 target copy:  a number moves the target cursor, then bytes from the
//                   target written so far, which the copy may overlap
// A number is 7 bits a byte, lowest first, the top bit ending it, with one
// added to each further group so every value has one spelling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class bps_result {
  ok,                 // the patch is whole; out holds its target
  damaged,            // bad marker, cut, an action out of bounds, or
                      // the patch's own CRC32 is wrong
  no_memory,          // no memory for the target
  target_too_large,   // the target would be larger than any ROM
                      // (ROM_SIZE_LIMIT): refused before allocating
  wrong_source_size,  // the source given is not source_size bytes
};

struct bps_header {
  uint64_t source_size = 0;
  uint64_t target_size = 0;
  uint64_t metadata_size = 0;
  uint32_t source_crc32 = 0;
  uint32_t target_crc32 = 0;
  uint32_t patch_crc32 = 0;  // of every byte before its own four
  size_t metadata_begin = 0;
  size_t actions_begin = 0;  // just after the metadata
  size_t actions_end = 0;    // where the 12-byte footer starts
};

// Reads the marker, the three sizes, the metadata's bounds and the footer.
// bps_result::ok, bps_result::damaged, or bps_result::target_too_large (out is
// filled all the same). The patch's CRC32 is not checked here: see
// bps_patch_crc_matches.
bps_result read_bps_header(const unsigned char* patch, size_t size,
                           bps_header& out);

// Whether the patch's CRC32 of all bytes before its last four is
// header.patch_crc32.
bool bps_patch_crc_matches(const unsigned char* patch, size_t size,
                           const bps_header& header);

// Bound-checks every action of a patch read_bps_header accepted, without a
// source or a target: bps_result::ok, or bps_result::damaged when an action is
// out of bounds or the actions end before the whole target is written. actions
// gets how many there are (those before the bad one on failure).
bps_result check_bps_actions(const unsigned char* patch,
                             const bps_header& header, uint64_t& actions);

// Runs every action of a patch read_bps_header accepted over source (of
// header.source_size bytes) into target (header.target_size bytes, already
// allocated), with the same checks. On failure target holds whatever was
// written before the bad action.
bps_result decode_bps_actions(const unsigned char* patch,
                              const bps_header& header,
                              const unsigned char* source,
                              unsigned char* target);
