/*
 * Turns a zip archive held in memory into one patch's bytes, a question for the player, or a
 * refusal text. take_zip_patch drives a run: it calls pick_zip_patch, which lists the archive's
 * directory, settles on an entry by the requested name or by the ROM, and extracts it. When the
 * ROM can't decide, the name the player chooses goes through pick_zip_patch a second time as the
 * requested one. The text functions work from their arguments alone.
 */
#include "command/zip_patch.h"

#include <utility>

#include "command/dropped_files.h"
#include "engine/rom_image.h"

namespace {

// The leading spaces part it from the sentence it is appended to.
constexpr const char* NOTHING_CHANGED = "  Nothing was changed.";

// The entry the player named: by its whole name, else by the last part of
// it when only one entry has that. entries.size() when there is none.
size_t requested_entry(const std::vector<zip_entry>& entries,
                       const std::string& requested) {
  // Full names are tried over the whole archive first, so "a.ips" is found even when "old/a.ips"
  // stands before it; by last part alone the two would be ambiguous. Of two equal full names the
  // first is returned.
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].is_folder && entries[i].name == requested) return i;
  size_t found = entries.size();
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].is_folder && file_name_of(entries[i].name) == requested) {
      // A second match makes the name ambiguous, which counts as not found: "x.ips" with "a/x.ips"
      // and "b/x.ips" returns entries.size().
      if (found != entries.size()) return entries.size();
      found = i;
    }
  return found;
}

// Builds a fresh pick, so whatever the caller had already filled in is dropped and the other
// fields keep their defaults.
zip_patch_pick refused(const std::string& text) {
  zip_patch_pick pick;
  pick.outcome = zip_patch_outcome::refused;
  pick.refusal = text;
  return pick;
}

}  // namespace

std::string zip_choice_question_text(const std::string& archive_path,
                                     zip_pick pick) {
  std::string text = file_name_of(archive_path) +
                     " holds several patches.  Which one should be applied?";
  if (pick == zip_pick::none_fits)
    text += "\nNone of them shows that it was made for this ROM.";
  else if (pick == zip_pick::several_fit)
    text += "\nMore than one of them fits this ROM.";
  return text;
}

std::string zip_no_such_entry_text(const std::string& archive_path,
                                   const std::string& requested,
                                   const std::vector<std::string>& patches) {
  std::string text = file_name_of(archive_path) + " has no file named " +
                     requested + "... aborting.\n";
  if (patches.empty()) return text + "It holds no patch." + NOTHING_CHANGED;
  text += "Its patches: ";
  // The separator goes before each name but the first: two names read "a.ips, b.ips".
  for (size_t i = 0; i < patches.size(); ++i)
    text += (i == 0 ? "" : ", ") + patches[i];
  return text + "." + NOTHING_CHANGED;
}

std::string zip_unchosen_text(const std::string& archive_path,
                              const std::vector<std::string>& patches) {
  std::string text = file_name_of(archive_path) + " holds several patches: ";
  for (size_t i = 0; i < patches.size(); ++i)
    text += (i == 0 ? "" : ", ") + patches[i];
  return text + "... aborting.\nUnzip it first, then choose the one to apply." +
         NOTHING_CHANGED;
}

std::string zip_no_patch_text() {
  return std::string(
             "This zip archive holds no patch... aborting.\nThere is no .ips, "
             ".bps or .ups file inside.") +
         NOTHING_CHANGED;
}

std::string zip_too_many_files_text() {
  return "This zip archive holds too many files to be a hack's download... "
         "aborting.\nUnzip it first, then choose the .ips, .bps or .ups file "
         "inside.";
}

std::string zip_patch_status_text(const std::string& entry,
                                  const std::string& archive_path, zip_pick why,
                                  bool rom_headered) {
  const std::string text =
      "Patch: " + entry + " in " + file_name_of(archive_path);
  // An empty reason leaves out the parentheses too, as for a lone patch or one the player named.
  const std::string reason = zip_pick_reason_text(why, rom_headered);
  return reason.empty() ? text : text + " (" + reason + ")";
}

std::string zip_pick_reason_text(zip_pick why, bool rom_headered) {
  switch (why) {
    case zip_pick::made_from_rom: return "made from this ROM";
    case zip_pick::header_matches:
      return rom_headered ? "for a ROM with a copier header"
                          : "for a ROM without a copier header";
    // These are listed rather than left to a default, so that a compiler can warn when a new
    // zip_pick has no case here.
    case zip_pick::only_patch:
    case zip_pick::none_fits:
    case zip_pick::several_fit:
    case zip_pick::no_patch:
    case zip_pick::unreadable: break;
  }
  return {};
}

std::string zip_refusal_text(zip_result result) {
  switch (result) {
    case zip_result::ok: break;
    case zip_result::damaged:
      return std::string(
                 "This zip archive is damaged... aborting.\nIt may be cut "
                 "short: download it again.") +
             NOTHING_CHANGED;
    case zip_result::encrypted:
      return "This zip archive is protected by a password... aborting.\nUnzip "
             "it with its password first, then choose the .ips, .bps or .ups "
             "file inside.";
    case zip_result::unsupported_method:
      return "This zip archive is packed in a way Dovrel cannot read... "
             "aborting.\nUnzip it first, then choose the .ips, .bps or .ups "
             "file inside.";
    case zip_result::too_large:
      return std::string(
                 "This zip archive holds a file larger than 64 megabytes... "
                 "aborting.\nIt is not a patch for this game.") +
             NOTHING_CHANGED;
    case zip_result::no_memory:
      return std::string(
                 "There is not enough memory to read this zip archive... "
                 "aborting.\nClose some programs, then try again.") +
             NOTHING_CHANGED;
  }
  return {};
}

zip_patch_pick pick_zip_patch(const unsigned char* archive, size_t archive_size,
                              const std::string& archive_path,
                              const unsigned char* rom, size_t rom_size,
                              const std::string& requested, uint64_t limit) {
  std::vector<zip_entry> entries;
  const zip_result listed = read_zip_directory(archive, archive_size, entries);
  // too_large has two meanings: from the directory it stands for too many files, from an entry for
  // too many bytes. It is caught here because zip_refusal_text words only the second.
  if (listed == zip_result::too_large)
    return refused(zip_too_many_files_text());
  if (listed != zip_result::ok) return refused(zip_refusal_text(listed));

  zip_choice choice;
  // A requested name skips both the candidates and the ROM's judgement, so it may be an entry that
  // does not look like a patch; only folders are left out.
  if (!requested.empty()) {
    choice.entry = requested_entry(entries, requested);
    if (choice.entry == entries.size()) {
      std::vector<std::string> names;
      for (size_t index : zip_patch_candidates(entries))
        names.push_back(entries[index].name);
      return refused(zip_no_such_entry_text(archive_path, requested, names));
    }
    // only_patch is the pick without a reason text, so the status line will not claim that the ROM
    // decided.
    choice.pick = zip_pick::only_patch;
  } else {
    choice =
        choose_zip_patch(archive, archive_size, entries, rom, rom_size, limit);
  }

  zip_patch_pick pick;
  switch (choice.pick) {
    case zip_pick::no_patch: return refused(zip_no_patch_text());
    case zip_pick::unreadable: return refused(zip_refusal_text(choice.failure));
    case zip_pick::none_fits:
    case zip_pick::several_fit:
      pick.outcome = zip_patch_outcome::choose;
      pick.question = zip_choice_question_text(archive_path, choice.pick);
      // Full names are handed out, since take_zip_patch sends the chosen one back as requested and
      // the exact comparison must find it.
      for (size_t index : choice.candidates)
        pick.choices.push_back(entries[index].name);
      return pick;
    case zip_pick::only_patch:
    case zip_pick::made_from_rom:
    case zip_pick::header_matches: break;
  }
  // Only the three picks that settle on one entry get here, so choice.entry is an index into
  // entries. The bytes are read now even if choose_zip_patch extracted them to judge them, as
  // zip_choice carries an index and no bytes.
  const zip_entry& entry = entries[choice.entry];
  const zip_result read =
      read_zip_entry(archive, archive_size, entry, pick.patch, limit);
  if (read != zip_result::ok) return refused(zip_refusal_text(read));
  pick.outcome = zip_patch_outcome::taken;
  pick.entry = entry.name;
  pick.why = choice.pick;
  // The header's presence is told from the ROM's size alone; it matters to the text only for
  // header_matches.
  pick.status = zip_patch_status_text(entry.name, archive_path, choice.pick,
                                      has_copier_header(rom_size));
  return pick;
}

zip_run_step take_zip_patch(const unsigned char* archive, size_t archive_size,
                            const std::string& archive_path,
                            const unsigned char* rom, size_t rom_size,
                            const std::string& requested,
                            const zip_entry_chooser& choose, uint64_t limit) {
  zip_patch_pick pick = pick_zip_patch(archive, archive_size, archive_path, rom,
                                       rom_size, requested, limit);
  zip_run_step step;
  if (pick.outcome == zip_patch_outcome::choose) {
    // An empty std::function means nobody can be asked. step.outcome is refused from the start, so
    // only the text has to be set.
    if (!choose) {
      step.refusal = zip_unchosen_text(archive_path, pick.choices);
      return step;
    }
    const int chosen = choose(pick.question, pick.choices);
    // Any index outside the list cancels the run: with two choices, -1 and 2 both do.
    if (chosen < 0 || static_cast<size_t>(chosen) >= pick.choices.size()) {
      step.outcome = zip_step_outcome::cancelled;
      return step;
    }
    // The name is passed by reference out of the pick being replaced; that holds because the call
    // returns before the assignment touches pick. With a requested name the result is taken or
    // refused, not choose, so one question is enough.
    pick = pick_zip_patch(archive, archive_size, archive_path, rom, rom_size,
                          pick.choices[static_cast<size_t>(chosen)], limit);
  }
  // Covers a refusal from either call: the chosen entry can still turn out damaged or too large
  // when it is read.
  if (pick.outcome != zip_patch_outcome::taken) {
    step.refusal = pick.refusal;
    return step;
  }
  step.outcome = zip_step_outcome::taken;
  // pick is not used after this, so the patch's bytes are moved instead of copied.
  step.patch = std::move(pick.patch);
  step.entry = std::move(pick.entry);
  step.status = std::move(pick.status);
  return step;
}
