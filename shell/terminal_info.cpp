// dovrel --info: what the plan makes of a ROM and a patch, each read once
// and changed in nothing: the same judgement a run makes, printed.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "command/apply.h"
#include "command/plan.h"
#include "command/zip_patch.h"
#include "shell/terminal_front_end.h"

namespace {

// One "  label  value" line, the values in one column.
void print_facts(const char* heading, const std::string& path,
                 const std::vector<plan_fact>& facts) {
  std::printf("%s %s\n", heading, escaped_name(path).c_str());
  for (const plan_fact& fact : facts)
    std::printf("  %-15s %s\n", fact.label.c_str(), fact.value.c_str());
}

// Reads a file for reading only; says why on standard error when it can't.
bool read_or_say(const char* what, const std::string& path, bool as_rom,
                 byte_vector& out) {
  std::string reason;
  if (read_file_for_info(path, as_rom, out, reason)) return true;
  std::fprintf(stderr, "dovrel: %s %s can't be read: %s.\n", what,
               escaped_name(path).c_str(), reason.c_str());
  return false;
}

// The box's first line, without its "... aborting.".
std::string headline_of(const std::string& box) {
  std::string line = box.substr(0, box.find('\n'));
  const std::string aborting = "... aborting.";
  if (line.size() > aborting.size() &&
      line.compare(line.size() - aborting.size(), aborting.size(), aborting) ==
          0)
    line.resize(line.size() - aborting.size());
  return line;
}

// What a zip archive holds and which entry a run would take (the one named
// by --entry, its one patch, or the one that fits the ROM), and why; the
// entry, when one is taken, replaces the archive's bytes in patch. False
// when none is.
bool zip_facts(const std::string& path, const std::string& entry,
               const byte_vector& rom, byte_vector& patch,
               std::vector<plan_fact>& facts) {
  std::vector<zip_entry> entries;
  if (read_zip_directory(patch.data(), patch.size(), entries) ==
      zip_result::ok) {
    std::string names;
    for (const zip_entry& e : entries)
      names += (names.empty() ? "" : ", ") + escaped_name(e.name);
    facts.push_back(
        {"archive", "zip: " + (names.empty() ? "no files" : names)});
  }
  zip_patch_pick pick = pick_zip_patch(patch.data(), patch.size(), path,
                                       rom.data(), rom.size(), entry);
  switch (pick.outcome) {
    case zip_patch_outcome::taken: {
      const std::string reason = zip_pick_reason_text(
          pick.why, length_shows_copier_header(rom.size()));
      facts.push_back(
          {"taken", escaped_name(pick.entry) +
                        (reason.empty() ? "" : " (" + reason + ")")});
      patch = std::move(pick.patch);
      return true;
    }
    case zip_patch_outcome::choose:
      facts.push_back({"taken", "none: --entry NAME chooses one"});
      return false;
    case zip_patch_outcome::refused:
      facts.push_back(
          {"taken",
           "none: " + printable_text(headline_of(pick.refusal), {path})});
      return false;
  }
  return false;
}

}  // namespace

int print_file_info(const std::string& rom_path, const std::string& patch_path,
                    const std::string& entry) {
  byte_vector rom, patch;
  const bool rom_read = read_or_say("ROM", rom_path, true, rom);
  const bool patch_read =
      patch_path.empty() || read_or_say("patch", patch_path, false, patch);
  std::vector<plan_fact> archive_facts;
  bool judged = true;
  if (rom_read && patch_read && is_zip_archive(span_of(patch)))
    judged = zip_facts(patch_path, entry, rom, patch, archive_facts);
  plan_input input;
  input.rom = span_of(rom);
  input.patch = span_of(patch);
  input.rom_name = rom_path;
  input.patch_name = patch_path;
  patch_plan plan = plan_patch(input);
  if (!judged) plan.patch_lines.clear();
  archive_facts.insert(archive_facts.end(), plan.patch_lines.begin(),
                       plan.patch_lines.end());
  if (rom_read) print_facts("ROM", rom_path, plan.rom_lines);
  if (rom_read && patch_read && !patch_path.empty())
    print_facts("Patch", patch_path, archive_facts);
  std::fflush(stdout);
  return rom_read && patch_read ? 0 : 1;
}
