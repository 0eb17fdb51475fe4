// Which patch of a zip archive a run takes, as a hack is downloaded: the
// entries named as patches by the drop rule are the candidates; of several,
// the one that fits the ROM is taken, else the player chooses. Over bytes
// in memory, nothing read from a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/limits.h"
#include "engine/zip_archive.h"

// The entries named as patches (".ips", ".bps", ".ups"), in the archive's
// order: not folders, nor the resource forks a Mac's archiver adds beside
// each file ("__MACOSX/", names starting "._").
std::vector<size_t> zip_patch_candidates(const std::vector<zip_entry>& entries);

enum class zip_pick {
  only_patch,      // the archive's one patch, taken
  made_from_rom,   // of several, the one BPS or UPS made from this ROM (as
                   // it is, or its data after its copier header), taken
  header_matches,  // of several, the one IPS that points to the ROM's copier
                   // header or its absence, taken
  none_fits,       // of several, none: the player chooses
  several_fit,     // of several, more than one: the player chooses
  no_patch,        // no entry is a patch
  unreadable,      // a candidate could not be extracted
};

struct zip_choice {
  zip_pick pick = zip_pick::no_patch;
  // The entry taken (its index in the directory), or the unreadable one.
  size_t entry = 0;
  // The candidates the player chooses from, as zip_patch_candidates.
  std::vector<size_t> candidates;
  zip_result failure = zip_result::ok;  // unreadable: why
};

// Judges the candidates of the archive's directory against the ROM's bytes.
// Each candidate is extracted in turn (at most limit bytes, one at a time)
// and dropped once judged; a lone one is not extracted at all.
zip_choice choose_zip_patch(const unsigned char* archive, size_t archive_size,
                            const std::vector<zip_entry>& entries,
                            const unsigned char* rom, size_t rom_size,
                            uint64_t limit = PATCH_SIZE_LIMIT);
