// The floors the engine is measured against: the same bytes moved with plain
// 1 MiB block reads and writes straight on file descriptors, nothing parsed,
// nothing checked beyond the calls themselves. No fsync on either side.
#pragma once

#include <cstdint>
#include <string>

#include "bench_files.h"

// Reads the file once; returns its length.
uint64_t floor_read(const std::string& path);

// Reads the file once and writes the copy once.
void floor_copy(const std::string& from, const std::string& to);

// Writes added bytes once at the end of the file; with exhirom also the three
// header bytes, and the 32 KiB block read once and written once, as the
// 6 MiB layout moves them.
void floor_append(const std::string& path, uint64_t added, bool exhirom);

// Reads the patch once; with write, also writes each span of its data once
// at its offset.
void floor_patch_pass(const std::string& rom, const std::string& patch,
                      const patch_plan& plan, bool write);

// The bytes of the whole command: the dry pass, the measurement, the backup,
// the growth from rom_length to grown_length and the write pass.
void floor_whole_command(const std::string& rom, const std::string& patch,
                         const patch_plan& plan, uint64_t rom_length,
                         uint64_t grown_length);
