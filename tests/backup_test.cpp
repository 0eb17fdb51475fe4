/*
 * Runs make_backup on files in a temporary folder and compares its result, its report and the
 * folder afterwards with what is expected. The back_up helper hands over a ROM's path and,
 * separately, the bytes to keep, so a test can let the two differ. Tests of refusals and of names
 * already taken snapshot the folder with folder_state once it is set up and compare it after the
 * call. Calls that might block, or that need a limit or fewer rights, run in a child process. A
 * report filled there stays in the child, so the parent sees just the code or the lines handed
 * back.
 */
#include "engine/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "engine/rom_file.h"
#include "tests/test_files.h"

namespace {

using backup_test = temp_folder_test;

// The ROM goes in as a path and its bytes as a second argument; nothing here makes them agree, so
// each test must write the file itself. Cases without a patch leave the last argument out.
backup_result back_up(const std::string& rom, const bytes& rom_bytes,
                      backup_report& report, const std::string& patch = {}) {
  return make_backup(rom, file_bytes(rom_bytes.begin(), rom_bytes.end()), patch,
                     report);
}

TEST_F(backup_test, the_backup_holds_the_bytes_read_with_the_roms_mode) {
  const std::string rom = path("a.smc");
  // The file has changed since the run read it: the backup is of what the
  // run read, which is what it patches.
  write_file(rom, fixture_bytes(0x3000, 1));
  // The mode is set with chmod because the umask can take bits away from the mode a file is
  // created with. 0640 is also unlikely to be what a new file gets by default, so a backup that
  // ignored the ROM's mode would show.
  ASSERT_EQ(chmod(rom.c_str(), 0640), 0);
  // 0x2345 bytes against the 0x3000 in the file: the lengths differ as well as the contents, so a
  // backup copied from the file on disk could not pass for one of these bytes.
  const bytes read = fixture_bytes(0x2345, 2);
  backup_report report;
  ASSERT_EQ(back_up(rom, read, report), backup_result::made);
  EXPECT_EQ(backup_path_for(rom), path("a.smc.bak"));
  EXPECT_EQ(read_file(path("a.smc.bak")), read);
  struct stat status;
  ASSERT_EQ(stat(path("a.smc.bak").c_str(), &status), 0);
  // st_mode also holds the file type; the mask leaves the permission, set-id and sticky bits.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(report.earlier_backup_moved_to, "");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>({"a.smc", "a.smc.bak"}))
      << "no temporary copy is left";
}

// A backup is never replaced by a different one: the earlier one moves to
// the first free numbered name, and one equal to the bytes stays.
TEST_F(backup_test, an_earlier_different_backup_is_kept_aside) {
  const std::string rom = path("a.smc");
  const bytes clean = fixture_bytes(0x4000, 1);
  const bytes first_hack = fixture_bytes(0x4000, 2);
  const bytes second_hack = fixture_bytes(0x4000, 3);
  write_file(rom, clean);
  write_file(path("a.smc.bak"), clean);
  // The steps share one folder and run in order, each starting from the backup the one before it
  // left. A step added, removed or moved changes the numbered names expected of those after it.
  const struct {
    const char* what;
    bytes backed_up;
    backup_result result;
    const char* moved_to;  // "" when nothing moved
  } steps[] = {
      {"equal: kept", clean, backup_result::already_equal, ""},
      {"different: the clean one to .bak.1", first_hack, backup_result::made,
       "a.smc.bak.1"},
      {"equal again", first_hack, backup_result::already_equal, ""},
      {"different: the first hack to .bak.2", second_hack, backup_result::made,
       "a.smc.bak.2"},
      {"shorter than the backup",
       bytes(first_hack.begin(), first_hack.end() - 1), backup_result::made,
       "a.smc.bak.3"},
      {"empty", {}, backup_result::made, "a.smc.bak.4"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // The contents and the inode number are taken before the call, since afterwards the same name
    // may belong to another file.
    const bytes earlier = read_file(path("a.smc.bak"));
    struct stat before;
    ASSERT_EQ(stat(path("a.smc.bak").c_str(), &before), 0);
    backup_report report;
    ASSERT_EQ(back_up(rom, step.backed_up, report), step.result);
    EXPECT_EQ(read_file(path("a.smc.bak")), step.backed_up);
    // An empty moved_to has the terminating zero as its first character, which selects the other
    // branch.
    if (*step.moved_to) {
      EXPECT_EQ(report.earlier_backup_moved_to, path(step.moved_to));
      EXPECT_EQ(read_file(path(step.moved_to)), earlier);
      struct stat moved;
      ASSERT_EQ(stat(path(step.moved_to).c_str(), &moved), 0);
      // A rename keeps the inode number, while a copy made beside the original would have one of
      // its own.
      EXPECT_EQ(moved.st_ino, before.st_ino) << "moved, not copied";
    } else {
      EXPECT_EQ(report.earlier_backup_moved_to, "");
      struct stat after;
      ASSERT_EQ(stat(path("a.smc.bak").c_str(), &after), 0);
      // The contents alone could not show this: a fresh file with equal bytes would read the same
      // but have another inode number.
      EXPECT_EQ(after.st_ino, before.st_ino) << "the equal backup was kept";
    }
  }
  // The oldest backup is still under number 1 after three later moves, so moving aside does not
  // shift or reuse the earlier numbers.
  EXPECT_EQ(read_file(path("a.smc.bak.1")), clean);
  EXPECT_EQ(read_file(rom), clean);
  // The ROM, the current backup and the four numbered ones make six; a leftover temporary copy
  // would be a seventh.
  EXPECT_EQ(names_in(folder_).size(), 6u);
}

// A link at the backup's name is an earlier backup like any other: it is
// moved aside as it is, and what it points to is neither written nor moved.
TEST_F(backup_test, a_link_at_the_backups_name_is_kept_aside_as_a_link) {
  const std::string rom = path("a.smc");
  write_file(rom, fixture_bytes(400, 1));
  write_file(path("victim"), {5, 6, 7});
  // The target is relative, so it is looked up in the link's own folder. Moved to another name in
  // the same folder, the link still leads to the victim.
  ASSERT_EQ(symlink("victim", path("a.smc.bak").c_str()), 0);
  backup_report report;
  // The bytes equal those of the ROM, but the earlier backup reads as the victim's three bytes, so
  // the answer cannot be already_equal.
  ASSERT_EQ(back_up(rom, fixture_bytes(400, 1), report), backup_result::made);
  EXPECT_FALSE(is_symlink(path("a.smc.bak")));
  EXPECT_EQ(read_file(path("a.smc.bak")), fixture_bytes(400, 1));
  EXPECT_TRUE(is_symlink(path("a.smc.bak.1")));
  EXPECT_EQ(read_file(path("victim")), bytes({5, 6, 7}));
}

TEST_F(backup_test, the_earlier_backup_takes_the_first_free_number) {
  const std::string rom = path("a.smc");
  write_file(rom, fixture_bytes(100, 1));
  write_file(path("a.smc.bak"), fixture_bytes(100, 2));
  write_file(path("a.smc.bak.1"), {1});
  // A dangling link looks absent to a check that follows links. It has to count as taken all the
  // same, or a rename to that name would replace it; so 1 and 2 are taken and the first free
  // number is 3.
  ASSERT_EQ(symlink("nowhere", path("a.smc.bak.2").c_str()), 0);
  backup_report report;
  ASSERT_EQ(back_up(rom, fixture_bytes(100, 1), report), backup_result::made);
  EXPECT_EQ(report.earlier_backup_moved_to, path("a.smc.bak.3"));
  EXPECT_EQ(read_file(path("a.smc.bak.3")), fixture_bytes(100, 2));
  EXPECT_EQ(read_file(path("a.smc.bak.1")), bytes{1});
  EXPECT_TRUE(is_symlink(path("a.smc.bak.2")));
}

// All names taken: nothing changes, and the result says why.
TEST_F(backup_test, every_name_taken_is_told_apart_and_changes_nothing) {
  const std::string rom = path("a.smc");
  const struct {
    const char* what;
    // Fills the names for one case. It is called after the folder has been emptied and the ROM and
    // earlier backup written, so the table itself touches no files.
    std::function<void()> take;
    backup_result result;
  } cases[] = {
      {"all 99 numbered names for the earlier backup",
       [&] {
         // Numbered backups count from 1 up to and including the limit; the temporary copies below
         // count from 0 and stop one short of theirs.
         for (int n = 1; n <= NUMBERED_BACKUP_NAME_COUNT; ++n)
           write_file(path("a.smc.bak." + std::to_string(n)), {1});
       },
       backup_result::numbered_names_taken},
      {"all 100 names for the temporary copy",
       [&] {
         for (int n = 0; n < NEW_FILE_NAME_COUNT; ++n)
           write_file(new_file_name(path("a.smc.bak") + NEW_FILE_SUFFIX, n),
                      {2});
       },
       backup_result::copy_names_taken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This removes the folder itself along with its contents, so it has to be created again before
    // the next case can write to it.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    write_file(rom, fixture_bytes(300, 1));
    write_file(path("a.smc.bak"), fixture_bytes(300, 2));
    c.take();
    // Taken after the names are filled, so the comparison also shows that none of the fillers was
    // replaced or removed.
    const auto before = folder_state(folder_);
    backup_report report;
    EXPECT_EQ(back_up(rom, fixture_bytes(300, 1), report), c.result);
    // This matters most for the second case: its numbered names are free, yet the earlier backup
    // must not have been moved when no copy could be made.
    EXPECT_EQ(report.earlier_backup_moved_to, "");
    EXPECT_EQ(folder_state(folder_), before);
  }
}

// Whatever already has a temporary copy's name stays as it was, and
// nothing is written through it: the copy goes under the next name.
TEST_F(backup_test, names_taken_at_the_temporary_paths_are_left_alone) {
  const std::string base = path("a.smc.bak") + NEW_FILE_SUFFIX;
  write_file(path("victim"), {5, 6, 7});
  const struct {
    const char* what;
    // Returns 0 on success, as the system calls it wraps do.
    std::function<int(const std::string& name)> plant;
  } plants[] = {
      {"a link to another file",
       [&](const std::string& name) {
         return symlink(path("victim").c_str(), name.c_str());
       }},
      {"a dangling link",
       [&](const std::string& name) {
         return symlink(path("never_created").c_str(), name.c_str());
       }},
      {"a hard link to another file",
       [&](const std::string& name) {
         return link(path("victim").c_str(), name.c_str());
       }},
      {"a FIFO",
       [&](const std::string& name) { return mkfifo(name.c_str(), 0666); }},
  };
  // The four plants take the numbers 0 to 3 in table order, so the copy has to get past each of
  // them and use number 4.
  int attempt = 0;
  for (const auto& plant : plants)
    ASSERT_EQ(plant.plant(new_file_name(base, attempt++)), 0) << plant.what;
  // The snapshot comes before the ROM is written, which is why the ROM and its backup are both
  // erased from the later state before comparing. A temporary copy left behind would stay in that
  // state and fail the comparison.
  const auto before = folder_state(folder_);
  const std::string rom = path("a.smc");
  write_file(rom, fixture_bytes(0x2345));

  backup_report report;
  EXPECT_EQ(result_in_child({},
                            [&] {
                              // The alarm's signal ends the child after ten seconds, so a blocked
                              // open becomes a failed expectation instead of a test that hangs.
                              alarm(10);  // a FIFO opened would block
                              return code_of(
                                  back_up(rom, fixture_bytes(0x2345), report));
                            }),
            std::to_string(code_of(backup_result::made)));
  EXPECT_EQ(read_file(path("a.smc.bak")), fixture_bytes(0x2345));
  auto after = folder_state(folder_);
  after.erase("a.smc");
  after.erase("a.smc.bak");
  EXPECT_EQ(after, before);
  // Opening the dangling link to create a file would have made its target, so the absence of that
  // file shows the link was not followed.
  EXPECT_FALSE(file_exists(path("never_created")));
}

// A backup that would replace the ROM itself or the patch, under any
// spelling, or that is no regular file, is refused before anything is
// copied or moved: every file stays as it was.
TEST_F(backup_test, a_backup_name_that_is_not_ours_to_move_is_refused) {
  const struct {
    const char* what;
    // Makes the files; returns the patch path to hand in.
    std::function<std::string()> make;
    backup_result result;
  } cases[] = {
      {"the backup a link to the ROM",
       [&] {
         // Moving this link aside would do the ROM no harm, but it is still refused, unlike a link
         // to some unrelated file, which is kept aside.
         EXPECT_EQ(symlink("a.smc", path("a.smc.bak").c_str()), 0);
         return std::string();
       },
       backup_result::is_the_rom},
      {"the backup a hard link of the ROM",
       [&] {
         // A hard link has no path to resolve: the two names are equal in standing and share just
         // the device and inode number.
         EXPECT_EQ(link(path("a.smc").c_str(), path("a.smc.bak").c_str()), 0);
         return std::string();
       },
       backup_result::is_the_rom},
      {"the ROM a link to its own backup",
       [&] {
         // The roles are swapped here. The backup's name holds the real file, and moving it aside
         // would leave the ROM's name dangling.
         std::filesystem::rename(path("a.smc"), path("a.smc.bak"));
         EXPECT_EQ(symlink("a.smc.bak", path("a.smc").c_str()), 0);
         return std::string();
       },
       backup_result::is_the_rom},
      {"the patch is the backup",
       [&] {
         write_file(path("a.smc.bak"), {'P', 'A', 'T', 'C', 'H'});
         return path("a.smc.bak");
       },
       backup_result::is_the_patch},
      {"the backup a link to the patch",
       [&] {
         write_file(path("p.ips"), {'P', 'A', 'T', 'C', 'H'});
         EXPECT_EQ(symlink("p.ips", path("a.smc.bak").c_str()), 0);
         // The spelling differs from the link's target on purpose, so comparing path strings would
         // not find that both are one file.
         return path("./p.ips");
       },
       backup_result::is_the_patch},
      {"the backup a folder",
       [&] {
         std::filesystem::create_directory(path("a.smc.bak"));
         return std::string();
       },
       backup_result::failed},
      {"the backup a FIFO",
       [&] {
         // Opening a FIFO for reading waits for a writer, and there is none; the alarm below
         // bounds that wait.
         EXPECT_EQ(mkfifo(path("a.smc.bak").c_str(), 0666), 0);
         return std::string();
       },
       backup_result::failed},
      {"the backup a link to a device",
       [&] {
         EXPECT_TRUE(make_zero_device(path("zero")));
         EXPECT_EQ(symlink("zero", path("a.smc.bak").c_str()), 0);
         return std::string();
       },
       backup_result::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    // The file's bytes and those handed in come from different seeds, so a backup name that leads
    // to the ROM cannot pass as already equal.
    write_file(path("a.smc"), fixture_bytes(500, 4));
    // Has to run after the ROM is written, because several cases link to it or rename it, and
    // before the snapshot, so that their files are part of it.
    const std::string patch = c.make();
    const auto before = folder_state(folder_);
    backup_report report;
    EXPECT_EQ(result_in_child({},
                              [&] {
                                alarm(10);
                                return code_of(back_up(path("a.smc"),
                                                       fixture_bytes(500, 5),
                                                       report, patch));
                              }),
              std::to_string(code_of(c.result)));
    EXPECT_EQ(folder_state(folder_), before);
  }
}

TEST_F(backup_test, a_failed_copy_keeps_the_earlier_backup_and_leaves_none) {
  const bytes earlier = fixture_bytes(0x100, 7);
  // The numbers behind the cases: 0x3000 bytes are to be written against a limit of 0x1000, so the
  // copy fails partway. A name of 245 bytes grows to 249 with ".bak", which leaves 6 of the 255
  // for what the copy's name adds.
  const struct {
    const char* what;
    std::string rom_name;
    child_setup setup;
    unsigned folder_mode;
    int system_error;
  } cases[] = {
      // Writes past the limit fail with EFBIG, as on a full disk.
      {"the disk full", "a.smc", {false, 0x1000}, 0777, EFBIG},
      {"the folder not writable", "a.smc", {true}, 0555, EACCES},
      // "<rom>.bak" fits the file system's 255 bytes, its copy's name not.
      {"the name too long for the copy's suffix",
       std::string(245, 'r'),
       {},
       0777,
       ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    const std::string rom = path(c.rom_name);
    write_file(rom, fixture_bytes(0x3000));
    write_file(rom + ".bak", earlier);
    // Done after the files are written, since a folder of mode 0555 would refuse new ones to an
    // ordinary user.
    ASSERT_EQ(chmod(folder_.c_str(), c.folder_mode), 0);
    child_result result =
        run_in_child(c.setup, [&](std::vector<std::string>& lines) {
          // Some users may write to a folder whatever its mode. If the child still can, the case
          // proves nothing, so it ends with its own status, 2, apart from 1 for a wrong result.
          if (c.setup.unprivileged && std::fopen(path("probe").c_str(), "wb"))
            return 2;
          backup_report report;
          const backup_result made =
              back_up(rom, fixture_bytes(0x3000, 1), report);
          // The child has its own copy of memory, so the error number travels back as a line of
          // text.
          lines.push_back(std::to_string(report.system_error));
          return made == backup_result::failed ? 0 : 1;
        });
    // Write permission comes back before the checks, so that a failing one does not leave a folder
    // that cannot be emptied.
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    EXPECT_EQ(result.setup_error, "");
    EXPECT_EQ(result.status, 0) << "2: the folder was writable after all";
    EXPECT_EQ(result.lines,
              std::vector<std::string>({std::to_string(c.system_error)}));
    EXPECT_EQ(read_file(rom + ".bak"), earlier);
    EXPECT_EQ(names_in(folder_),
              std::vector<std::string>({c.rom_name, c.rom_name + ".bak"}));
  }
}

}  // namespace
