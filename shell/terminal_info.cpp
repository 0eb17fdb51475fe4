// dovrel --info: what the plan makes of a ROM and a patch, each read once
// and changed in nothing: the same judgement a run makes, printed.
#include <cstdio>
#include <string>

#include "command/apply.h"
#include "command/plan.h"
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

}  // namespace

int print_file_info(const std::string& rom_path,
                    const std::string& patch_path) {
  byte_vector rom, patch;
  const bool rom_read = read_or_say("ROM", rom_path, true, rom);
  const bool patch_read =
      patch_path.empty() || read_or_say("patch", patch_path, false, patch);
  plan_input input;
  input.rom = span_of(rom);
  input.patch = span_of(patch);
  input.rom_name = rom_path;
  input.patch_name = patch_path;
  const patch_plan plan = plan_patch(input);
  if (rom_read) print_facts("ROM", rom_path, plan.rom_lines);
  if (rom_read && patch_read && !patch_path.empty())
    print_facts("Patch", patch_path, plan.patch_lines);
  std::fflush(stdout);
  return rom_read && patch_read ? 0 : 1;
}
