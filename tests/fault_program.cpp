/*
 * Builds ROMs with their patches, runs the dovrel program on them under strace, and picks through
 * the calls it made. A patch_case holds only the inputs; the patch file and the expected ROM are
 * computed from the same records, so the two can't drift apart. The fixture lays a case out in its
 * work folder, runs it and filters the log with calls_on. The search functions then give indexes
 * into the list they were handed, with its size meaning no match, so a result must be checked
 * before use and doesn't fit a list filtered differently.
 */
#include "tests/fault_program.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

bytes patch_case::patch() const { return ips_patch_of(records); }

bytes patch_case::expected_rom() const {
  return model_patched_rom(rom, records, header);
}

size_t patch_case::grown_length() const {
  return model_grown_length(rom, records, header);
}

patch_case small_rom_case() {
  // The run of 16 bytes at 0x3001F0 ends at 0x300200, exactly the ROM's length, so one byte more
  // would turn this into a growth case.
  return {"a ROM patched in place",
          fixture_bytes(0x300200, 1),
          {{0x10, {1, 2, 3}},
           {0x800, fixture_bytes(0x80, 2)},
           run_record(0x3001F0, 16, 9)}};
}

patch_case growth_to_6mib_case() {
  return {"a ROM grown to 6 MiB",
          fixture_bytes(0x400200, 3),
          {{0x20, {4, 5}}, {0x500000, {6, 7, 8}}}};
}

patch_case growth_to_4mib_case() {
  // The second record starts 0x100 bytes past the ROM's end at 0x300200, which is what forces the
  // growth.
  return {"a ROM grown to 4 MiB",
          fixture_bytes(0x300200, 4),
          {{0x30, {4}}, {0x300300, {5, 6}}}};
}

std::vector<patch_case> header_and_growth_cases() {
  // Records inside the old ROM, in the header's bytes, across the old end
  // and past the growth's boundary; file offsets after the header step.
  const bytes rom_3mib = fixture_bytes(0x300000, 5);
  // A 0x200-byte header makes the 3 MiB ROM 0x300200 bytes long, so the first case's record of
  // 0x40 bytes at 0x3001F0 ends at 0x300230, across the old end. In the last case the run at
  // 0x5FFFF0 ends at 0x600000, the last byte of 6 MiB.
  return {
      {"a 3 MiB ROM given a header and grown to 4 MiB",
       rom_3mib,
       {{0x100, {1}},
        {0x3001F0, fixture_bytes(0x40, 6)},
        run_record(0x300300, 0x30, 7)},
       model_header::add},
      {"a 3 MiB ROM given a header and grown to 6 MiB",
       rom_3mib,
       {{0x40, {8, 9}}, {0x500000, fixture_bytes(0x20, 7)}},
       model_header::add},
      {"a 3 MiB ROM grown to 4 MiB without a header",
       rom_3mib,
       {{0x10, {10}}, {0x300100, fixture_bytes(0x10, 8)}},
       model_header::no_header},
      {"a 4 MiB ROM grown to 6 MiB without a header",
       fixture_bytes(0x400000, 9),
       {{0x8010, {11, 12}}, run_record(0x5FFFF0, 0x10, 13)},
       model_header::no_header},
  };
}

::testing::AssertionResult same_bytes(const bytes& actual,
                                      const bytes& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // When one file is the start of the other, the loop stops at the shorter length: 3 bytes against
  // 5 with the same first 3 reports a difference at 0x3.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() &&
         actual[at] == expected[at])
    ++at;
  std::ostringstream where;
  where << std::hex << "0x" << actual.size() << " bytes where 0x"
        << expected.size() << " were expected, the first difference at 0x"
        << at;
  return ::testing::AssertionFailure() << where.str();
}

std::vector<system_call> calls_on(const std::vector<system_call>& calls,
                                  const std::string& folder) {
  // The slash added to the folder keeps a sibling out: "/t/work" must not match "/t/work2/r.smc".
  // Output writes are kept whatever their path, so that boxes can be placed in order among the
  // file calls.
  std::vector<system_call> chosen;
  for (const system_call& call : calls)
    if (call.path == folder || call.path.rfind(folder + "/", 0) == 0 ||
        writes_output(call))
      chosen.push_back(call);
  return chosen;
}

namespace {

bool is_one_of(const std::string& name,
               std::initializer_list<const char*> names) {
  for (const char* one : names)
    if (name == one) return true;
  return false;
}

}  // namespace

size_t find_call(const std::vector<system_call>& calls, size_t from,
                 const std::function<bool(const system_call&)>& match) {
  for (size_t i = from; i < calls.size(); ++i)
    if (match(calls[i])) return i;
  return calls.size();
}

size_t find_last_call(const std::vector<system_call>& calls, size_t before,
                      const std::function<bool(const system_call&)>& match) {
  // The call at before itself is not looked at: the test sees i before it is lowered, so before =
  // 5 starts at index 4 and before = 0 finds nothing. The min lets a "not found" size from another
  // search be passed in.
  for (size_t i = std::min(before, calls.size()); i-- > 0;)
    if (match(calls[i])) return i;
  return calls.size();
}

size_t backup_rename_at(const std::vector<system_call>& calls,
                        const std::string& backup) {
  return find_call(calls, 0, [&](const system_call& call) {
    // The prefix takes in renameat and renameat2 as well as rename.
    return call.name.rfind("rename", 0) == 0 && call.to == backup;
  });
}

// At most 20 characters are compared, cut before the first newline because strace would print that
// as an escape. A text without a newline gives npos, and the 20 wins.
size_t box_printed_at(const std::vector<system_call>& calls,
                      const std::string& text) {
  // strace shows the first 64 bytes of a write, escaped; the first line of
  // a box is plain.
  const std::string start =
      text.substr(0, std::min<size_t>(20, text.find('\n')));
  return find_call(calls, 0, [&](const system_call& call) {
    return writes_output(call) && call.args.find(start) != std::string::npos;
  });
}

std::vector<system_call> calls_on_files(const std::vector<system_call>& calls,
                                        const std::string& folder) {
  std::vector<system_call> chosen;
  for (const system_call& call : calls_on(calls, folder))
    if (!writes_output(call)) chosen.push_back(call);
  return chosen;
}

bool is_read_call(const system_call& call) {
  return is_one_of(call.name, {"read", "pread64", "readv", "preadv"});
}

bool is_write_call(const system_call& call) {
  return is_one_of(call.name, {"write", "pwrite64", "writev", "pwritev",
                               "ftruncate", "fallocate", "copy_file_range"});
}

bool is_sync_call(const system_call& call) {
  return is_one_of(call.name, {"fsync", "fdatasync", "sync_file_range"});
}

bool writes_output(const system_call& call) {
  return (call.fd == 1 || call.fd == 2) && is_write_call(call);
}

// The index must be inside calls; it isn't checked.
bool changes_a_file(const std::vector<system_call>& calls, size_t index,
                    const std::string& folder) {
  const system_call& call = calls[index];
  bool in_folder = call.path == folder || call.path.rfind(folder + "/", 0) == 0;
  if (!in_folder) return false;
  if (is_write_call(call) || is_sync_call(call) ||
      call.name.rfind("rename", 0) == 0)
    return true;
  if (call.name != "close") return false;
  // A close after a write on the same descriptor since it was opened.
  for (size_t i = index; i-- > 0;) {
    // Descriptor numbers are reused, so the walk back ends at the latest open of this number. For
    // open, write, close, open, read, close on descriptor 3, the first close counts as a change
    // and the second doesn't.
    if (calls[i].fd != call.fd) continue;
    if (is_one_of(calls[i].name, {"open", "openat", "creat"})) return false;
    if (is_write_call(calls[i])) return true;
  }
  return false;
}

void dovrel_run_test::SetUp() {
  // The base class goes first, as canonical needs folder_ to exist. Resolving links here matters
  // because the calls are matched by comparing path text.
  temp_folder_test::SetUp();
  work_ = std::filesystem::canonical(folder_).string() + "/work";
  std::filesystem::create_directory(work_);
}

void dovrel_run_test::lay_out(const patch_case& c, bool old_backup) {
  // Removing the whole folder also clears backups and other files an earlier case in the same test
  // left behind.
  std::filesystem::remove_all(work_);
  std::filesystem::create_directory(work_);
  write_file(rom(), c.rom);
  write_file(patch(), c.patch());
  if (old_backup) write_file(backup(), OLD_BACKUP);
}

std::vector<std::string> dovrel_run_test::args_for(const patch_case& c) const {
  // With as_is no header option is added.
  std::vector<std::string> args{"--backup"};
  if (c.header == model_header::add) args.push_back("--add-header");
  if (c.header == model_header::no_header) args.push_back("--no-header");
  args.push_back(rom());
  args.push_back(patch());
  return args;
}

std::vector<system_call> dovrel_run_test::calls_of_whole_run(
    const patch_case& c, bool old_backup) {
  lay_out(c, old_backup);
  traced_run whole = run_dovrel_traced(args_for(c), folder_);
  if (whole.run.exit_code != 0) {
    ADD_FAILURE() << "the whole run did not patch:\n"
                  << whole.run.out << whole.run.err;
    // ADD_FAILURE doesn't stop the test, so the caller goes on with an empty list and must not
    // index into it.
    return {};
  }
  return calls_on(whole.calls, work_);
}
