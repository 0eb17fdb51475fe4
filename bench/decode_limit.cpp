// The physical limit of a BPS or UPS run: the ROM and the patch read once,
// the patch's and the ROM's CRC32 checked, the target decoded in memory and
// its CRC32 checked, the target written once to a new file, synced, renamed
// over the ROM and the folder synced. The CRC32 is the fastest at hand, the
// engine's own (by carry-less multiplication where the processor has it,
// twice zlib's speed here). The files are read into memory that is not
// cleared first. Beyond the checksums it trusts the patch.
//   dovrel_decode_limit ROM PATCH
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/whole_files.h"
#include "engine/crc32.h"

namespace {

using bytes = std::vector<unsigned char>;
using file_read = file_bytes;  // a file as read

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "dovrel_decode_limit: %s\n", what);
  std::exit(1);
}

uint32_t crc_of(const unsigned char* data, size_t size) {
  return crc32(data, size);
}

uint64_t number(const unsigned char*& at) {
  uint64_t value = 0, weight = 1;
  for (;;) {
    unsigned char b = *at++;
    value += (b & 0x7F) * weight;
    if (b & 0x80) return value;
    weight <<= 7;
    value += weight;
  }
}

uint32_t little_endian(const unsigned char* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24;
}

// A cursor moved by a relative number: its magnitude, negative when odd.
void move(uint64_t& cursor, uint64_t relative) {
  uint64_t distance = relative >> 1;
  cursor = relative & 1 ? cursor - distance : cursor + distance;
}

bytes apply_bps(const file_read& patch, const file_read& source) {
  const unsigned char* at = patch.data() + 4;
  const unsigned char* end = patch.data() + patch.size() - 12;
  uint64_t source_size = number(at), target_size = number(at);
  at += number(at);  // metadata
  if (source_size != source.size() ||
      little_endian(end) != crc_of(source.data(), source.size()))
    fail("the patch is for another ROM");
  bytes target(target_size);
  unsigned char* out = target.data();
  uint64_t written = 0, source_cursor = 0, target_cursor = 0;
  while (at < end) {
    uint64_t action = number(at), length = (action >> 2) + 1;
    switch (action & 3) {
      case 0:
        std::memcpy(out + written, source.data() + written, length);
        break;
      case 1:
        std::memcpy(out + written, at, length);
        at += length;
        break;
      case 2:
        move(source_cursor, number(at));
        std::memcpy(out + written, source.data() + source_cursor, length);
        source_cursor += length;
        break;
      case 3:
        move(target_cursor, number(at));
        if (target_cursor + length <= written) {
          std::memcpy(out + written, out + target_cursor, length);
        } else {
          // A pattern repeated: each byte is the one period before it, so
          // each copy takes as many whole periods as are written behind.
          const uint64_t period = written - target_cursor;
          for (uint64_t done = 0; done < length;) {
            uint64_t behind = (period + done) / period * period;
            uint64_t chunk = std::min(length - done, behind);
            std::memcpy(out + written + done, out + written + done - behind,
                        chunk);
            done += chunk;
          }
        }
        target_cursor += length;
        break;
    }
    written += length;
  }
  if (little_endian(end + 4) != crc_of(target.data(), target.size()))
    fail("wrong result");
  return target;
}

bytes apply_ups(const file_read& patch, const file_read& input) {
  const unsigned char* at = patch.data() + 4;
  const unsigned char* end = patch.data() + patch.size() - 12;
  uint64_t input_size = number(at), output_size = number(at);
  if (input_size != input.size() ||
      little_endian(end) != crc_of(input.data(), input.size()))
    fail("the patch is for another ROM");
  bytes output(output_size);
  std::memcpy(output.data(), input.data(), std::min(input_size, output_size));
  uint64_t position = 0;
  while (at < end) {
    position += number(at);
    const unsigned char* hunk_end =
        static_cast<const unsigned char*>(std::memchr(at, 0, end - at));
    uint64_t length = hunk_end - at;
    uint64_t inside =
        position < output_size ? std::min(length, output_size - position) : 0;
    unsigned char* into = output.data() + position;
    for (uint64_t i = 0; i < inside; ++i) into[i] ^= at[i];
    at = hunk_end + 1;
    position += length + 1;
  }
  if (little_endian(end + 4) != crc_of(output.data(), output.size()))
    fail("wrong result");
  return output;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: dovrel_decode_limit ROM PATCH\n", stderr);
    return 2;
  }
  const std::string rom_path = argv[1];
  file_read patch, rom;
  if (!read_whole(argv[2], patch) || !read_whole(rom_path.c_str(), rom))
    fail("cannot read the files");
  if (patch.size() < 16 || little_endian(patch.data() + patch.size() - 4) !=
                               crc_of(patch.data(), patch.size() - 4))
    fail("damaged patch");
  bytes result;
  if (std::memcmp(patch.data(), "BPS1", 4) == 0)
    result = apply_bps(patch, rom);
  else if (std::memcmp(patch.data(), "UPS1", 4) == 0)
    result = apply_ups(patch, rom);
  else
    fail("neither a BPS nor a UPS patch");
  if (!swap_in_whole(rom_path + ".new", rom_path, result.data(), result.size()))
    fail("cannot swap the result in");
  return 0;
}
