// What reaches the disk, and when, read from the strace log of whole runs:
// a power cut at any moment must find either the old backup or the whole
// new one, and must never find the ROM changed without its backup on the
// disk. So the copy is synced before it is renamed onto the backup, the
// folder after the rename, both before the ROM's first change; and the ROM
// is synced after its last change before a box says the step went well.
#include "command/messages.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

class sync_order_test : public dovrel_run_test {};

TEST_F(sync_order_test, the_backup_is_on_the_disk_before_the_rom_changes) {
  ASSERT_TRUE(strace_is_installed(folder_));
  for (const patch_case& c : {small_rom_case(), growth_to_4mib_case()}) {
    SCOPED_TRACE(c.name);
    const std::vector<system_call> calls = calls_of_whole_run(c);
    ASSERT_FALSE(calls.empty());
    std::string log;
    for (const system_call& call : calls) log += call.line + "\n";
    SCOPED_TRACE("the calls:\n" + log);
    const size_t none = calls.size();

    const size_t created = find_call(calls, 0, [](const system_call& call) {
      return call.name == "openat" &&
             call.args.find("O_CREAT") != std::string::npos &&
             call.args.find("O_EXCL") != std::string::npos &&
             call.args.find("O_NOFOLLOW") != std::string::npos;
    });
    ASSERT_NE(created, none) << "no copy created exclusively";
    const std::string copy = calls[created].path;
    const size_t renamed =
        find_call(calls, created, [&](const system_call& call) {
          return call.name.rfind("rename", 0) == 0 && call.path == copy &&
                 call.to == backup();
        });
    ASSERT_NE(renamed, none) << "the copy was not renamed onto the backup";
    const size_t copy_written =
        find_last_call(calls, renamed, [&](const system_call& c) {
          return c.path == copy && is_write_call(c);
        });
    ASSERT_NE(copy_written, none);
    EXPECT_LT(find_call(calls, copy_written,
                        [&](const system_call& call) {
                          return call.path == copy && is_sync_call(call);
                        }),
              renamed)
        << "the copy was renamed before it was synced";
    const size_t folder_synced =
        find_call(calls, renamed, [&](const system_call& c) {
          return c.path == work() && is_sync_call(c);
        });
    ASSERT_NE(folder_synced, none) << "the folder was not synced";

    const size_t rom_changed =
        find_call(calls, 0, [&](const system_call& call) {
          return call.path == rom() && is_write_call(call);
        });
    ASSERT_NE(rom_changed, none);
    EXPECT_LT(folder_synced, rom_changed)
        << "the ROM changed before the backup's name was on the disk";

    // Each box that tells a step went well comes after a sync of the ROM
    // that follows its last change.
    std::vector<const char*> good_news{MSG_DONE.text};
    if (c.grown_length()) good_news.push_back(MSG_GROWN_4MIB.text);
    for (const char* text : good_news) {
      SCOPED_TRACE(text);
      const size_t shown = box_printed_at(calls, text);
      ASSERT_NE(shown, none) << "the box was not printed";
      const size_t changed =
          find_last_call(calls, shown, [&](const system_call& call) {
            return call.path == rom() && is_write_call(call);
          });
      ASSERT_NE(changed, none);
      EXPECT_LT(find_call(calls, changed,
                          [&](const system_call& call) {
                            return call.path == rom() && is_sync_call(call);
                          }),
                shown)
          << "the box was shown before the ROM was synced";
    }
  }
}

}  // namespace
