#include "engine/rom_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "tests/test_files.h"

namespace {

using rom_file_test = temp_folder_test;

// Long enough for any call on a few small files; a call that blocks on a
// FIFO is killed instead of hanging the suite.
constexpr unsigned TIME_LIMIT_SECONDS = 10;

// Runs call in a forked child under the time limit. Returns its result as
// text, or a note when it was killed (it hung) or could not run.
std::string within_time_limit(const std::function<int()>& call,
                              const child_setup& setup = {}) {
  return result_in_child(setup, [&] {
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

unsigned mode_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : ~0u;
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
  write_file(rom, fixture_bytes(100));
  owned_file first;
  ASSERT_EQ(lock_rom_for_run(rom, first), run_lock_result::taken);
  EXPECT_TRUE(first.is_open());

  owned_file second;
  EXPECT_EQ(lock_rom_for_run(rom, second), run_lock_result::busy);
  EXPECT_FALSE(second.is_open());
  EXPECT_EQ(lock_rom_for_run(folder_ + "/./a.smc", second),
            run_lock_result::busy);

  ASSERT_TRUE(close_file(first));
  EXPECT_EQ(lock_rom_for_run(rom, second), run_lock_result::taken);

  owned_file none;
  EXPECT_EQ(lock_rom_for_run(path("missing"), none),
            run_lock_result::unavailable);
  EXPECT_FALSE(none.is_open());
  EXPECT_EQ(read_file(rom), fixture_bytes(100));
}

// FIFOs, devices and folders are refused by every call that opens the ROM
// or its backup, without blocking, and are left as they were.
// FIFOs, devices, sockets and folders get no lock, without blocking: the
// run that follows refuses them when it reads the ROM.
TEST_F(rom_file_test, what_is_no_rom_file_gets_no_run_lock) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
  std::filesystem::create_directory(path("folder"));
  ASSERT_TRUE(make_null_device(path("null-device")));
  ASSERT_TRUE(make_zero_device(path("zero-device")));
  ASSERT_EQ(symlink("null-device", path("null").c_str()), 0);
  ASSERT_EQ(symlink("zero-device", path("zero").c_str()), 0);
  ASSERT_TRUE(make_socket(path("socket")));
  for (const char* name : {"fifo", "folder", "null", "zero", "socket"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(within_time_limit([&] {
                owned_file lock;
                const run_lock_result result =
                    lock_rom_for_run(path(name), lock);
                return lock.is_open() ? 99 : code_of(result);
              }),
              std::to_string(code_of(run_lock_result::unavailable)));
  }
  EXPECT_TRUE(std::filesystem::is_empty(path("folder")));
  EXPECT_EQ(names_in(folder_).size(), 7u) << "no file was made";
}

// ---------------------------------------------------------------- read once

// A time long past, so that any write afterwards gives the file another
// modification time, however coarse the file system's clock is.
void make_old(const std::string& path) {
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A file of length bytes that takes no room: reading it would take the
// time and memory the limits are there to spare.
void write_sparse(const std::string& path, uint64_t length) {
  write_file(path, {});
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
}

TEST_F(rom_file_test, the_rom_and_the_patch_are_read_whole_once) {
  const bytes content = fixture_bytes(0x300200, 3);
  write_file(path("a.smc"), content);
  rom_snapshot rom;
  int system_error = -1;
  ASSERT_EQ(read_rom_file(path("a.smc"), rom, system_error),
            file_read_result::read);
  EXPECT_EQ(system_error, 0);
  EXPECT_EQ(bytes(rom.data.begin(), rom.data.end()), content);
  EXPECT_EQ(rom.real_path, path("a.smc"));
  EXPECT_TRUE(same_stamp(rom.stamp, stamp_of_path(path("a.smc"))));
  EXPECT_EQ(rom.stamp.length, content.size());

  bytes patch;
  write_file(path("p.ips"), {});
  ASSERT_EQ(read_patch_file(path("p.ips"), patch, system_error),
            file_read_result::read);
  EXPECT_TRUE(patch.empty());
}

TEST_F(rom_file_test, files_beyond_the_limits_are_refused_before_reading) {
  const struct {
    const char* what;
    uint64_t length;
    file_read_result rom_result;
    file_read_result patch_result;
  } cases[] = {
      {"a ROM at the limit", ROM_SIZE_LIMIT, file_read_result::read,
       file_read_result::read},
      {"a byte past the ROM's limit", ROM_SIZE_LIMIT + 1,
       file_read_result::too_large, file_read_result::read},
      {"a patch at the limit", PATCH_SIZE_LIMIT, file_read_result::too_large,
       file_read_result::read},
      {"a byte past the patch's limit", PATCH_SIZE_LIMIT + 1,
       file_read_result::too_large, file_read_result::too_large},
      // Read first, this would take hours and more memory than there is.
      {"a terabyte", uint64_t{1} << 40, file_read_result::too_large,
       file_read_result::too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_sparse(path("big"), c.length);
    rom_snapshot rom;
    int system_error = 0;
    EXPECT_EQ(read_rom_file(path("big"), rom, system_error), c.rom_result);
    if (c.rom_result == file_read_result::read) {
      EXPECT_EQ(rom.data.size(), c.length);
    } else {
      EXPECT_LE(rom.data.capacity(), 1u) << "nothing was read into memory";
    }
    bytes patch;
    EXPECT_EQ(read_patch_file(path("big"), patch, system_error),
              c.patch_result);
    if (c.patch_result != file_read_result::read) {
      EXPECT_LE(patch.capacity(), 1u);
    }
  }
}

// Whatever is no ROM file is refused with what it is, without blocking and
// without being changed.
TEST_F(rom_file_test, what_is_no_rom_file_is_refused_as_what_it_is) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
  std::filesystem::create_directory(path("folder"));
  ASSERT_TRUE(make_socket(path("socket")));
  ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
  ASSERT_TRUE(make_null_device(path("null")));
  write_file(path("file"), {1});
  write_file(path("kernel"), {});
  const struct {
    std::string path;
    file_read_result result;
    int system_error;
    // Seen at "kernel" in the child's own mount namespace: kernel
    // pseudo-files look like regular files, and writing one changes the
    // system (these calls only read).
    const char* kernel_file = nullptr;
  } cases[] = {
      {path("missing"), file_read_result::missing, ENOENT},
      {path("file/below"), file_read_result::missing, ENOTDIR},
      {path("dangling"), file_read_result::missing, ENOENT},
      {path("folder"), file_read_result::not_regular, EISDIR},
      {path("fifo"), file_read_result::not_regular, EINVAL},
      {path("socket"), file_read_result::not_regular, ENXIO},
      {path("null"), file_read_result::not_regular, EINVAL},
      {path("kernel"), file_read_result::not_regular, EINVAL,
       "/proc/self/oom_score_adj"},
      {path("kernel"), file_read_result::not_regular, EINVAL,
       "/sys/kernel/mm/transparent_hugepage/enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kernel_file ? c.kernel_file : c.path);
    child_setup setup;
    if (c.kernel_file) {
      if (access(c.kernel_file, F_OK) != 0) continue;  // not on this kernel
      setup.kernel_files = {{c.kernel_file, c.path}};
    }
    EXPECT_EQ(within_time_limit(
                  [&] {
                    rom_snapshot rom;
                    int system_error = 0;
                    const file_read_result result =
                        read_rom_file(c.path, rom, system_error);
                    return system_error == c.system_error ? code_of(result)
                                                          : 99;
                  },
                  setup),
              std::to_string(code_of(c.result)));
    EXPECT_EQ(
        within_time_limit(
            [&] {
              bytes patch;
              int system_error = 0;
              return code_of(read_patch_file(c.path, patch, system_error));
            },
            setup),
        std::to_string(code_of(c.result)));
  }
  EXPECT_TRUE(std::filesystem::is_empty(path("folder")));
}

// The rename that puts the patched image in place would replace a read-only
// ROM, or another user's, as readily as any other: such a ROM is refused
// when it is read, each as what it is. The patch needs reading only.
TEST_F(rom_file_test, a_rom_that_may_not_be_written_is_refused_when_read) {
  const struct {
    const char* what;
    bool own;  // the user's own file (else root's)
    unsigned mode;
    file_read_result result;
  } cases[] = {
      {"the user's ROM, mode 0444", true, 0444, file_read_result::read_only},
      {"another user's ROM, mode 0644", false, 0644,
       file_read_result::not_allowed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("a.smc"), fixture_bytes(0x1000));
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path("a.smc").c_str(), c.own ? UNPRIVILEGED_ID : 0,
                      c.own ? UNPRIVILEGED_ID : 0),
                0);
    }
    ASSERT_EQ(chmod(path("a.smc").c_str(), c.mode), 0);
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    int status = run_unprivileged([&] {
      if (can_open_for_writing(path("a.smc"))) return 2;  // proves nothing
      rom_snapshot rom;
      bytes patch;
      int system_error = 0;
      if (read_rom_file(path("a.smc"), rom, system_error) != c.result ||
          system_error != EACCES || !rom.data.empty())
        return 1;
      return read_patch_file(path("a.smc"), patch, system_error) ==
                         file_read_result::read &&
                     patch == fixture_bytes(0x1000)
                 ? 0
                 : 3;
    });
    EXPECT_EQ(status, 0) << "2: the ROM was writable after all";
    EXPECT_EQ(read_file(path("a.smc")), fixture_bytes(0x1000));
    std::filesystem::remove(path("a.smc"));
  }
}

// ---------------------------------------------------------------- the swap

// The swap of a ROM just read; a ROM that could not be read is no swap at
// all (rom_move_failed, with the read's system_error).
replace_result read_then_replace(const std::string& rom, const bytes& image,
                                 int& system_error,
                                 const std::function<void()>& meanwhile = {}) {
  rom_snapshot snapshot;
  if (read_rom_file(rom, snapshot, system_error) != file_read_result::read)
    return replace_result::rom_move_failed;
  if (meanwhile) meanwhile();
  return replace_rom_file(snapshot, image, system_error);
}

TEST_F(rom_file_test, the_image_takes_the_roms_place_with_its_mode) {
  for (unsigned mode : {0600u, 0640u, 0604u}) {
    SCOPED_TRACE(mode);
    const std::string rom = path("a.smc");
    write_file(rom, fixture_bytes(0x3000, 1));
    ASSERT_EQ(chmod(rom.c_str(), mode), 0);
    int system_error = -1;
    ASSERT_EQ(read_then_replace(rom, fixture_bytes(0x5000, 2), system_error),
              replace_result::replaced);
    EXPECT_EQ(system_error, 0);
    EXPECT_EQ(read_file(rom), fixture_bytes(0x5000, 2));
    EXPECT_EQ(mode_of(rom), mode);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>({"a.smc"}));
  }
}

TEST_F(rom_file_test, root_gives_the_image_the_roms_owner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  const std::string rom = path("a.smc");
  write_file(rom, fixture_bytes(0x100));
  ASSERT_EQ(chown(rom.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID + 1), 0);
  ASSERT_EQ(chmod(rom.c_str(), 04754), 0);
  int system_error = 0;
  ASSERT_EQ(read_then_replace(rom, fixture_bytes(0x200), system_error),
            replace_result::replaced);
  struct stat status;
  ASSERT_EQ(stat(rom.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, UNPRIVILEGED_ID);
  EXPECT_EQ(status.st_gid, UNPRIVILEGED_ID + 1);
  EXPECT_EQ(status.st_mode & 07777, 04754u)
      << "the owner's change kept the bits";
}

// A ROM reached through a link in another folder is replaced where it is:
// the link stays, the new file is made beside the ROM itself, and the
// working folder gets nothing. Another hard link keeps the original.
TEST_F(rom_file_test, links_stay_and_the_file_itself_is_replaced) {
  std::filesystem::create_directory(path("roms"));
  std::filesystem::create_directory(path("links"));
  std::filesystem::create_directory(path("work"));
  const std::string real = path("roms/real.smc");
  write_file(real, fixture_bytes(0x1000, 1));
  ASSERT_EQ(symlink("../roms/real.smc", path("links/game.smc").c_str()), 0);
  ASSERT_EQ(link(real.c_str(), path("roms/other-name.smc").c_str()), 0);

  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(path("work"));
  rom_snapshot snapshot;
  int system_error = 0;
  const file_read_result read =
      read_rom_file("../links/game.smc", snapshot, system_error);
  const replace_result replaced =
      replace_rom_file(snapshot, fixture_bytes(0x1800, 2), system_error);
  std::filesystem::current_path(cwd);

  ASSERT_EQ(read, file_read_result::read);
  EXPECT_EQ(snapshot.real_path, real);
  ASSERT_EQ(replaced, replace_result::replaced);
  EXPECT_TRUE(is_symlink(path("links/game.smc")));
  EXPECT_EQ(read_file(path("links/game.smc")), fixture_bytes(0x1800, 2));
  EXPECT_EQ(read_file(path("roms/other-name.smc")), fixture_bytes(0x1000, 1));
  EXPECT_EQ(names_in(path("roms")),
            std::vector<std::string>({"other-name.smc", "real.smc"}));
  EXPECT_TRUE(std::filesystem::is_empty(path("work")));
}

// Another program changed or replaced the ROM after the run read it: the
// image is not moved in, and what that program left stays.
TEST_F(rom_file_test, a_rom_changed_meanwhile_is_left_as_the_change_left_it) {
  const std::string rom = path("a.smc");
  const bytes theirs = fixture_bytes(0x2000, 9);
  const struct {
    const char* what;
    std::function<void()> change;
    bytes left;
  } cases[] = {
      {"rewritten in place with the same length",
       [&] {
         std::FILE* file = std::fopen(rom.c_str(), "r+b");
         std::fwrite(theirs.data(), 1, theirs.size(), file);
         std::fclose(file);
       },
       theirs},
      {"replaced by a rename",
       [&] {
         write_file(path("theirs"), theirs);
         std::filesystem::rename(path("theirs"), rom);
       },
       theirs},
      {"its modification time changed",
       [&] {
         const timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
         utimensat(AT_FDCWD, rom.c_str(), times, 0);
       },
       fixture_bytes(0x2000, 1)},
      {"removed", [&] { std::filesystem::remove(rom); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(rom, fixture_bytes(0x2000, 1));
    make_old(rom);
    int system_error = 0;
    EXPECT_EQ(read_then_replace(rom, fixture_bytes(0x3000, 2), system_error,
                                c.change),
              replace_result::rom_changed_meanwhile);
    EXPECT_EQ(read_file(rom), c.left);
    const std::vector<std::string> left_names =
        c.left.empty() ? std::vector<std::string>{}
                       : std::vector<std::string>{"a.smc"};
    EXPECT_EQ(names_in(folder_), left_names) << "no new file is left";
  }
}

TEST_F(rom_file_test, taken_names_are_passed_over_and_left_alone) {
  const std::string rom = path("a.smc");
  const std::string base = rom + NEW_FILE_SUFFIX;
  write_file(path("victim"), {5, 6, 7});
  // Something different at each taken name: none is opened or followed.
  auto plant = [&](int attempt) {
    const std::string name = new_file_name(base, attempt);
    switch (attempt % 4) {
      case 0: return symlink(path("nowhere").c_str(), name.c_str());
      case 1: return symlink(path("victim").c_str(), name.c_str());
      case 2: return mkfifo(name.c_str(), 0666);
      default: return link(path("victim").c_str(), name.c_str());
    }
  };
  const struct {
    int taken;
    replace_result result;
  } cases[] = {{1, replace_result::replaced},
               {99, replace_result::replaced},
               {NEW_FILE_NAME_COUNT, replace_result::new_file_names_taken}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taken);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    write_file(path("victim"), {5, 6, 7});
    for (int attempt = 0; attempt < c.taken; ++attempt)
      ASSERT_EQ(plant(attempt), 0);
    write_file(rom, fixture_bytes(0x800, 1));
    auto before = folder_state(folder_);
    int system_error = 0;
    EXPECT_EQ(within_time_limit([&] {
                return code_of(read_then_replace(rom, fixture_bytes(0x900, 2),
                                                 system_error));
              }),
              std::to_string(code_of(c.result)));
    EXPECT_EQ(read_file(rom), c.result == replace_result::replaced
                                  ? fixture_bytes(0x900, 2)
                                  : fixture_bytes(0x800, 1));
    before.erase("a.smc");
    auto after = folder_state(folder_);
    after.erase("a.smc");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(file_exists(path("nowhere")));
  }
}

// The new file can't be made or written: the ROM stays, no new file is
// left, and the system's reason comes back.
TEST_F(rom_file_test, a_new_file_that_fails_leaves_the_rom_and_no_trace) {
  const struct {
    const char* what;
    std::string name;
    child_setup setup;
    unsigned folder_mode;
    replace_result result;
    int system_error;
  } cases[] = {
      {"the folder not writable",
       "a.smc",
       {true},
       0555,
       replace_result::new_file_create_failed,
       EACCES},
      {"the name too long for the suffix",
       std::string(250, 'r'),
       {},
       0777,
       replace_result::new_file_create_failed,
       ENAMETOOLONG},
      // Writes past the limit fail with EFBIG, as on a full disk.
      {"the disk full",
       "a.smc",
       {false, 0x1000},
       0777,
       replace_result::new_file_write_failed,
       EFBIG},
      // The ROM is writable, and so is the folder, but in a sticky folder
      // only the file's owner may rename over it: the file is root's.
      {"the ROM another's in a sticky folder",
       "a.smc",
       {true},
       01777,
       replace_result::rom_move_failed,
       EPERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.result == replace_result::rom_move_failed && geteuid() != 0) continue;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    const std::string rom = path(c.name);
    write_file(rom, fixture_bytes(0x800, 1));
    ASSERT_EQ(chmod(rom.c_str(), 0666), 0);
    ASSERT_EQ(chmod(folder_.c_str(), c.folder_mode), 0);
    child_result result =
        run_in_child(c.setup, [&](std::vector<std::string>& lines) {
          if (c.setup.unprivileged && !(c.folder_mode & 0002) &&
              std::fopen(path("probe").c_str(), "wb"))
            return 2;  // the folder was writable: the case proves nothing
          int system_error = 0;
          lines.push_back(std::to_string(code_of(
              read_then_replace(rom, fixture_bytes(0x2000, 2), system_error))));
          lines.push_back(std::to_string(system_error));
          return 0;
        });
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    EXPECT_EQ(result.setup_error, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.lines,
              std::vector<std::string>({std::to_string(code_of(c.result)),
                                        std::to_string(c.system_error)}));
    EXPECT_EQ(read_file(rom), fixture_bytes(0x800, 1));
    EXPECT_EQ(names_in(folder_), std::vector<std::string>({c.name}));
  }
}

// Reading refuses a kernel pseudo-file; a swap handed one anyway writes
// nothing to it. The child's own memory priority, seen in the folder.
TEST_F(rom_file_test, a_pseudo_file_is_never_written_by_the_swap) {
  const std::string pseudo = path("kernel");
  write_file(pseudo, {});
  child_setup bound;
  bound.kernel_files = {{"/proc/self/oom_score_adj", pseudo}};
  const child_result result =
      run_in_child(bound, [&](std::vector<std::string>& lines) {
        const auto score = [&] {
          std::string text;
          std::getline(std::ifstream(pseudo), text);
          return text;
        };
        const std::string before = score();
        rom_snapshot snapshot;
        snapshot.real_path = real_path_of(pseudo);
        snapshot.stamp = stamp_of_path(pseudo);
        snapshot.data.assign(before.begin(), before.end());
        const std::string other = before == "5" ? "6\n" : "5\n";
        int system_error = 0;
        const replace_result replaced = replace_rom_file(
            snapshot, bytes(other.begin(), other.end()), system_error);
        lines = {replaced != replace_result::replaced ? "refused" : "replaced",
                 system_error != 0 ? "said why" : "said nothing",
                 score() == before ? "unchanged" : "changed"};
        return 0;
      });
  EXPECT_EQ(result.setup_error, "");
  EXPECT_EQ(result.lines,
            std::vector<std::string>({"refused", "said why", "unchanged"}));
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"kernel"});
}

// ----------------------------------------------------------- leftovers

TEST_F(rom_file_test, leftovers_of_killed_runs_go_and_nothing_else) {
  std::filesystem::create_directory(path("roms"));
  const std::string rom = path("roms/a.smc");
  write_file(rom, fixture_bytes(0x100));
  ASSERT_EQ(symlink("roms/a.smc", path("link.smc").c_str()), 0);
  const std::string new_rom = rom + NEW_FILE_SUFFIX;
  const std::string new_backup = rom + ".bak" + NEW_FILE_SUFFIX;
  const std::string by_link = path("link.smc.bak") + NEW_FILE_SUFFIX;
  write_file(path("victim"), {5});
  for (const std::string& leftover :
       {new_rom, new_rom + ".1", new_rom + ".3", new_backup, by_link})
    write_file(leftover, fixture_bytes(0x80));
  // A live run's file, locked by it.
  write_file(new_rom + ".2", {2});
  owned_file live = open_regular_file(new_rom + ".2", file_access::read);
  ASSERT_EQ(try_lock_for_run(live), lock_attempt::taken);
  // Our names, but no files of ours.
  ASSERT_EQ(symlink(path("victim").c_str(), (new_backup + ".1").c_str()), 0);
  ASSERT_EQ(link(path("victim").c_str(), (new_backup + ".2").c_str()), 0);
  // Not our names.
  for (const std::string& other :
       {rom + ".dovrel-new.x", rom + ".tmp", rom + ".bak", rom + ".bak.tmp",
        path("roms/b.smc") + NEW_FILE_SUFFIX,
        rom + NEW_FILE_SUFFIX + "." + std::to_string(NEW_FILE_NAME_COUNT)})
    write_file(other, {3});

  remove_leftovers(path("link.smc"));
  EXPECT_EQ(names_in(path("roms")),
            std::vector<std::string>(
                {"a.smc", "a.smc.bak", "a.smc.bak.dovrel-new.1",
                 "a.smc.bak.dovrel-new.2", "a.smc.bak.tmp",
                 "a.smc.dovrel-new.100", "a.smc.dovrel-new.2",
                 "a.smc.dovrel-new.x", "a.smc.tmp", "b.smc.dovrel-new"}));
  EXPECT_EQ(names_in(folder_),
            std::vector<std::string>({"link.smc", "roms", "victim"}));
  EXPECT_EQ(read_file(path("victim")), bytes{5});

  close_file(live);
  remove_leftovers(rom);
  EXPECT_FALSE(file_exists(new_rom + ".2")) << "its run has ended";
}

// ----------------------------------------------------------- the run lock

// The lock that fails for another reason than another holder (ENOLCK on a
// file system without locks) is no busy ROM: the run goes on without it.
TEST_F(rom_file_test, only_another_holder_makes_a_busy_rom) {
  const struct {
    int system_error;
    lock_attempt attempt;
  } cases[] = {{EWOULDBLOCK, lock_attempt::held_elsewhere},
               {ENOLCK, lock_attempt::unsupported},
               {EINVAL, lock_attempt::unsupported},
               {EBADF, lock_attempt::unsupported}};
  for (const auto& c : cases)
    EXPECT_TRUE(lock_attempt_for_error(c.system_error) == c.attempt)
        << c.system_error;
}

// A finished run swaps a new file in at the ROM's name; the lock on the
// file it replaced is no lock on the ROM any more.
TEST_F(rom_file_test, the_lock_is_taken_on_the_file_the_path_names_now) {
  const std::string rom = path("a.smc");
  write_file(rom, fixture_bytes(0x100, 1));
  owned_file first;
  ASSERT_EQ(lock_rom_for_run(rom, first), run_lock_result::taken);
  int system_error = 0;
  ASSERT_EQ(read_then_replace(rom, fixture_bytes(0x100, 2), system_error),
            replace_result::replaced);
  owned_file second;
  ASSERT_EQ(lock_rom_for_run(rom, second), run_lock_result::taken);
  EXPECT_TRUE(same_identity(identity_of(second), identity_of_path(rom)));
  owned_file third;
  EXPECT_EQ(lock_rom_for_run(rom, third), run_lock_result::busy);
}

}  // namespace
