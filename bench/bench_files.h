// Benchmark fixtures: ROM images and IPS patches made on the spot in a
// scratch folder, so no game image is ever needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One stretch of ROM bytes a patch writes. Records that touch end to end are
// merged into one span.
struct patch_span {
  uint32_t offset;
  uint32_t length;
};

// What a generated patch does to the ROM, worked out without parsing it.
struct patch_plan {
  uint64_t patch_bytes = 0;  // the patch file's length
  uint64_t data_bytes = 0;   // the bytes its records put into the ROM
  uint32_t records = 0;
  int32_t largest_offset = 0;
  std::vector<patch_span> spans;  // in file order
};

// The shape of a patch: about data_bytes of small records (1 to 200 bytes,
// every 50th a run record) spread in rising order over [first, end).
struct patch_shape {
  uint64_t data_bytes;
  uint32_t first;
  uint32_t end;
  uint32_t seed;
};

// The plan of the patch write_patch makes for the same shape.
patch_plan plan_patch(const patch_shape& shape);

// Writes the patch of that shape to path and returns its plan.
patch_plan write_patch(const std::string& path, const patch_shape& shape);

// Writes a ROM image of length bytes of varied content.
void write_rom_image(const std::string& path, uint64_t length);

// A new empty folder under TMPDIR (or /tmp), and its removal with all files.
std::string make_scratch_folder();
void remove_scratch_folder(const std::string& folder);
