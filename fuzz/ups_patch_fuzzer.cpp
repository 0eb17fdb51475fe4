// Feeds the UPS decoder two kinds of input, chosen by the first byte:
//   - an input and an output drawn from the input, patched by the tests'
//     encoder: the patch must turn the input into the output and the output
//     back into the input, and applied to either as a ROM it must patch the
//     input and say the output already has it; then one byte of the patch is
//     changed and its checksum made right again, and the decoder must refuse
//     or decode it without a fault;
//   - the rest of the input as a patch, its checksum made right (or left as
//     it is), decoded both ways over files of the sizes it gives.
#include <cstdint>
#include <vector>

#include "engine/checked_patch.h"
#include "engine/crc32.h"
#include "engine/patch_format.h"
#include "engine/ups_patch.h"
#include "fuzz/patch_fuzzing.h"
#include "tests/patch_encoders.h"
#include "tests/whole_patch_decoding.h"

namespace {

// Files past this are no faster to find faults in.
constexpr uint64_t LARGEST_DECODED = 1u << 16;

// An input from the input, and an output that is it changed here and there,
// cut or grown.
void draw_pair(input_reader& in, bytes& input, bytes& output) {
  const size_t input_size = in.next() | (in.next() & 0x0F) << 8;
  const size_t output_size = in.next() | (in.next() & 0x0F) << 8;
  for (size_t i = 0; i < input_size; ++i)
    input.push_back(in.left() > 0 ? in.next() : filler_byte(i));
  output = input;
  output.resize(output_size, 0);
  // Then changes: a skip and a run of bytes to XOR in.
  for (size_t at = 0; in.left() >= 2 && !output.empty();) {
    at += in.next();
    for (size_t run = in.next() % 16; run > 0; --run, ++at)
      output[at % output.size()] ^= in.next() | 1;
  }
}

bool decodes_to(const bytes& patch, const bytes& file, ups_direction direction,
                const bytes& expected) {
  bytes out;
  return apply_ups_patch(patch.data(), patch.size(), file.data(), file.size(),
                         direction, out) == ups_result::ok &&
         out == expected;
}

void round_trip(input_reader& in) {
  const unsigned char damage_at_low = in.next(), damage_at_high = in.next();
  const unsigned char damage = in.next();
  bytes input, output;
  draw_pair(in, input, output);
  bytes patch = ups_patch_between(input, output);

  check(decodes_to(patch, input, ups_direction::forwards, output),
        "the encoder's patch makes the output from the input");
  check(decodes_to(patch, output, ups_direction::backwards, input),
        "the encoder's patch makes the input from the output");

  checked_patch_report report;
  bytes checked;
  check(apply_checked_patch(file_kind::ups_patch, patch.data(), patch.size(),
                            input.data(), input.size(), checked,
                            report) == checked_patch_result::applied &&
            checked == output,
        "the input as a ROM gives the output");
  // (Unless the output has a copier header's length: its data after the
  // header may then be the input.)
  if (input != output && output.size() % 0x8000 != 0x200)
    check(apply_checked_patch(file_kind::ups_patch, patch.data(), patch.size(),
                              output.data(), output.size(), checked,
                              report) == checked_patch_result::already_applied,
          "the output as a ROM already has the patch");

  // One byte changed, the checksum made right: refused, or decoded whole.
  const size_t at = (damage_at_low | damage_at_high << 8) % patch.size();
  patch[at] ^= damage | 1;
  fix_patch_crc32(patch);
  ups_header header;
  if (read_ups_header(patch.data(), patch.size(), header) != ups_result::ok ||
      header.input_size != input.size() || header.output_size > LARGEST_DECODED)
    return;
  uint64_t hunks;
  const ups_result checked_result =
      check_ups_hunks(patch.data(), header, hunks);
  bytes out;
  const ups_result result =
      apply_ups_patch(patch.data(), patch.size(), input.data(), input.size(),
                      ups_direction::forwards, out);
  check(result == checked_result, "the check and the decoding agree");
  if (result == ups_result::ok)
    check(out.size() == header.output_size, "a decoded output is whole");
}

void raw_patch(input_reader& in, bool fix_checksum) {
  bytes patch(in.data + in.at, in.data + in.size);
  if (fix_checksum) fix_patch_crc32(patch);
  ups_header header;
  if (read_ups_header(patch.data(), patch.size(), header) != ups_result::ok ||
      header.input_size > LARGEST_DECODED ||
      header.output_size > LARGEST_DECODED)
    return;
  uint64_t hunks;
  const bool whole =
      check_ups_hunks(patch.data(), header, hunks) == ups_result::ok &&
      ups_patch_crc_matches(patch.data(), patch.size(), header);
  bytes input(static_cast<size_t>(header.input_size));
  for (size_t i = 0; i < input.size(); ++i) input[i] = filler_byte(i);
  bytes output, back;
  const ups_result forwards =
      apply_ups_patch(patch.data(), patch.size(), input.data(), input.size(),
                      ups_direction::forwards, output);
  check(forwards == (whole ? ups_result::ok : ups_result::damaged),
        "the check and the decoding agree");
  if (forwards != ups_result::ok) return;
  check(output.size() == header.output_size, "a decoded output is whole");
  // Back again: the input's bytes, as far as the output carried them.
  check(
      apply_ups_patch(patch.data(), patch.size(), output.data(), output.size(),
                      ups_direction::backwards, back) == ups_result::ok &&
          back.size() == input.size(),
      "the output decodes back");
  for (size_t i = 0; i < back.size() && i < output.size(); ++i)
    check(back[i] == input[i], "the way back gives the input's bytes");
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
