/*
 * Checks the engine's file layer against real files in a temporary folder: opening and creating,
 * reading and writing at offsets, identity, the run lock, moves, and the error code left by a
 * failure. Expected results come from separate helpers or direct system calls, so the layer isn't
 * judged by its own reads. Many cases put a link, a FIFO or a taken name where a plain file is
 * expected, then look at the bystander files as well as at the return value.
 */
#include "engine/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "tests/test_files.h"

namespace {

using file_io_test = temp_folder_test;

TEST_F(file_io_test, only_regular_files_open_and_nothing_blocks) {
  write_file(path("rom"), {1, 2, 3});
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_TRUE(make_null_device(path("null")));
  // A FIFO nobody writes to would block a plain open for reading forever.
  alarm(10);
  // On Linux a FIFO opened for both reading and writing doesn't block, so only the read pass can
  // hang; the other pass shows that the FIFO is refused for its kind.
  for (file_access access : {file_access::read, file_access::read_write}) {
    EXPECT_TRUE(open_regular_file(path("rom"), access));
    EXPECT_FALSE(open_regular_file(path("fifo"), access));
    EXPECT_FALSE(open_regular_file(folder_, access));
    EXPECT_FALSE(open_regular_file(path("null"), access));
    EXPECT_FALSE(open_regular_file(path("missing"), access));
  }
  // An alarm that goes off ends the whole test process, which turns a stuck open into a failure.
  // It has to be cancelled here or it could strike a later test.
  alarm(0);
  EXPECT_FALSE(file_exists(path("missing"))) << "an open never creates";
}

TEST_F(file_io_test, reads_and_writes_at_offsets_and_tells_the_end) {
  write_file(path("rom"), {1, 2, 3, 4});
  owned_file file = open_regular_file(path("rom"), file_access::read_write);
  ASSERT_TRUE(file);
  unsigned char got[8] = {};
  // Asking for 8 bytes from offset 1 of a 4-byte file gives the 3 that are there; a start past the
  // end gives 0, not an error.
  EXPECT_EQ(read_at(file, 1, got, 8), 3);
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(read_at(file, 9, got, 8), 0);

  const unsigned char far[] = {0xEE};
  ASSERT_TRUE(write_at(file, 6, far, 1));
  EXPECT_EQ(file_length(file), 7);
  ASSERT_EQ(ftruncate(file.get(), 2), 0);
  ASSERT_TRUE(sync_file(file));
  EXPECT_TRUE(close_file(file));
  EXPECT_FALSE(file);
  EXPECT_EQ(read_file(path("rom")), bytes({1, 2}));

  // The truncation above removed the gap before its bytes were looked at, so the same write is
  // made again: bytes 4 and 5 must be zero, with 0xEE at 6.
  write_file(path("rom"), {1, 2, 3, 4});
  file = open_regular_file(path("rom"), file_access::read_write);
  ASSERT_TRUE(write_at(file, 6, far, 1));
  close_file(file);
  EXPECT_EQ(read_file(path("rom")), bytes({1, 2, 3, 4, 0, 0, 0xEE}))
      << "a write past the end fills the gap with zeros";
}

TEST_F(file_io_test, a_new_file_is_never_made_through_an_existing_name) {
  const bytes victim_bytes{7, 7, 7};
  write_file(path("victim"), victim_bytes);
  write_file(path("taken"), {1});
  ASSERT_EQ(symlink(path("victim").c_str(), path("link").c_str()), 0);
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
  ASSERT_EQ(link(path("victim").c_str(), path("hard").c_str()), 0);

  // Following "link" or writing through "hard" would reach the victim's bytes, and following
  // "dangling" would make "nowhere".
  for (const char* name : {"taken", "link", "dangling", "hard"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(create_new_file(path(name), file_permissions()));
  }
  EXPECT_EQ(read_file(path("victim")), victim_bytes);
  EXPECT_EQ(read_file(path("taken")), bytes{1});
  EXPECT_FALSE(file_exists(path("nowhere"))) << "a dangling link was followed";

  // The bits asked for, whatever the umask says.
  mode_t old_mask = umask(077);
  file_permissions like;
  like.mode = 0640;
  owned_file created = create_new_file(path("new"), like);
  // The mask belongs to the whole process, so it is put back before an assertion can leave the
  // test. Under 077 a plain create would turn 0640 into 0600.
  umask(old_mask);
  ASSERT_TRUE(created);
  struct stat status;
  ASSERT_EQ(fstat(created.get(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(file_io_test, identity_sees_through_spellings_and_links) {
  write_file(path("rom"), {1});
  // The same byte as in "rom", so equal contents can't pass for the same file.
  write_file(path("other"), {1});
  ASSERT_EQ(symlink(path("rom").c_str(), path("soft").c_str()), 0);
  ASSERT_EQ(link(path("rom").c_str(), path("hard").c_str()), 0);
  const file_identity rom = identity_of_path(path("rom"));
  ASSERT_TRUE(rom.known);
  for (const std::string& spelling :
       {folder_ + "/./rom", folder_ + "//rom", path("soft"), path("hard")}) {
    SCOPED_TRACE(spelling);
    EXPECT_TRUE(same_identity(identity_of_path(spelling), rom));
  }
  EXPECT_FALSE(same_identity(identity_of_path(path("other")), rom));
  EXPECT_FALSE(identity_of_path(path("missing")).known);
  // Two unknown identities never match, even for one and the same missing path.
  EXPECT_FALSE(same_identity(identity_of_path(path("missing")),
                             identity_of_path(path("missing"))));
  owned_file open = open_regular_file(path("hard"), file_access::read);
  EXPECT_TRUE(same_identity(identity_of(open), rom));
}

TEST_F(file_io_test, one_holder_of_the_run_lock_at_a_time) {
  write_file(path("rom"), {1});
  owned_file first = open_regular_file(path("rom"), file_access::read);
  // Both handles are in one process, so the lock must belong to the open file: classic POSIX
  // record locks would be granted to both.
  owned_file second = open_regular_file(path("rom"), file_access::read);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(try_lock_for_run(first), lock_attempt::taken);
  EXPECT_EQ(try_lock_for_run(second), lock_attempt::held_elsewhere);
  close_file(first);
  EXPECT_EQ(try_lock_for_run(second), lock_attempt::taken)
      << "closing the holder frees the lock";
}

TEST_F(file_io_test, a_move_over_puts_the_new_file_in_place_of_a_link) {
  write_file(path("victim"), {7});
  write_file(path("new"), {1, 2});
  ASSERT_EQ(symlink(path("victim").c_str(), path("bak").c_str()), 0);
  ASSERT_EQ(move_over(path("new"), path("bak")), move_outcome::moved);
  EXPECT_EQ(read_file(path("bak")), bytes({1, 2}));
  // The link itself was replaced; the file it pointed to keeps its byte.
  EXPECT_EQ(read_file(path("victim")), bytes{7});
  EXPECT_FALSE(file_exists(path("new")));
  EXPECT_TRUE(remove_file(path("bak")));
  EXPECT_FALSE(remove_file(path("bak")));
}

TEST_F(file_io_test, a_failure_leaves_the_systems_code_and_words) {
  const struct {
    std::function<bool()> fail;
    int code;
    const char* words;
  } cases[] = {
      {[&] {
         return open_regular_file(path("missing"), file_access::read).is_open();
       },
       ENOENT, "No such file or directory"},
      {[&] {
         write_file(path("taken"), {1});
         return create_new_file(path("taken"), file_permissions()).is_open();
       },
       EEXIST, "File exists"},
      {[&] { return open_regular_file(folder_, file_access::read).is_open(); },
       EISDIR, "Is a directory"},
      {[&] {
         // ASSERT_TRUE can't be used here, since it returns without a value and this lambda
         // returns bool.
         EXPECT_TRUE(make_null_device(path("null")));
         return open_regular_file(path("null"), file_access::read).is_open();
       },
       EINVAL, "Invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    // Cleared so that a code left by the case before can't satisfy this one.
    errno = 0;
    EXPECT_FALSE(c.fail());
    EXPECT_EQ(last_system_error(), c.code);
    EXPECT_EQ(system_error_text(c.code), c.words);
  }
  EXPECT_EQ(system_error_text(ENOSPC), "No space left on device");
}

TEST_F(file_io_test, a_move_to_a_free_name_never_replaces_one) {
  write_file(path("from"), {1});
  write_file(path("taken"), {2});
  // A check that follows links would take this name for free, as its target doesn't exist.
  ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
  for (const char* to : {"taken", "dangling"}) {
    SCOPED_TRACE(to);
    EXPECT_EQ(move_to_free_name(path("from"), path(to)),
              move_outcome::not_moved);
    EXPECT_EQ(last_system_error(), EEXIST);
  }
  EXPECT_EQ(read_file(path("taken")), bytes{2});
  // Succeeds only if both refused moves left the source in place.
  EXPECT_EQ(move_to_free_name(path("from"), path("free")), move_outcome::moved);
  EXPECT_EQ(read_file(path("free")), bytes{1});
  EXPECT_FALSE(file_exists(path("from")));
}

}  // namespace
