// A zip archive chosen as the patch, as a hack is downloaded: the entry the
// run takes (the one the player named, the archive's one patch, or the one
// that fits the ROM), the list the player chooses from, or why the archive
// is refused; and the texts that say which was taken. Over bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command/zip_choice.h"
#include "engine/byte_block.h"
#include "engine/limits.h"

enum class zip_patch_outcome {
  taken,    // patch holds the entry's bytes
  choose,   // the player chooses one of choices, then the run asks again
  refused,  // refusal says why (caption PROGRAM_NAME, error icon)
};

struct zip_patch_pick {
  zip_patch_outcome outcome = zip_patch_outcome::refused;
  byte_vector patch;
  std::string entry;  // taken: the entry's name in the archive
  // taken: how it was found; only_patch when the player named it.
  zip_pick why = zip_pick::only_patch;
  // taken: the patch line, "Patch: Hack v1.ips in Hack v1.zip", with why
  // when the archive held several ("(made from this ROM)").
  std::string status;
  // choose: the question, and the candidates' names in the archive's order.
  std::string question;
  std::vector<std::string> choices;
  std::string refusal;
};

// archive_path names the archive in the texts (its last part is shown).
// requested: the entry the player named (a full name in the archive, or a
// file name that only one entry has); empty to let the archive's entries
// and the ROM decide.
zip_patch_pick pick_zip_patch(const unsigned char* archive, size_t archive_size,
                              const std::string& archive_path,
                              const unsigned char* rom, size_t rom_size,
                              const std::string& requested = {},
                              uint64_t limit = PATCH_SIZE_LIMIT);

// Asks the player which of a zip archive's patches to take: the question's
// text and the names; returns the index taken, or -1 to stop the run.
using zip_entry_chooser =
    std::function<int(const std::string&, const std::vector<std::string>&)>;

enum class zip_step_outcome {
  taken,      // patch and status hold the entry taken
  refused,    // the archive can't give a patch: box says why
  cancelled,  // the player chose none
};

struct zip_run_step {
  zip_step_outcome outcome = zip_step_outcome::refused;
  byte_vector patch;
  std::string entry;
  std::string status;  // "Patch: Hack v1.ips in Hack v1.zip", ...
  std::string refusal;
};

// What a run does with a zip archive read as the patch: pick_zip_patch, and
// when the player must choose, choose asks (no chooser: the archive is
// refused with zip_unchosen_text), then the entry taken is read.
zip_run_step take_zip_patch(const unsigned char* archive, size_t archive_size,
                            const std::string& archive_path,
                            const unsigned char* rom, size_t rom_size,
                            const std::string& requested,
                            const zip_entry_chooser& choose,
                            uint64_t limit = PATCH_SIZE_LIMIT);

// The texts, for a front end that shows them apart.
// "Patch: Hack v1.ips in Hack v1.zip", then " (made from this ROM)", " (for
// a ROM with a copier header)" or " (for a ROM without a copier header)"
// when why says the ROM decided.
std::string zip_patch_status_text(const std::string& entry,
                                  const std::string& archive_path, zip_pick why,
                                  bool rom_headered);
// Why the ROM decided: "made from this ROM", "for a ROM with a copier
// header" or "for a ROM without a copier header"; empty when it did not.
std::string zip_pick_reason_text(zip_pick why, bool rom_headered);
// Why an archive or one of its entries is refused.
std::string zip_refusal_text(zip_result result);
std::string zip_no_patch_text();
// Several patches, and no way to ask which: the list, and how to go on.
std::string zip_unchosen_text(const std::string& archive_path,
                              const std::vector<std::string>& patches);
std::string zip_too_many_files_text();
// The player named an entry the archive does not have; patches: the
// archive's candidates.
std::string zip_no_such_entry_text(const std::string& archive_path,
                                   const std::string& requested,
                                   const std::vector<std::string>& patches);
// The question before the list of patches; pick: none_fits or several_fit.
std::string zip_choice_question_text(const std::string& archive_path,
                                     zip_pick pick);
