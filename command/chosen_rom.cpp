/*
 * Answers two questions about a file chosen as the ROM, each with its own read: whether it can be
 * a ROM, from its length and first bytes, and what its status line says, from the whole content.
 * The judging itself is left to rom_plausibility_of and examine_rom.
 */
#include "command/chosen_rom.h"

#include <vector>

#include "engine/file_io.h"
#include "engine/limits.h"

rom_plausibility rom_plausibility_of_file(const std::string& path) {
  const owned_file file = open_regular_file(path, file_access::read);
  if (!file) return rom_plausibility::plausible;
  const int64_t length = file_length(file);
  std::vector<unsigned char> head(ROM_HEAD_NEEDED);
  const int64_t got = read_at(file, 0, head.data(), head.size());
  if (length < 0 || got < 0) return rom_plausibility::plausible;
  // A file shorter than ROM_HEAD_NEEDED gives fewer bytes than asked for, so the span is as long
  // as got and not as head.
  return rom_plausibility_of(static_cast<uint64_t>(length),
                             {head.data(), static_cast<size_t>(got)});
}

std::string rom_line_of_file(const std::string& path, uint32_t clean_crc32) {
  const owned_file file = open_regular_file(path, file_access::read);
  file_bytes rom;
  if (!file || read_whole_file(file, PATCH_SIZE_LIMIT, rom) != whole_read::read)
    return {};
  return examine_rom({rom.data(), rom.size()}, clean_crc32).status;
}
