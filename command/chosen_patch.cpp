/*
 * Finds what to show for a chosen patch by planning the run in memory and keeping only the plan's
 * words. patch_line_of_files reads both files, takes the patch out of a zip archive if it is in
 * one, and gives the result to plan_patch. The line is filled as it goes, so each early return
 * hands back what is known by then, at least the file's name.
 */
#include "command/chosen_patch.h"

#include "command/dropped_files.h"
#include "command/zip_patch.h"
#include "engine/file_io.h"
#include "engine/limits.h"

namespace {

bool read_chosen(const std::string& path, file_bytes& out) {
  if (path.empty()) return false;
  const owned_file file = open_regular_file(path, file_access::read);
  return file &&
         read_whole_file(file, PATCH_SIZE_LIMIT, out) == whole_read::read;
}

const std::string PATCH_PREFIX = "Patch: ";

}  // namespace

chosen_patch_line patch_line_of_files(const std::string& rom_path,
                                      const std::string& patch_path,
                                      uint32_t clean_crc32) {
  chosen_patch_line line;
  line.name = file_name_of(patch_path);
  file_bytes patch_file, rom;
  if (!read_chosen(patch_path, patch_file)) return line;
  const bool rom_read = read_chosen(rom_path, rom);
  byte_span patch{patch_file.data(), patch_file.size()};
  // patch is only a view of bytes held elsewhere. entry is declared out here so that an archive's
  // patch outlives the block below and is still there for plan_patch.
  byte_vector entry;
  if (is_zip_archive(patch)) {
    // Without a readable ROM the pick gets a null pointer and size 0, and has to choose from the
    // archive alone.
    zip_patch_pick pick = pick_zip_patch(
        patch_file.data(), patch_file.size(), patch_path,
        rom_read ? rom.data() : nullptr, rom_read ? rom.size() : 0);
    // Several for the player to choose from, or refused: the run says so.
    if (pick.outcome != zip_patch_outcome::taken) return line;
    // The name is the status text without its prefix: "Patch: Hack v1.ips in Hack v1.zip" loses
    // its first 7 characters. The text must therefore begin with PATCH_PREFIX.
    line.name = zip_patch_status_text(pick.entry, patch_path,
                                      zip_pick::only_patch, false)
                    .substr(PATCH_PREFIX.size());
    line.zip_status = pick.status;
    entry = std::move(pick.patch);
    patch = span_of(entry);
  }
  if (!rom_read) return line;
  plan_input input;
  input.rom = {rom.data(), rom.size()};
  input.patch = patch;
  input.rom_name = rom_path;
  input.patch_name = patch_path;
  input.clean_crc32 = clean_crc32;
  const patch_plan plan = plan_patch(input);
  // Of a file that is no ROM, the run says only that.
  if (plan.rom.plausibility == rom_plausibility::plausible)
    line.status = plan.patch_status;
  return line;
}
