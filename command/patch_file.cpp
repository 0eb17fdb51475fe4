/*
 * Checks where a new patch may go, reads the files it is made from, and writes it out, handing
 * failures back as text for the caller to show. The calls belong in that order:
 * patch_path_refusal, read_for_making, save_patch_file. The patch is filled in under another name
 * and then moved, so a failed write leaves the path as it was.
 */
#include "command/patch_file.h"

#include <sys/stat.h>

#include "engine/file_io.h"
#include "engine/limits.h"
#include "engine/rom_file.h"

namespace {

// A new patch gets the mode a new file gets here (0666 less the umask); a
// replaced one keeps its own.
file_permissions permissions_for(const std::string& path, bool replacing) {
  if (replacing) {
    // An old mode that can't be learned does not fail the save: the file then gets a fresh one's
    // mode.
    const file_permissions kept = permissions_of_path(path);
    if (kept.known) return kept;
  }
  // The mask can only be read by setting it, and it belongs to the whole process, so it is put
  // back at once.
  const mode_t mask = umask(0);
  umask(mask);
  file_permissions fresh;
  // With a mask of 022 this gives 0644.
  fresh.mode = 0666 & ~static_cast<unsigned>(mask);
  return fresh;
}

// Why a file to make a patch from could not be read.
std::string read_failure(file_read_result result, int system_error) {
  switch (result) {
    case file_read_result::missing: return "there is no such file";
    case file_read_result::not_regular: return "it is no regular file";
    case file_read_result::too_large:
      return "it is larger than " + std::to_string(PATCH_SIZE_LIMIT >> 20) +
             " megabytes, more than any ROM";
    case file_read_result::no_memory: return "not enough memory";
    case file_read_result::read:
    case file_read_result::read_only:
    case file_read_result::not_allowed:
    case file_read_result::open_failed:
    case file_read_result::read_failed: break;
  }
  return system_error_text(system_error);
}

}  // namespace

std::string save_patch_file(const std::string& path, const std::string& shown,
                            bool replace, const byte_vector& patch,
                            std::string& unconfirmed) {
  const bool force = replace;
  const std::string base = path + NEW_FILE_SUFFIX;
  remove_leftovers(path);
  owned_file file;
  std::string name;
  int system_error = 0;
  // The name really used comes back in name and may differ from base, so the move and the removals
  // below must use name.
  switch (create_new_file_beside(base, permissions_for(path, force), file, name,
                                 system_error)) {
    case new_file_result::created: break;
    case new_file_result::names_taken:
      return "can't write " + shown + ": every name for its new file (" +
             shown + NEW_FILE_SUFFIX + ", .1 to .99) is taken";
    case new_file_result::create_failed:
      return "can't write " + shown + ": " + system_error_text(system_error);
  }
  if (!write_new_file(file, patch.data(), patch.size(), system_error)) {
    remove_file(name);
    return "can't write " + shown + ": " + system_error_text(system_error);
  }
  const move_outcome moved =
      force ? move_over(name, path) : move_to_free_name(name, path);
  if (moved == move_outcome::not_moved) {
    // Taken before remove_file, whose own system calls could replace the last error.
    const int move_error = last_system_error();
    remove_file(name);
    if (!force && name_is_taken(path))
      return shown + " already exists: give --force to replace it";
    return "can't write " + shown + ": " + system_error_text(move_error);
  }
  // The patch is in place, so this is still a success: only unconfirmed tells of the doubt.
  if (moved == move_outcome::moved_unsynced)
    unconfirmed = system_error_text(last_system_error());
  return "";
}

std::string patch_path_refusal(const std::string& path,
                               const std::string& shown, bool replace,
                               const std::string& original,
                               const std::string& modified) {
  if (!replace && name_is_taken(path))
    return shown + " already exists: give --force to replace it";
  // With replace on, this is what keeps the patch off its own inputs.
  for (const std::string* input : {&original, &modified})
    if (same_file(path, *input))
      return shown + " is " + (input == &original ? "ORIGINAL" : "MODIFIED") +
             " itself: name another file for the patch";
  return "";
}

bool read_for_making(const std::string& path, byte_vector& out,
                     std::string& reason) {
  int system_error = 0;
  const file_read_result read = read_patch_file(path, out, system_error);
  if (read == file_read_result::read) return true;
  reason = read_failure(read, system_error);
  return false;
}
