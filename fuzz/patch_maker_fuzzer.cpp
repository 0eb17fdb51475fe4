// Feeds the three patch makers pairs of files drawn from the input: an
// ORIGINAL, and a MODIFIED made of it by the input's edits (bytes changed,
// runs, blocks moved, repeated, inserted and cut, the length changed). Each
// made patch must give MODIFIED back through Dovrel's engine: the IPS one
// applied to ORIGINAL (extending with zeros, cut by its length), the BPS and
// UPS ones by the checked application to ORIGINAL (a copier header left out
// of the patch and kept in front of the result), the UPS one backwards too;
// files with a header on one side only are refused by the IPS maker and no
// other.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/bps_maker.h"
#include "engine/checked_patch.h"
#include "engine/ips_maker.h"
#include "engine/ips_patch.h"
#include "engine/patch_format.h"
#include "engine/rom_image.h"
#include "engine/ups_maker.h"
#include "fuzz/patch_fuzzing.h"
#include "tests/whole_patch_decoding.h"

namespace {

using bytes = std::vector<unsigned char>;

// Mostly short, so that each run is quick; now and then just around 0x8200,
// the first length with a copier header but 0x200.
size_t size_from(input_reader& in) {
  const unsigned choice = in.next(), low = in.next();
  return choice & 0x80 ? 0x8100 + low : (choice & 0x7F) << 4 | (low & 0x0F);
}

void draw_pair(input_reader& in, bytes& original, bytes& modified) {
  const size_t original_size = size_from(in);
  for (size_t i = 0; i < original_size; ++i)
    original.push_back(i < 64 && in.left() > 0 ? in.next() : filler_byte(i));
  modified = original;
  while (in.left() >= 4) {
    const unsigned op = in.next() % 6;
    const size_t at = size_from(in) % (modified.size() + 1);
    const size_t count = 1 + in.next() % 200;
    const bytes& from = in.next() & 1 ? original : modified;
    const size_t source = from.empty() ? 0 : (at * 7 + count) % from.size();
    const size_t take = std::min(count, from.size() - source);
    switch (op) {
      case 0:  // bytes changed, from the input
        for (size_t i = 0; i < count && at + i < modified.size(); ++i)
          modified[at + i] ^= in.next() | 1;
        break;
      case 1:  // a run of one value
        for (size_t i = 0; i < count && at + i < modified.size(); ++i)
          modified[at + i] = static_cast<unsigned char>(op + count);
        break;
      case 2: {  // a block copied in
        const bytes block(from.begin() + source, from.begin() + source + take);
        modified.insert(modified.begin() + at, block.begin(), block.end());
        break;
      }
      case 3:  // a stretch cut out
        modified.erase(
            modified.begin() + at,
            modified.begin() + std::min(modified.size(), at + count));
        break;
      case 4:  // the length changed
        modified.resize(size_from(in), 0);
        break;
      default:  // a block written over
        for (size_t i = 0; i < take && at + i < modified.size(); ++i)
          modified[at + i] = from[source + i];
    }
  }
}

bytes data_of(const bytes& file) {
  const size_t skip = has_copier_header(file.size()) ? COPIER_HEADER_SIZE : 0;
  return bytes(file.begin() + skip, file.end());
}

void check_ips(const bytes& original, const bytes& modified) {
  byte_vector patch;
  ips_make_report report;
  const ips_make_result made =
      make_ips_patch(original.data(), original.size(), modified.data(),
                     modified.size(), patch, report);
  const bool original_headered = has_copier_header(original.size());
  if (original_headered != has_copier_header(modified.size())) {
    check(made == (original_headered ? ips_make_result::original_has_header
                                     : ips_make_result::modified_has_header),
          "IPS: a header on one side is refused, naming it");
    return;
  }
  check(made == ips_make_result::ok, "IPS: made");
  ips_study study;
  check(study_ips_patch(patch.data(), patch.size(), study) == ips_result::ok,
        "IPS: whole");
  check(study.records == report.records, "IPS: records counted");
  bytes image = original;
  check(apply_ips_patch(patch.data(), patch.size(), image), "IPS: applied");
  check(image == modified, "IPS: gives MODIFIED");
}

// Dovrel's checked application to ORIGINAL: MODIFIED's data, behind
// ORIGINAL's header when it has one.
void check_applied(file_kind format, const byte_vector& patch,
                   const bytes& original, const bytes& modified,
                   const char* what) {
  byte_vector out;
  checked_patch_report report;
  const checked_patch_result result =
      apply_checked_patch(format, patch.data(), patch.size(), original.data(),
                          original.size(), out, report);
  bytes expected = data_of(modified);
  if (has_copier_header(original.size()))
    expected.insert(expected.begin(), original.begin(),
                    original.begin() + COPIER_HEADER_SIZE);
  check(result == checked_patch_result::applied && out == expected, what);
}

void check_bps(const bytes& original, const bytes& modified) {
  byte_vector patch;
  bps_make_report report;
  check(make_bps_patch(original.data(), original.size(), modified.data(),
                       modified.size(), nullptr, 0, patch,
                       report) == bps_make_result::ok,
        "BPS: made");
  check_applied(file_kind::bps_patch, patch, original, modified,
                "BPS: Dovrel makes MODIFIED of ORIGINAL");
  bps_header header;
  uint64_t actions = 0;
  check(
      read_bps_header(patch.data(), patch.size(), header) == bps_result::ok &&
          check_bps_actions(patch.data(), header, actions) == bps_result::ok &&
          actions == report.actions,
      "BPS: actions counted");
}

void check_ups(const bytes& original, const bytes& modified) {
  byte_vector patch;
  ups_make_report report;
  check(make_ups_patch(original.data(), original.size(), modified.data(),
                       modified.size(), patch, report) == ups_make_result::ok,
        "UPS: made");
  check_applied(file_kind::ups_patch, patch, original, modified,
                "UPS: Dovrel makes MODIFIED of ORIGINAL");
  const bytes input = data_of(original), output = data_of(modified);
  bytes out;
  check(
      apply_ups_patch(patch.data(), patch.size(), output.data(), output.size(),
                      ups_direction::backwards, out) == ups_result::ok &&
          out == input,
      "UPS: gives ORIGINAL's data back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input_reader in{data, size};
  bytes original, modified;
  draw_pair(in, original, modified);
  check_ips(original, modified);
  check_bps(original, modified);
  check_ups(original, modified);
  return 0;
}
