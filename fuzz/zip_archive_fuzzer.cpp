// Feeds the zip reader two kinds of input, chosen by the first byte:
//   - entries drawn from the input (names, contents, stored or deflated,
//     ZIP64 or not) written by the tests' zip writer: the reader must give
//     each back; then one byte of the archive is changed, and the reader
//     must refuse it or read it without a fault;
//   - the rest of the input as an archive: every entry the directory lists
//     is extracted, and one that extracts has its stated size and CRC32.
// Any difference aborts, which libFuzzer reports as a finding.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/zip_archive.h"
#include "fuzz/patch_fuzzing.h"
#include "tests/zip_encoder.h"

namespace {

// Entries past this size, or this many, are no faster to find faults in.
constexpr uint64_t LIMIT = 1u << 16;
constexpr size_t MOST_EXTRACTED = 64;

void extract_all(const bytes& archive) {
  std::vector<zip_entry> entries;
  if (read_zip_directory(archive.data(), archive.size(), entries) !=
      zip_result::ok)
    return;
  if (entries.size() > MOST_EXTRACTED) entries.resize(MOST_EXTRACTED);
  for (const zip_entry& entry : entries) {
    check(entry.data_offset + entry.compressed_size <= archive.size(),
          "an entry's data lies in the archive");
    bytes out = {0x5A};
    const zip_result result =
        read_zip_entry(archive.data(), archive.size(), entry, out, LIMIT);
    if (result == zip_result::ok)
      check(out.size() == entry.size &&
                crc32(out.data(), out.size()) == entry.crc32,
            "an extracted entry has its stated size and CRC32");
    else
      check(out == bytes{0x5A}, "a refused entry leaves out alone");
  }
}

void round_trip(input_reader& in) {
  zip_plan plan;
  plan.zip64_end = in.next() & 1;
  const size_t count = in.next() % 6;
  for (size_t i = 0; i < count; ++i) {
    zip_test_entry entry;
    const unsigned char how = in.next();
    entry.deflated = how & 1;
    entry.zip64 = how & 2;
    const size_t name_size = 1 + in.next() % 12;
    for (size_t k = 0; k < name_size; ++k)
      entry.name += static_cast<char>('a' + in.next() % 26);
    const size_t size = in.next() | (in.next() & 0x0F) << 8;
    for (size_t k = 0; k < size && in.left() > 0; ++k) {
      // Runs as well as single bytes, so that deflate finds matches.
      const unsigned char value = in.next();
      const size_t run = value & 0x80 ? 1 + (value & 0x1F) : 1;
      for (size_t r = 0; r < run; ++r) entry.data.push_back(value);
    }
    plan.entries.push_back(entry);
  }
  const unsigned char damage_low = in.next(), damage_high = in.next();
  const unsigned char damage = in.next();

  bytes archive = zip_archive_of(plan);
  std::vector<zip_entry> entries;
  check(read_zip_directory(archive.data(), archive.size(), entries) ==
                zip_result::ok &&
            entries.size() == plan.entries.size(),
        "the writer's archive lists its entries");
  for (size_t i = 0; i < entries.size(); ++i) {
    check(entries[i].name == plan.entries[i].name, "a name comes back");
    bytes out;
    check(read_zip_entry(archive.data(), archive.size(), entries[i], out,
                         LIMIT) == zip_result::ok &&
              out == plan.entries[i].data,
          "an entry comes back");
  }

  const size_t at = (damage_low | damage_high << 8) % archive.size();
  archive[at] ^= damage | 1;
  extract_all(archive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input_reader in{data, size};
  if (in.next() % 2 == 0) {
    round_trip(in);
  } else {
    extract_all(bytes(data + in.at, data + size));
  }
  return 0;
}
