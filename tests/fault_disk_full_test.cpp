// The disk fills during the backup, the expansion or the write pass. The
// child that runs the command may write no file past a size limit (as on a
// full disk, the write fails with EFBIG); it must end in the right error box,
// never "Congratulations", and lose nothing the user had. A run that made a
// backup puts it back over the ROM and says so.
#include "command/messages.h"
#include "tests/fault_child.h"
#include "tests/test_files.h"

namespace {

constexpr size_t KIB = 1024;

class disk_full_test : public temp_folder_test {};

TEST_F(disk_full_test, each_step_that_writes_reports_the_full_disk) {
  const std::string rom = path("game.smc");
  const std::string backup = rom + ".bak";
  const std::string backup_saved = backup_saved_text(rom);
  const std::string expand_failed = MSG_EXPAND_FAILED.text;
  struct disk_full_case {
    const char* name;
    size_t rom_size;
    bytes patch;
    bool backup;
    rlim_t limit;
    std::vector<std::string> boxes;
  };
  const disk_full_case cases[] = {
      {"during the expansion to 4 MiB",
       0x300200,
       ips_builder().record(0x300201, {1, 2}).end().data,
       true,
       0x380000,
       {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, backup_saved,
        expand_failed + RESTORED_NOTE}},
      {"during the expansion to 6 MiB",
       0x400200,
       ips_builder().record(0x500000, {1, 2}).end().data,
       false,
       0x500000,
       {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, MSG_EXPAND_FAILED.text}},
      {"during the write pass",
       64 * KIB,
       ips_builder().record(0x10, {1, 2}).record(0x20000, {3}).end().data,
       true,
       64 * KIB,
       {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, backup_saved,
        MSG_ROM_WRITE_FAILED.text + std::string(RESTORED_NOTE)}},
  };
  for (const disk_full_case& c : cases) {
    SCOPED_TRACE(c.name);
    const bytes original = fixture_bytes(c.rom_size, 1);
    const bytes old_backup = fixture_bytes(100, 2);
    write_file(rom, original);
    write_file(backup, old_backup);
    write_file(path("patch.ips"), c.patch);

    child_run run = command_run(rom, path("patch.ips"), c.backup);
    run.setup.file_size_limit = c.limit;
    child_report report = run_command_in_child(run);
    ASSERT_EQ(report.setup_error, "");
    EXPECT_TRUE(boxes_are(report.boxes, c.boxes));
    EXPECT_EQ(report.sounds_played, 0);

    // Nothing lost: the backup is whole, the one taken now or the one from
    // before. With a backup from this run, the ROM is the original again;
    // without, the ROM's own bytes are all still there (but for the record
    // at 0x10 the write pass may have put in before the disk filled) and
    // nothing lies beyond what the disk allowed.
    EXPECT_EQ(read_file(backup), c.backup ? original : old_backup);
    EXPECT_FALSE(file_exists(backup + ".tmp"));
    const bytes after = read_file(rom);
    if (c.backup) {
      EXPECT_EQ(after, original) << "the ROM was not restored";
      continue;
    }
    EXPECT_LE(after.size(), c.limit > c.rom_size ? c.limit : c.rom_size);
    ASSERT_GE(after.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i)
      if (after[i] != original[i] && (i < 0x10 || i > 0x11)) {
        ADD_FAILURE() << "ROM byte " << i << " changed";
        break;
      }
  }
}

TEST_F(disk_full_test, failed_backup_leaves_rom_and_old_backup_as_they_were) {
  const std::string rom = path("game.smc");
  const bytes original = fixture_bytes(64 * KIB, 3);
  const bytes old_backup = fixture_bytes(48 * KIB, 4);
  write_file(rom, original);
  write_file(rom + ".bak", old_backup);
  write_file(path("patch.ips"), ips_builder().record(0x10, {9}).end().data);

  child_run run = command_run(rom, path("patch.ips"), true);
  run.setup.file_size_limit = 40 * KIB;
  child_report report = run_command_in_child(run);
  ASSERT_EQ(report.setup_error, "");
  EXPECT_TRUE(boxes_are(
      report.boxes,
      {MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, MSG_BACKUP_FAILED.text}));
  EXPECT_EQ(read_file(rom), original);
  EXPECT_EQ(read_file(rom + ".bak"), old_backup);
  EXPECT_FALSE(file_exists(rom + ".bak.tmp"));
}

}  // namespace
