// What the fault tests share: the cases they run the dovrel program on, the
// calls of its strace log they look for, and a folder of its own for each
// run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/program_runs.h"
#include "tests/test_files.h"

// A ROM and a patch as a test builds them, and the ROM a whole run must
// leave, from the model.
struct patch_case {
  const char* name;
  bytes rom;
  std::vector<model_record> records;
  model_header header = model_header::as_is;

  bytes patch() const;
  bytes expected_rom() const;
  size_t grown_length() const;  // 0 when the patch needs no growth
};

// A ROM that needs no growth, its records inside it up to its last byte.
patch_case small_rom_case();
// A 4 MiB ROM that the patch makes grow to the 6 MiB layout.
patch_case growth_to_6mib_case();
// A 3 MiB ROM that the patch makes grow to 4 MiB.
patch_case growth_to_4mib_case();
// The runs that change the most: a 3 MiB ROM without a header given one
// and grown to the 4 MiB or the 6 MiB layout, and a ROM grown to each
// layout without a header.
std::vector<patch_case> header_and_growth_cases();

// Whether two files' bytes are the same; says where they differ when not.
::testing::AssertionResult same_bytes(const bytes& actual,
                                      const bytes& expected);

// The calls a run made on the files in folder (the folder itself included)
// and its writes to stdout and stderr; the loader's and the C library's own
// calls are left out.
std::vector<system_call> calls_on(const std::vector<system_call>& calls,
                                  const std::string& folder);

// The index of the first call from from on that matches, or calls.size().
size_t find_call(const std::vector<system_call>& calls, size_t from,
                 const std::function<bool(const system_call&)>& match);
// The index of the last call before before that matches, or calls.size().
size_t find_last_call(const std::vector<system_call>& calls, size_t before,
                      const std::function<bool(const system_call&)>& match);

// The index of the call that renames a file onto backup, or calls.size().
size_t backup_rename_at(const std::vector<system_call>& calls,
                        const std::string& backup);

// The index of the write to stdout or stderr that prints the box whose text
// starts with text, or calls.size().
size_t box_printed_at(const std::vector<system_call>& calls,
                      const std::string& text);

// The calls of a whole run on the files in folder, its output left out.
std::vector<system_call> calls_on_files(const std::vector<system_call>& calls,
                                        const std::string& folder);

// Whether the call reads from a file.
bool is_read_call(const system_call& call);

// Whether the call writes to a file, cuts or grows it.
bool is_write_call(const system_call& call);
bool is_sync_call(const system_call& call);

// Whether the call writes, syncs, cuts, grows, renames or (with the earlier
// calls it follows) closes after writing a file in folder: a call whose
// failure a run may not pass over.
bool changes_a_file(const std::vector<system_call>& calls, size_t index,
                    const std::string& folder);

// Whether the call writes to stdout or stderr.
bool writes_output(const system_call& call);

// A test whose dovrel runs work on r.smc and p.ips in a folder of their own,
// under absolute paths strace spells as they are.
class dovrel_run_test : public temp_folder_test {
 protected:
  void SetUp() override;
  std::string work() const { return work_; }
  std::string in_work(const std::string& name) const {
    return work_ + "/" + name;
  }
  std::string rom() const { return work_ + "/r.smc"; }
  std::string patch() const { return work_ + "/p.ips"; }
  std::string backup() const { return rom() + ".bak"; }
  // Empties the work folder, then puts the case's ROM and patch in it, and
  // OLD_BACKUP as an older backup when old_backup is set.
  void lay_out(const patch_case& c, bool old_backup = true);
  // The whole-run arguments, answering the backup question yes.
  std::vector<std::string> with_backup() const {
    return {"--backup", rom(), patch()};
  }
  // The same for the case, the header question answered as its header step
  // says (--add-header, --no-header).
  std::vector<std::string> args_for(const patch_case& c) const;
  // Lays the case out and runs it whole under strace; its calls on the work
  // folder and the terminal, or none (and a failure) when it didn't patch.
  std::vector<system_call> calls_of_whole_run(const patch_case& c,
                                              bool old_backup = true);
  // The names in the work folder.
  std::vector<std::string> names_in_work() const { return names_in(work_); }

  const bytes OLD_BACKUP = fixture_bytes(100, 0xB0);

 private:
  std::string work_;
};
