/*
 * Picks the patch in a zip archive that goes with the ROM. Entries are first narrowed by name, and
 * a lone candidate is taken without being unpacked. With more, each is unpacked in turn and held
 * against the ROM: BPS and UPS by the source size and CRC32 in their headers, IPS by the copier
 * header its study points to. Only a single fit becomes the pick.
 */
#include "command/zip_choice.h"

#include "command/dropped_files.h"
#include "engine/bps_patch.h"
#include "engine/crc32.h"
#include "engine/header_evidence.h"
#include "engine/ips_patch.h"
#include "engine/patch_format.h"
#include "engine/rom_image.h"
#include "engine/ups_patch.h"

namespace {

bool is_resource_fork(const std::string& name) {
  // Searching backwards from position 0 can match only at the very start, so both calls are prefix
  // tests.
  return name.rfind("__MACOSX/", 0) == 0 ||
         file_name_of(name).rfind("._", 0) == 0;
}

// The two files a BPS or UPS patch may have been made from: the whole ROM,
// or its data after a copier header. Their CRC32s are taken once.
struct rom_sources {
  const unsigned char* data;
  size_t size;
  bool headered;
  bool crcs_taken = false;
  uint32_t whole_crc32 = 0, data_crc32 = 0;

  bool made_from(uint64_t source_size, uint32_t source_crc32) {
    // The size is checked first, so a patch of the wrong size costs no pass over the ROM.
    if (source_size != size &&
        !(headered && source_size == size - COPIER_HEADER_SIZE))
      return false;
    if (!crcs_taken) {
      const size_t skip = headered ? COPIER_HEADER_SIZE : 0;
      data_crc32 = crc32(data + skip, size - skip);
      // Combining the header's CRC32 with the data's gives the whole file's without reading the
      // data twice.
      whole_crc32 =
          headered ? crc32_combine(crc32(data, skip), data_crc32, size - skip)
                   : data_crc32;
      crcs_taken = true;
    }
    return source_size == size ? source_crc32 == whole_crc32
                               : source_crc32 == data_crc32;
  }
};

// Whether the patch fits the ROM, and how.
zip_pick fit_of(const byte_vector& patch, rom_sources& rom) {
  switch (sniff_file_kind(patch.data(), patch.size())) {
    case file_kind::bps_patch: {
      bps_header header;
      if (read_bps_header(patch.data(), patch.size(), header) ==
              bps_result::ok &&
          rom.made_from(header.source_size, header.source_crc32))
        return zip_pick::made_from_rom;
      return zip_pick::none_fits;
    }
    case file_kind::ups_patch: {
      ups_header header;
      if (read_ups_header(patch.data(), patch.size(), header) ==
              ups_result::ok &&
          rom.made_from(header.input_size, header.input_crc32))
        return zip_pick::made_from_rom;
      return zip_pick::none_fits;
    }
    case file_kind::ips_patch: {
      ips_study study;
      if (study_ips_patch(patch.data(), patch.size(), study) != ips_result::ok)
        return zip_pick::none_fits;
      // An IPS patch records no source size or checksum, so agreement about the header is the most
      // it can show, and it gets a pick of its own.
      const header_evidence points_to = evidence_of(study);
      const header_evidence rom_has = rom.headered
                                          ? header_evidence::headered
                                          : header_evidence::unheadered;
      return points_to == rom_has ? zip_pick::header_matches
                                  : zip_pick::none_fits;
    }
    default: return zip_pick::none_fits;
  }
}

}  // namespace

std::vector<size_t> zip_patch_candidates(
    const std::vector<zip_entry>& entries) {
  std::vector<size_t> candidates;
  // What is kept is the index into entries, not a copy, so it holds only for this same list.
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].is_folder && is_patch_name(entries[i].name) &&
        !is_resource_fork(entries[i].name))
      candidates.push_back(i);
  return candidates;
}

zip_choice choose_zip_patch(const unsigned char* archive, size_t archive_size,
                            const std::vector<zip_entry>& entries,
                            const unsigned char* rom, size_t rom_size,
                            uint64_t limit) {
  zip_choice choice;
  choice.candidates = zip_patch_candidates(entries);
  if (choice.candidates.empty()) return choice;
  if (choice.candidates.size() == 1) {
    choice.pick = zip_pick::only_patch;
    choice.entry = choice.candidates[0];
    return choice;
  }
  // Shared by all the candidates, so the ROM's CRC32s are taken at most once.
  rom_sources sources{rom, rom_size, has_copier_header(rom_size)};
  size_t fitting = 0;
  for (size_t index : choice.candidates) {
    byte_vector patch;
    const zip_result read =
        read_zip_entry(archive, archive_size, entries[index], patch, limit);
    // One unreadable candidate ends the search and replaces an earlier fit, because a single fit
    // can't be established with a patch left unread.
    if (read != zip_result::ok) {
      choice.pick = zip_pick::unreadable;
      choice.entry = index;
      choice.failure = read;
      return choice;
    }
    const zip_pick fit = fit_of(patch, sources);
    if (fit == zip_pick::none_fits) continue;
    if (++fitting == 1) {
      choice.pick = fit;
      choice.entry = index;
    }
  }
  // With fits at entries 2 and 5, the loop leaves entry at 2 and fitting at 2; this turns the pick
  // into several_fit and clears entry, which then names no choice.
  if (fitting != 1) {
    choice.pick = fitting == 0 ? zip_pick::none_fits : zip_pick::several_fit;
    choice.entry = 0;
  }
  return choice;
}
