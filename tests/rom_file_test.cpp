#include "engine/rom_file.h"

#include <sys/stat.h>

#include "test_files.h"

namespace {

using rom_file_test = temp_folder_test;

TEST_F(rom_file_test, measures_by_reading_the_whole_file) {
  const struct {
    size_t size;
  } cases[] = {{0}, {1}, {(1 << 20) - 1}, {1 << 20}, {0x300200}};
  for (const auto& c : cases) {
    write_file(path("rom"), bytes(c.size, 0x11));
    EXPECT_EQ(measure_file_size(path("rom")), static_cast<int32_t>(c.size));
  }
  EXPECT_EQ(measure_file_size(path("missing")), SIZE_FAILED);
  EXPECT_EQ(measure_file_size(folder_), SIZE_FAILED)
      << "a read error is no size";
  EXPECT_EQ(measure_file_size("/dev/zero"), SIZE_FAILED)
      << "an endless file is no size, and no hang";
}

TEST_F(rom_file_test, backup_is_the_same_bytes_beside_the_rom) {
  const std::string rom = path("a.smc");
  write_file(rom, patterned(0x300200));
  ASSERT_EQ(make_backup(rom), BACKUP_MADE);
  EXPECT_EQ(backup_path_for(rom), path("a.smc.bak"));
  EXPECT_EQ(read_file(path("a.smc.bak")), read_file(rom));

  // A second backup replaces the first, a shorter ROM included.
  write_file(rom, patterned(1000, 3));
  ASSERT_EQ(make_backup(rom), BACKUP_MADE);
  EXPECT_EQ(read_file(path("a.smc.bak")), patterned(1000, 3));
  EXPECT_FALSE(file_exists(path("a.smc.bak.tmp")));

  write_file(rom, {});
  ASSERT_EQ(make_backup(rom), BACKUP_MADE);
  EXPECT_TRUE(read_file(path("a.smc.bak")).empty());
}

TEST_F(rom_file_test, backup_of_a_vanished_rom_fails_and_keeps_the_old_one) {
  write_file(path("a.smc.bak"), {1, 2, 3});
  EXPECT_EQ(make_backup(path("a.smc")), BACKUP_FAILED);
  EXPECT_EQ(read_file(path("a.smc.bak")), bytes({1, 2, 3}));
  EXPECT_EQ(make_backup(path("b.smc")), BACKUP_FAILED);
  EXPECT_FALSE(file_exists(path("b.smc.bak")));
}

TEST_F(rom_file_test, backup_that_cannot_be_written_fails_and_stays) {
  const std::string rom = path("a.smc");
  const std::string backup = path("a.smc.bak");
  write_file(rom, patterned(5000));
  write_file(backup, {7, 7});
  chmod(backup.c_str(), 0444);
  chmod(folder_.c_str(), 0777);
  int status = run_unprivileged([&] {
    if (can_open_for_writing(backup)) return 2;  // the test proves nothing
    return make_backup(rom) == BACKUP_FAILED ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "2: the backup was writable after all";
  EXPECT_EQ(read_file(backup), bytes({7, 7}));
  EXPECT_FALSE(file_exists(backup + ".tmp"));
}

TEST_F(rom_file_test, backup_copy_that_fails_keeps_the_old_backup) {
  // The folder can be read but not written: the copy can't be made.
  const std::string rom = path("a.smc");
  const std::string backup = path("a.smc.bak");
  write_file(rom, patterned(5000));
  write_file(backup, {7, 7});
  chmod(backup.c_str(), 0666);
  chmod(folder_.c_str(), 0555);
  int status = run_unprivileged([&] {
    if (std::fopen(path("probe").c_str(), "wb")) return 2;  // proves nothing
    return make_backup(rom) == BACKUP_FAILED ? 0 : 1;
  });
  chmod(folder_.c_str(), 0777);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(backup), bytes({7, 7}));
}

}  // namespace
