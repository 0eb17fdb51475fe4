// The tests' own BPS and UPS decoders, written from the formats alone and
// sharing nothing with the engine's but the CRC32: what a made patch must
// decode to in any applier. Each checks every CRC32 the patch carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

struct decoded_bps {
  bytes target;
  std::string metadata;
  uint64_t actions = 0;
};
// Empty when source decodes whole into out, every CRC32 right; else what is
// wrong.
std::string decode_bps(const bytes& patch, const bytes& source,
                       decoded_bps& out);

// The output from input (forwards), or the input from output (backwards).
std::string decode_ups(const bytes& patch, const bytes& from, bool backwards,
                       bytes& out);
