// What reaches the disk, and when, read from the strace log of whole runs:
// a power cut at any moment must find the ROM as it was or as the run
// leaves it, and an older backup or the whole new one. So each new file
// (the backup's copy, the new image) is synced after its last write before
// it is renamed into place, and the folder after the rename; the backup is
// in place before the new image takes the ROM's name, and that before any
// box says a step went well. The ROM itself is never written.
#include "command/messages.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

class sync_order_test : public dovrel_run_test {};

TEST_F(sync_order_test, each_file_is_on_the_disk_before_it_takes_its_name) {
  ASSERT_TRUE(strace_is_installed(folder_));
  for (const patch_case& c : {small_rom_case(), growth_to_4mib_case()}) {
    SCOPED_TRACE(c.name);
    const std::vector<system_call> calls = calls_of_whole_run(c, false);
    ASSERT_FALSE(calls.empty());
    std::string log;
    for (const system_call& call : calls) log += call.line + "\n";
    SCOPED_TRACE("the calls:\n" + log);
    const size_t none = calls.size();

    // The file renamed onto name, synced after its last write, and the
    // folder synced after the rename; the index of that folder sync.
    auto synced_into_place = [&](const std::string& name) -> size_t {
      const size_t renamed = find_call(calls, 0, [&](const system_call& call) {
        return call.name.rfind("rename", 0) == 0 && call.to == name;
      });
      if (renamed == none) {
        ADD_FAILURE() << "nothing was renamed onto " << name;
        return none;
      }
      const std::string file = calls[renamed].path;
      const size_t written =
          find_last_call(calls, renamed, [&](const system_call& call) {
            return call.path == file && is_write_call(call);
          });
      EXPECT_NE(written, none) << file << " was never written";
      EXPECT_LT(find_call(calls, written,
                          [&](const system_call& call) {
                            return call.path == file && is_sync_call(call);
                          }),
                renamed)
          << file << " was renamed before it was synced";
      const size_t folder_synced =
          find_call(calls, renamed, [&](const system_call& call) {
            return call.path == work() && is_sync_call(call);
          });
      EXPECT_NE(folder_synced, none)
          << "the folder was not synced after " << file << " took its name";
      return folder_synced;
    };
    const size_t backup_in_place = synced_into_place(backup());
    const size_t rom_in_place = synced_into_place(rom());
    ASSERT_NE(backup_in_place, none);
    ASSERT_NE(rom_in_place, none);
    const size_t rom_renamed =
        find_call(calls, 0, [&](const system_call& call) {
          return call.name.rfind("rename", 0) == 0 && call.to == rom();
        });
    EXPECT_LT(backup_in_place, rom_renamed)
        << "the new image took the ROM's name before the backup was in place";

    EXPECT_EQ(find_call(calls, 0,
                        [&](const system_call& call) {
                          return call.path == rom() && is_write_call(call);
                        }),
              none)
        << "the ROM was written in place";

    std::vector<const char*> good_news{MSG_DONE.text};
    if (c.grown_length()) good_news.push_back(MSG_GROWN_4MIB.text);
    for (const char* text : good_news) {
      SCOPED_TRACE(text);
      const size_t shown = box_printed_at(calls, text);
      ASSERT_NE(shown, none) << "the box was not printed";
      EXPECT_LT(rom_in_place, shown)
          << "the box was shown before the ROM was on the disk";
    }
  }
}

}  // namespace
