// Feeds the BPS decoder two kinds of input, chosen by the first byte:
//   - a source and a target drawn from the input, patched by the tests'
//     encoder: decoding the patch must give the target back, and applying
//     it to the source as a ROM (with and without a copier header) must too;
//     then one byte of the patch is changed and its checksum made right
//     again, and the decoder must refuse or decode it without a fault;
//   - the rest of the input as a patch, its checksum made right (or left as
//     it is), decoded over a source of the size it asks for.
// Any difference aborts, which libFuzzer reports as a finding.
#include <cstdint>
#include <vector>

#include "engine/bps_patch.h"
#include "engine/checked_patch.h"
#include "engine/crc32.h"
#include "engine/patch_format.h"
#include "fuzz/patch_fuzzing.h"
#include "tests/patch_encoders.h"
#include "tests/whole_patch_decoding.h"

namespace {

// Sources and targets past this are no faster to find faults in.
constexpr uint64_t LARGEST_DECODED = 1u << 16;

// A source from the input (padded to a length a copier header could stand in
// front of, when asked), and a target made of pieces of it, of the target
// so far (repeating), and of new bytes, so that every kind of action has
// something to find.
void draw_pair(input_reader& in, bool rom_length, bytes& source,
               bytes& target) {
  const size_t source_size = in.next() | (in.next() & 0x0F) << 8;
  for (size_t i = 0; i < source_size && in.left() > 0; ++i)
    source.push_back(in.next());
  if (rom_length)
    for (size_t i = source.size(); i == 0 || i % 0x8000 != 0; ++i)
      source.push_back(filler_byte(i));
  while (in.left() >= 3) {
    const unsigned char how = in.next();
    const size_t length = 1 + in.next();
    const size_t from = in.next() | (how & 0xF0) << 4;
    switch (how & 3) {
      case 0:
        for (size_t i = 0; i < length && in.left() > 0; ++i)
          target.push_back(in.next());
        break;
      case 1:
        if (source.empty()) break;
        for (size_t i = 0; i < length; ++i)
          target.push_back(source[(from + i) % source.size()]);
        break;
      case 2: {
        if (target.empty()) break;
        const size_t start = from % target.size();
        for (size_t i = 0; i < length; ++i) {
          const unsigned char repeated = target[start + i];
          target.push_back(repeated);
        }
        break;
      }
      case 3:
        for (size_t i = 0; i < length; ++i) target.push_back(how ^ i);
        break;
    }
  }
}

void round_trip(input_reader& in) {
  bytes source, target;
  const unsigned char damage_at_low = in.next(), damage_at_high = in.next();
  const unsigned char damage = in.next();
  draw_pair(in, (damage & 0x0E) == 0x0E, source, target);
  bytes patch = bps_patch_between(source, target, damage & 1 ? "<m/>" : "");

  bytes out;
  check(apply_bps_patch(patch.data(), patch.size(), source.data(),
                        source.size(), out) == bps_result::ok,
        "the encoder's patch decodes");
  check(out == target, "the encoder's patch gives the target");

  checked_patch_report report;
  bytes checked;
  checked_patch_result result =
      apply_checked_patch(file_kind::bps_patch, patch.data(), patch.size(),
                          source.data(), source.size(), checked, report);
  check(result == checked_patch_result::applied && checked == target,
        "the source as a ROM gives the target");

  // A copier header in front when the source has the length for one.
  if (source.size() % 0x8000 == 0 && !source.empty()) {
    bytes rom(0x200, 0x11);
    rom.insert(rom.end(), source.begin(), source.end());
    bytes expected(0x200, 0x11);
    expected.insert(expected.end(), target.begin(), target.end());
    check(apply_checked_patch(file_kind::bps_patch, patch.data(), patch.size(),
                              rom.data(), rom.size(), checked,
                              report) == checked_patch_result::applied &&
              checked == expected && report.header_kept,
          "the header stays in front of the target");
  }

  // One byte changed, the checksum made right: refused, or decoded whole.
  const size_t at = (damage_at_low | damage_at_high << 8) % patch.size();
  patch[at] ^= damage | 1;
  fix_patch_crc32(patch);
  bps_header header;
  if (read_bps_header(patch.data(), patch.size(), header) != bps_result::ok)
    return;
  uint64_t actions;
  const auto checked_result = check_bps_actions(patch.data(), header, actions);
  if (header.source_size != source.size() ||
      header.target_size > LARGEST_DECODED)
    return;
  const bps_result decoded = apply_bps_patch(patch.data(), patch.size(),
                                             source.data(), source.size(), out);
  check(decoded == checked_result, "the check and the decoding agree");
  if (decoded == bps_result::ok)
    check(out.size() == header.target_size, "a decoded target is whole");
}

void raw_patch(input_reader& in, bool fix_checksum) {
  bytes patch(in.data + in.at, in.data + in.size);
  if (fix_checksum) fix_patch_crc32(patch);
  bps_header header;
  if (read_bps_header(patch.data(), patch.size(), header) != bps_result::ok)
    return;
  uint64_t actions;
  const auto checked_result = check_bps_actions(patch.data(), header, actions);
  if (header.source_size > LARGEST_DECODED ||
      header.target_size > LARGEST_DECODED)
    return;
  bytes source(static_cast<size_t>(header.source_size));
  for (size_t i = 0; i < source.size(); ++i) source[i] = filler_byte(i);
  bytes out;
  const bps_result result = apply_bps_patch(patch.data(), patch.size(),
                                            source.data(), source.size(), out);
  const bool crc_right =
      bps_patch_crc_matches(patch.data(), patch.size(), header);
  check(result == (crc_right ? checked_result : bps_result::damaged),
        "the check and the decoding agree");
  if (result == bps_result::ok)
    check(out.size() == header.target_size, "a decoded target is whole");

  checked_patch_report report;
  bytes checked;
  if (apply_checked_patch(file_kind::bps_patch, patch.data(), patch.size(),
                          source.data(), source.size(), checked,
                          report) == checked_patch_result::applied)
    check(checked == out &&
              crc32(checked.data(), checked.size()) == header.target_crc32,
          "a checked target is the decoded one and has its CRC32");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input_reader in{data, size};
  switch (in.next() % 4) {
    case 0:
    case 1: round_trip(in); break;
    case 2: raw_patch(in, true); break;
    case 3: raw_patch(in, false); break;
  }
  return 0;
}
