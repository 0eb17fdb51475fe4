// The tests' BPS and UPS encoders: they make a patch from two buffers, or
// spell one out action by action (or hunk by hunk), broken ones included,
// so each test and fuzz target builds the exact patch it needs. They share
// nothing with the decoders but the CRC32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

// A number as both formats spell it.
bytes patch_number(uint64_t value);

enum class bps_kind {
  source_read,  // length bytes of the source at the output position
  target_read,  // data, taken from the patch
  source_copy,  // the source cursor moves by cursor_move, then length bytes
  target_copy,  // the target cursor moves by cursor_move, then length bytes
  raw,          // data put into the patch as it is, for a broken spelling
};

struct bps_action {
  bps_kind kind;
  uint64_t length = 0;  // ignored for target_read (data's size) and raw
  int64_t cursor_move = 0;
  bytes data;
};

// Everything a BPS patch says. The CRC32s are written as given, so a test
// can make them wrong; the patch's own CRC32 is always made right.
struct bps_plan {
  uint64_t source_size = 0;
  uint64_t target_size = 0;
  std::string metadata;
  std::vector<bps_action> actions;
  uint32_t source_crc32 = 0;
  uint32_t target_crc32 = 0;
};

bytes bps_patch_of(const bps_plan& plan);

// A plan that makes target from source: a greedy walk that takes, at each
// position, the longest of a source read, a source copy (from anywhere,
// moving the cursor backwards too) and a target copy (overlapping what it
// writes, for repeated patterns), and target reads in between.
bps_plan bps_plan_between(const bytes& source, const bytes& target,
                          const std::string& metadata = "");
bytes bps_patch_between(const bytes& source, const bytes& target,
                        const std::string& metadata = "");

// One UPS hunk: the position moves on by skip, then each byte is XORed in;
// the ending 0x00 is added by the encoder. xor_bytes should hold no 0x00
// (one there ends the hunk early: a way to spell a broken patch).
struct ups_hunk {
  uint64_t skip = 0;
  bytes xor_bytes;
};

struct ups_plan {
  uint64_t input_size = 0;
  uint64_t output_size = 0;
  std::vector<ups_hunk> hunks;
  bytes raw_tail;  // put after the hunks as it is, before the footer
  uint32_t input_crc32 = 0;
  uint32_t output_crc32 = 0;
};

bytes ups_patch_of(const ups_plan& plan);

// The hunks that turn input into output and back: one per run of differing
// bytes, over the longer of the two.
ups_plan ups_plan_between(const bytes& input, const bytes& output);
bytes ups_patch_between(const bytes& input, const bytes& output);

// Writes the CRC32 of all bytes before the patch's last four into them:
// for a patch damaged on purpose whose damage must be found by more than
// its checksum.
void fix_patch_crc32(bytes& patch);
