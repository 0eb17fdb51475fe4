#include "engine/rom_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "engine/rom_expand.h"
#include "tests/test_files.h"

namespace {

using rom_file_test = temp_folder_test;

// Long enough for any call on a few small files; a call that blocks on a
// FIFO is killed instead of hanging the suite.
constexpr unsigned TIME_LIMIT_SECONDS = 10;

// Runs call in a forked child under the time limit. Returns its result as
// text, or a note when it was killed (it hung) or could not run.
std::string within_time_limit(const std::function<int()>& call) {
  return result_in_child({}, [&] {
    alarm(TIME_LIMIT_SECONDS);
    return call();
  });
}

// Leaves a UNIX socket at path (bound, then closed: the name stays).
bool make_socket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (socket_fd < 0) return false;
  bool bound = bind(socket_fd, reinterpret_cast<sockaddr*>(&address),
                    sizeof address) == 0;
  close(socket_fd);
  return bound;
}

bool is_symlink(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

unsigned mode_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : ~0u;
}

ino_t inode_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_F(rom_file_test, measures_by_reading_the_whole_file) {
  const struct {
    size_t size;
  } cases[] = {{0}, {1}, {(1 << 20) - 1}, {1 << 20}, {0x300200}};
  for (const auto& c : cases) {
    write_file(path("rom"), bytes(c.size, 0x11));
    EXPECT_EQ(measure_file_size(path("rom")), static_cast<int32_t>(c.size));
  }
  EXPECT_EQ(measure_file_size(path("missing")), SIZE_FAILED);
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

  write_file(rom, {});
  ASSERT_EQ(make_backup(rom), BACKUP_MADE);
  EXPECT_TRUE(read_file(path("a.smc.bak")).empty());
  EXPECT_EQ(names_in(folder_), std::vector<std::string>({"a.smc", "a.smc.bak"}))
      << "no temporary file is left";
}

TEST_F(rom_file_test, backup_has_the_roms_permission_bits) {
  for (unsigned mode : {0600u, 0640u}) {
    const std::string rom = path("a.smc");
    write_file(rom, patterned(100));
    ASSERT_EQ(chmod(rom.c_str(), mode), 0);
    ASSERT_EQ(make_backup(rom), BACKUP_MADE);
    EXPECT_EQ(mode_of(path("a.smc.bak")), mode) << std::oct << mode;
  }
}

// Whatever already has the temporary copy's name stays as it was, and
// nothing is written through it: the copy goes under another name.
TEST_F(rom_file_test, a_name_taken_at_the_temporary_path_is_left_alone) {
  const std::string victim = path("victim");
  const std::string never_created = path("never_created");
  const std::string taken = path("a.smc.bak.tmp");
  const struct {
    const char* what;
    std::function<int()> plant;
    std::function<bool()> still_there;
  } cases[] = {
      {"a link to another file",
       [&] { return symlink(victim.c_str(), taken.c_str()); },
       [&] { return is_symlink(taken); }},
      {"a dangling link",
       [&] { return symlink(never_created.c_str(), taken.c_str()); },
       [&] { return is_symlink(taken) && !file_exists(never_created); }},
      {"a hard link to another file",
       [&] { return link(victim.c_str(), taken.c_str()); },
       [&] { return inode_of(taken) == inode_of(victim); }},
      {"the user's own file",
       [&] {
         write_file(taken, {9, 9, 9});
         return 0;
       },
       [&] {
         return read_file(taken) == bytes({9, 9, 9});
       }},
      {"a FIFO", [&] { return mkfifo(taken.c_str(), 0666); },
       [&] {
         struct stat status;
         return lstat(taken.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    const std::string rom = path("a.smc");
    const std::string backup = path("a.smc.bak");
    write_file(rom, patterned(0x2345));
    write_file(backup, {1, 2});
    write_file(victim, {5, 6, 7});
    ASSERT_EQ(c.plant(), 0);

    EXPECT_EQ(within_time_limit([&] { return make_backup(rom); }),
              std::to_string(BACKUP_MADE));
    EXPECT_EQ(read_file(backup), patterned(0x2345));
    EXPECT_FALSE(is_symlink(backup));
    EXPECT_EQ(read_file(victim), bytes({5, 6, 7}));
    EXPECT_TRUE(c.still_there());
    EXPECT_EQ(names_in(folder_),
              std::vector<std::string>(
                  {"a.smc", "a.smc.bak", "a.smc.bak.tmp", "victim"}))
        << "no other file is left";
  }
}

// The backup's own name is replaced as a name: a link there is swapped for
// the copy, and what it pointed to is not written.
TEST_F(rom_file_test, backup_replaces_a_link_at_its_name_not_its_target) {
  const std::string rom = path("a.smc");
  write_file(rom, patterned(400));
  write_file(path("victim"), {5, 6, 7});
  ASSERT_EQ(symlink("victim", path("a.smc.bak").c_str()), 0);
  ASSERT_EQ(make_backup(rom), BACKUP_MADE);
  EXPECT_FALSE(is_symlink(path("a.smc.bak")));
  EXPECT_EQ(read_file(path("a.smc.bak")), patterned(400));
  EXPECT_EQ(read_file(path("victim")), bytes({5, 6, 7}));
}

TEST_F(rom_file_test, backup_tries_further_names_while_they_are_taken) {
  const std::string rom = path("a.smc");
  write_file(rom, patterned(300));
  write_file(path("a.smc.bak.tmp"), {1});
  write_file(path("a.smc.bak.tmp.1"), {2});
  ASSERT_EQ(make_backup(rom), BACKUP_MADE);
  EXPECT_EQ(read_file(path("a.smc.bak")), patterned(300));
  EXPECT_EQ(read_file(path("a.smc.bak.tmp")), bytes({1}));
  EXPECT_EQ(read_file(path("a.smc.bak.tmp.1")), bytes({2}));
  EXPECT_EQ(names_in(folder_).size(), 4u);
}

// A backup that would replace the ROM itself or the patch, under any
// spelling, is refused before anything is copied: every file stays as it
// was.
TEST_F(rom_file_test, backup_that_names_the_rom_or_the_patch_fails) {
  const struct {
    const char* what;
    // Makes the files; returns the patch path to hand in.
    std::function<std::string()> make;
  } cases[] = {
      {"the backup a link to the ROM",
       [&] {
         write_file(path("a.smc"), patterned(500));
         EXPECT_EQ(symlink(path("a.smc").c_str(), path("a.smc.bak").c_str()),
                   0);
         return std::string();
       }},
      {"the backup a hard link of the ROM",
       [&] {
         write_file(path("a.smc"), patterned(500));
         EXPECT_EQ(link(path("a.smc").c_str(), path("a.smc.bak").c_str()), 0);
         return std::string();
       }},
      {"the ROM a link to its own backup",
       [&] {
         write_file(path("a.smc.bak"), patterned(500));
         EXPECT_EQ(symlink("a.smc.bak", path("a.smc").c_str()), 0);
         return std::string();
       }},
      {"the patch is the backup",
       [&] {
         write_file(path("a.smc"), patterned(500));
         write_file(path("a.smc.bak"), {'P', 'A', 'T', 'C', 'H'});
         return path("a.smc.bak");
       }},
      {"the backup a link to the patch",
       [&] {
         write_file(path("a.smc"), patterned(500));
         write_file(path("p.ips"), {'P', 'A', 'T', 'C', 'H'});
         EXPECT_EQ(symlink("p.ips", path("a.smc.bak").c_str()), 0);
         return path("./p.ips");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    const std::string patch = c.make();
    std::map<std::string, bytes> before;
    std::set<std::string> links;
    for (const std::string& name : names_in(folder_)) {
      before[name] = read_file(path(name));
      if (is_symlink(path(name))) links.insert(name);
    }

    EXPECT_EQ(make_backup(path("a.smc"), patch), BACKUP_FAILED);
    std::map<std::string, bytes> after;
    for (const std::string& name : names_in(folder_)) {
      after[name] = read_file(path(name));
      EXPECT_EQ(is_symlink(path(name)), links.count(name) == 1) << name;
    }
    EXPECT_EQ(after, before);
  }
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
  EXPECT_EQ(names_in(folder_),
            std::vector<std::string>({"a.smc", "a.smc.bak"}));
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

TEST_F(rom_file_test, backup_cut_short_by_a_full_disk_fails_and_leaves_none) {
  const std::string rom = path("a.smc");
  const std::string backup = path("a.smc.bak");
  write_file(rom, patterned(0x300200));
  write_file(backup, {7, 7});
  child_setup setup;
  setup.file_size_limit = 0x180000;
  child_result result = run_in_child(setup, [&](std::vector<std::string>&) {
    return make_backup(rom) == BACKUP_FAILED ? 0 : 1;
  });
  EXPECT_EQ(result.setup_error, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(backup), bytes({7, 7}));
  EXPECT_EQ(names_in(folder_),
            std::vector<std::string>({"a.smc", "a.smc.bak"}));
}

TEST_F(rom_file_test, a_backup_name_too_long_for_the_suffix_still_works) {
  // The backup's name fits the file system's limit of 255 bytes; with the
  // temporary copy's ".tmp" it would not, so the copy takes a short name.
  const std::string name = std::string(250, 'r');
  const std::string rom = path(name);
  write_file(rom, patterned(3000));
  EXPECT_EQ(make_backup(rom), BACKUP_MADE);
  EXPECT_EQ(read_file(rom + ".bak"), patterned(3000));
  EXPECT_EQ(names_in(folder_), std::vector<std::string>({name, name + ".bak"}));

  // A ROM whose backup name itself is too long gets no backup, and no copy
  // is left behind.
  const std::string longest = std::string(252, 's');
  write_file(path(longest), patterned(3000));
  EXPECT_EQ(make_backup(path(longest)), BACKUP_FAILED);
  EXPECT_EQ(names_in(folder_),
            std::vector<std::string>({name, name + ".bak", longest}));
}

TEST_F(rom_file_test, restore_puts_the_backup_back_in_place) {
  const struct {
    const char* what;
    size_t rom_size;
    size_t backup_size;
  } cases[] = {
      {"the ROM grew", 0x600200, 0x300200},
      {"the ROM was cut short", 0x1000, 0x300200},
      {"same length", 0x300200, 0x300200},
      {"an empty backup", 0x1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rom = path("a.smc");
    write_file(rom, patterned(c.rom_size, 1));
    write_file(path("a.smc.bak"), patterned(c.backup_size, 2));
    const ino_t inode = inode_of(rom);
    ASSERT_EQ(restore_backup(rom), RESTORE_DONE);
    EXPECT_EQ(read_file(rom), patterned(c.backup_size, 2));
    EXPECT_EQ(inode_of(rom), inode) << "the ROM is written in place";
    EXPECT_EQ(read_file(path("a.smc.bak")), patterned(c.backup_size, 2));
  }
}

TEST_F(rom_file_test, restore_without_its_files_fails_and_creates_nothing) {
  write_file(path("a.smc.bak"), patterned(100));
  EXPECT_EQ(restore_backup(path("a.smc")), RESTORE_FAILED);
  EXPECT_FALSE(file_exists(path("a.smc"))) << "the ROM is never created";

  write_file(path("b.smc"), patterned(100, 1));
  EXPECT_EQ(restore_backup(path("b.smc")), RESTORE_FAILED);
  EXPECT_EQ(read_file(path("b.smc")), patterned(100, 1));

  // A "backup" that is the ROM under another name is no copy to put back.
  ASSERT_EQ(link(path("b.smc").c_str(), path("b.smc.bak").c_str()), 0);
  EXPECT_EQ(restore_backup(path("b.smc")), RESTORE_FAILED);
  EXPECT_EQ(read_file(path("b.smc")), patterned(100, 1));
}

TEST_F(rom_file_test, same_file_sees_through_spellings_and_links) {
  write_file(path("a"), {1});
  write_file(path("twin"), {1});
  ASSERT_EQ(symlink("a", path("soft").c_str()), 0);
  ASSERT_EQ(link(path("a").c_str(), path("hard").c_str()), 0);
  std::filesystem::create_directory(path("sub"));
  const struct {
    std::string other;
    bool same;
  } cases[] = {
      {path("a"), true},        {folder_ + "/./a", true},
      {path("sub/../a"), true}, {path("soft"), true},
      {path("hard"), true},     {path("twin"), false},
      {path("missing"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_file(path("a"), c.other), c.same) << c.other;
    EXPECT_EQ(same_file(c.other, path("a")), c.same) << c.other;
  }
  EXPECT_FALSE(same_file(path("missing"), path("missing")));
}

TEST_F(rom_file_test, one_run_at_a_time_holds_the_rom) {
  const std::string rom = path("a.smc");
  write_file(rom, patterned(100));
  owned_file first;
  ASSERT_EQ(lock_rom_for_run(rom, first), RUN_LOCK_TAKEN);
  EXPECT_TRUE(first.is_open());

  owned_file second;
  EXPECT_EQ(lock_rom_for_run(rom, second), RUN_LOCK_BUSY);
  EXPECT_FALSE(second.is_open());
  EXPECT_EQ(lock_rom_for_run(folder_ + "/./a.smc", second), RUN_LOCK_BUSY);

  ASSERT_TRUE(close_file(first));
  EXPECT_EQ(lock_rom_for_run(rom, second), RUN_LOCK_TAKEN);

  owned_file none;
  EXPECT_EQ(lock_rom_for_run(path("missing"), none), RUN_LOCK_UNAVAILABLE);
  EXPECT_FALSE(none.is_open());
  EXPECT_EQ(read_file(rom), patterned(100));
}

// FIFOs, devices and folders are refused by every call that opens the ROM
// or its backup, without blocking, and are left as they were.
TEST_F(rom_file_test, only_regular_files_are_used) {
  // As ROMs, each with a regular backup beside it for the restore.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
  std::filesystem::create_directory(path("folder"));
  ASSERT_EQ(symlink("/dev/null", path("null").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", path("zero").c_str()), 0);
  ASSERT_TRUE(make_socket(path("socket")));
  const std::string roms[] = {path("fifo"), path("folder"), path("null"),
                              path("zero"), path("socket")};
  for (const std::string& rom : roms) write_file(rom + ".bak", {4, 4});
  // As backups, beside a regular ROM.
  write_file(path("r1"), patterned(100));
  ASSERT_EQ(mkfifo(path("r1.bak").c_str(), 0666), 0);
  write_file(path("r2"), patterned(100));
  std::filesystem::create_directory(path("r2.bak"));
  write_file(path("r3"), patterned(100));
  ASSERT_EQ(symlink("/dev/null", path("r3.bak").c_str()), 0);
  const std::string roms_beside_a_special_backup[] = {path("r1"), path("r2"),
                                                      path("r3")};

  const struct {
    const char* call;
    std::function<int(const std::string& rom)> run;
    int refused;
    bool opens_the_backup;
  } calls[] = {
      {"measure_file_size", measure_file_size, SIZE_FAILED, false},
      {"make_backup", [](const std::string& rom) { return make_backup(rom); },
       BACKUP_FAILED, true},
      {"restore_backup", restore_backup, RESTORE_FAILED, true},
      {"lock_rom_for_run",
       [](const std::string& rom) {
         owned_file lock;
         return lock_rom_for_run(rom, lock);
       },
       RUN_LOCK_UNAVAILABLE, false},
      {"expand_rom",
       [](const std::string& rom) { return expand_rom(rom, 0x100, true); },
       EXPAND_FAILED, false},
      {"add_copier_header",
       [](const std::string& rom) { return add_copier_header(rom); },
       HEADER_FAILED, false},
  };
  for (const auto& call : calls) {
    for (const std::string& rom : roms) {
      SCOPED_TRACE(std::string(call.call) + " on " + rom);
      EXPECT_EQ(within_time_limit([&] { return call.run(rom); }),
                std::to_string(call.refused));
    }
    if (!call.opens_the_backup) continue;
    for (const std::string& rom : roms_beside_a_special_backup) {
      SCOPED_TRACE(std::string(call.call) + " on " + rom + " beside its .bak");
      EXPECT_EQ(within_time_limit([&] { return call.run(rom); }),
                std::to_string(call.refused));
      EXPECT_EQ(read_file(rom), patterned(100));
    }
  }
  for (const std::string& rom : roms)
    EXPECT_EQ(read_file(rom + ".bak"), bytes({4, 4})) << rom;
  EXPECT_TRUE(std::filesystem::is_empty(path("folder")));
  struct stat status;
  ASSERT_EQ(lstat(path("r1.bak").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_TRUE(std::filesystem::is_directory(path("r2.bak")));
  EXPECT_TRUE(is_symlink(path("r3.bak")));
  EXPECT_EQ(names_in(folder_).size(), 16u) << "no file was made";
}

}  // namespace
