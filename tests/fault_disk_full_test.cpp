// The disk fills while the dovrel program writes the backup or the new
// image: a file-size limit (ulimit -f: the write fails with EFBIG, since
// dovrel ignores SIGXFSZ) or a real full disk (a small tmpfs mounted over
// the ROM's folder: ENOSPC). Every run ends in its box with the system's
// reason, never "Congratulations"; the ROM is unchanged, a backup is whole
// or not there, nothing else is left in the folder, and once there is room
// the same command patches the ROM.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "command/messages.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

constexpr size_t MIB = 0x100000;

class disk_full_test : public dovrel_run_test {
 protected:
  void TearDown() override {
    if (mounted_) umount2(work().c_str(), MNT_DETACH);
    dovrel_run_test::TearDown();
  }

  // A tmpfs of size bytes over the work folder, or a failure saying why:
  // the CI runs as root and must be able to mount one.
  ::testing::AssertionResult mount_disk_of(size_t size) {
    const std::string options = "size=" + std::to_string(size);
    const unsigned long flags = mounted_ ? MS_REMOUNT : 0;
    if (mount("tmpfs", work().c_str(), "tmpfs", flags, options.c_str()) != 0)
      return ::testing::AssertionFailure()
             << "a tmpfs could not be mounted over " << work() << ": "
             << std::strerror(errno)
             << " (the full-disk rows need root's mount, as in the CI)";
    mounted_ = true;
    return ::testing::AssertionSuccess();
  }

  // Empties the work folder, which may be a mount point and so stays.
  void empty_work() {
    for (const auto& entry : std::filesystem::directory_iterator(work()))
      std::filesystem::remove_all(entry.path());
  }

  std::vector<std::string> args(const patch_case& c, bool backup) const {
    std::vector<std::string> args = args_for(c);
    if (!backup) args[0] = "--no-backup";
    return args;
  }

 private:
  bool mounted_ = false;
};

// A box's text with the system's reason for error after it.
std::string with_reason(const char* text, int error) {
  return std::string(text) + "\n(The system said: " + std::strerror(error) +
         ".)\n";
}

TEST_F(disk_full_test, a_full_disk_leaves_the_rom_unchanged) {
  const patch_case small{"a 3 MiB ROM with a header",
                         fixture_bytes(0x300200, 1),
                         {{0x10, {1, 2}}, {0x8000, fixture_bytes(0x100, 2)}}};
  const patch_case to_4mib = growth_to_4mib_case();
  const patch_case to_6mib = growth_to_6mib_case();
  const patch_case header_added{"a 3 MiB ROM given a header",
                                fixture_bytes(0x300000, 3),
                                {{0x300, {3}}},
                                model_header::add};
  enum class full { file_size_limit, small_disk };
  struct full_disk_case {
    const char* name;
    const patch_case& files;
    bool backup;
    full how;
    size_t room;  // the limit, or the disk's size
    const char* box;
  };
  const full_disk_case cases[] = {
      {"the backup past the limit", to_4mib, true, full::file_size_limit,
       2 * MIB, MSG_BACKUP_FAILED.text},
      {"the image of a ROM that keeps its length past the limit", small, false,
       full::file_size_limit, 2 * MIB, MSG_ROM_WRITE_FAILED.text},
      {"the image grown to 4 MiB past the limit", to_4mib, true,
       full::file_size_limit, 0x380000, MSG_ROM_WRITE_FAILED.text},
      {"the image grown to 6 MiB past the limit", to_6mib, false,
       full::file_size_limit, 5 * MIB, MSG_ROM_WRITE_FAILED.text},
      {"the image given a header past the limit", header_added, true,
       full::file_size_limit, 0x300100, MSG_ROM_WRITE_FAILED.text},
      {"the backup on a full disk", to_4mib, true, full::small_disk, 4 * MIB,
       MSG_BACKUP_FAILED.text},
      {"the image grown to 4 MiB on a full disk", to_4mib, true,
       full::small_disk, 7 * MIB, MSG_ROM_WRITE_FAILED.text},
      {"the image given a header on a full disk", header_added, false,
       full::small_disk, 0x300000 + 0x40000, MSG_ROM_WRITE_FAILED.text},
  };
  for (const full_disk_case& c : cases) {
    SCOPED_TRACE(c.name);
    empty_work();
    program_setup setup;
    if (c.how == full::small_disk) {
      ASSERT_TRUE(mount_disk_of(c.room));
    } else {
      setup.file_size_limit = c.room;
    }
    write_file(rom(), c.files.rom);
    write_file(patch(), c.files.patch());
    const program_result run =
        run_dovrel(args(c.files, c.backup), folder_, setup);
    EXPECT_EQ(run.exit_code, 1);
    const int error = c.how == full::small_disk ? ENOSPC : EFBIG;
    EXPECT_TRUE(run.printed(with_reason(c.box, error))) << run.out << run.err;
    EXPECT_FALSE(run.printed(MSG_DONE.text));
    EXPECT_TRUE(same_bytes(read_file(rom()), c.files.rom));
    const bool backup_made = c.backup && c.box != MSG_BACKUP_FAILED.text;
    std::vector<std::string> names{"p.ips", "r.smc"};
    if (backup_made) {
      names.push_back("r.smc.bak");
      EXPECT_TRUE(same_bytes(read_file(backup()), c.files.rom));
    }
    EXPECT_EQ(names_in_work(), names);

    // Room again: a larger disk, no limit.
    if (c.how == full::small_disk) {
      ASSERT_TRUE(mount_disk_of(64 * MIB));
    }
    const program_result again = run_dovrel(args(c.files, c.backup), folder_);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_TRUE(same_bytes(read_file(rom()), c.files.expected_rom()));
    if (c.backup) {
      EXPECT_TRUE(same_bytes(read_file(backup()), c.files.rom));
    }
  }
}

}  // namespace
