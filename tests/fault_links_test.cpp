// Names another program (or another user, in a folder both can write) has
// planted beside the ROM, a ROM reached through a link or with other names,
// and spellings that name one file twice, met by the dovrel program itself.
// A planted name is never written through, followed or consumed; the swap
// replaces the file the ROM's name stands for and nothing its other names
// stand for; two names of one file are told apart from two files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "command/messages.h"
#include "engine/file_io.h"
#include "engine/limits.h"
#include "engine/rom_file.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

// Fixture for the tests below. Each lays out a work folder, plants names in it, runs the program
// as a user would, then compares names, inodes and bytes with what stood there before.
class links_test : public dovrel_run_test {
 protected:
  // Passes work() along with the arguments, so that bare names such as "r.smc" or "../work/p.ips"
  // are spelled relative to the work folder, where in_work() finds the same files.
  program_result dovrel(const std::vector<std::string>& args) {
    return run_dovrel(args, folder_, work());
  }
};

// What stands at a name, enough to tell that nothing changed it.
struct name_state {
  // Taken without following links, so a symlink and the file it leads to have different types
  // here.
  fs::file_type type;
  std::string link_target;  // for a symlink
  // Tells a file left alone from one replaced by a new file with the same bytes, which content by
  // itself can't do.
  ino_t inode = 0;
  // Changes when a hard link to the same file is added or removed, even through another name.
  nlink_t links = 0;
  bytes content;  // for a regular file
  // Permission bits and times are not compared: two states can be equal although a mode or a
  // timestamp differs.
  bool operator==(const name_state& other) const {
    return type == other.type && link_target == other.link_target &&
           inode == other.inode && links == other.links &&
           content == other.content;
  }
};

// Describes the name itself, not what it leads to: symlink_status and lstat both stop at a link. A
// name that doesn't exist gives the type not_found, with the other fields zero or empty, and no
// failure.
name_state state_of(const std::string& name) {
  name_state state{fs::symlink_status(name).type(), "", 0, 0, {}};
  struct stat info;
  // If lstat fails, inode and links keep their zeros.
  if (lstat(name.c_str(), &info) == 0) {
    state.inode = info.st_ino;
    state.links = info.st_nlink;
  }
  if (state.type == fs::file_type::symlink)
    state.link_target = fs::read_symlink(name).string();
  // Read for regular files only: opening a symlink would give its target's bytes, and a dangling
  // one has none to give.
  if (state.type == fs::file_type::regular) state.content = read_file(name);
  return state;
}

// Plants one thing per round and checks three things after the run: the ROM and backup are right,
// the victim is untouched, and the planted name is exactly what it was. The run must succeed under
// some other name, not refuse.
TEST_F(links_test, a_name_planted_at_a_new_files_name_is_left_be) {
  // Each plants something in the folder; "victim" is a file outside the
  // ROM's names that a careless run would write through or remove.
  struct planted_case {
    const char* name;
    const char* planted_at;
    // A plain function pointer, so the lambdas stored here can't capture; whatever they need comes
    // in through at and victim.
    void (*plant)(const std::string& at, const std::string& victim);
  };
  const auto link_to_victim = [](const std::string& at,
                                 const std::string& victim) {
    fs::create_symlink(victim, at);
  };
  const auto dangling_link = [](const std::string& at,
                                const std::string& victim) {
    // Opening this name to create a file, without O_EXCL, would make the missing target. That is
    // why the test looks for victim.missing after the run.
    fs::create_symlink(victim + ".missing", at);
  };
  const auto hard_link_to_victim = [](const std::string& at,
                                      const std::string& victim) {
    // Not a link that lstat could reveal: the planted name is a regular file sharing the victim's
    // inode, so truncating or writing it would change the victim too.
    fs::create_hard_link(victim, at);
  };
  const planted_case cases[] = {
      {"a symlink to another file at the backup copy's name",
       "r.smc.bak.dovrel-new", link_to_victim},
      {"a dangling symlink at the backup copy's name", "r.smc.bak.dovrel-new",
       dangling_link},
      {"a hard link to another file at the backup copy's name",
       "r.smc.bak.dovrel-new", hard_link_to_victim},
      {"a symlink to another file at the new image's name", "r.smc.dovrel-new",
       link_to_victim},
      {"a dangling symlink at the new image's name", "r.smc.dovrel-new",
       dangling_link},
      {"a hard link to another file at the new image's name",
       "r.smc.dovrel-new", hard_link_to_victim},
      {"the user's own file at a name this program no longer uses",
       "r.smc.bak.tmp",
       [](const std::string& at, const std::string&) {
         write_file(at, fixture_bytes(300, 8));
       }},
  };
  const patch_case patch = small_rom_case();
  for (const planted_case& c : cases) {
    SCOPED_TRACE(c.name);
    // With false there is no older backup in the folder, so r.smc.bak is a new name after the run.
    // Each round needs the folder laid out anew: the create functions throw if last round's
    // planted name still stands.
    lay_out(patch, false);
    const std::string victim = in_work("victim");
    const bytes victim_bytes = fixture_bytes(200, 7);
    write_file(victim, victim_bytes);
    c.plant(in_work(c.planted_at), victim);
    // Taken after planting and before the run. For the hard link it records a count of 2, so
    // unlinking the name or replacing it would show.
    const name_state planted = state_of(in_work(c.planted_at));
    const std::vector<std::string> names_before = names_in(work());

    program_result run = dovrel({"--backup", "r.smc", "p.ips"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(run.printed(MSG_DONE.text));
    EXPECT_TRUE(same_bytes(read_file(in_work("r.smc")), patch.expected_rom()));
    // Checks the type as well as the bytes: had the planted symlink been renamed onto the ROM,
    // reading r.smc would follow it and the bytes alone could still match.
    EXPECT_EQ(fs::symlink_status(in_work("r.smc")).type(),
              fs::file_type::regular);
    EXPECT_EQ(fs::symlink_status(in_work("r.smc.bak")).type(),
              fs::file_type::regular);
    EXPECT_EQ(read_file(in_work("r.smc.bak")), patch.rom);
    EXPECT_EQ(read_file(victim), victim_bytes) << "written through";
    EXPECT_FALSE(file_exists(victim + ".missing")) << "link target created";
    EXPECT_TRUE(state_of(in_work(c.planted_at)) == planted)
        << "the planted name was changed";
    // Nothing else is left beside the ROM: no new file under another name.
    std::vector<std::string> names_after = names_before;
    names_after.push_back("r.smc.bak");
    // names_in is compared as a sorted list, and r.smc.bak was appended last: after p.ips, r.smc,
    // r.smc.bak.dovrel-new and victim it has to move up to third place.
    std::sort(names_after.begin(), names_after.end());
    EXPECT_EQ(names_in(work()), names_after);
  }
}

// Here the link stands at the backup's final name, not at a temporary one. It is treated like any
// older backup: moved to r.smc.bak.1 as a link, with a regular file put in its place.
TEST_F(links_test,
       a_link_at_the_backups_name_is_kept_aside_not_written_through) {
  const patch_case patch = small_rom_case();
  lay_out(patch, false);
  const bytes victim_bytes = fixture_bytes(200, 7);
  write_file(in_work("victim"), victim_bytes);
  fs::create_symlink(in_work("victim"), in_work("r.smc.bak"));

  program_result run = dovrel({"--backup", "r.smc", "p.ips"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(same_bytes(read_file(in_work("r.smc")), patch.expected_rom()));
  EXPECT_EQ(fs::symlink_status(in_work("r.smc.bak")).type(),
            fs::file_type::regular);
  EXPECT_EQ(read_file(in_work("r.smc.bak")), patch.rom);
  // read_symlink throws if the name isn't a link, so this also proves that the link itself was
  // moved and not a copy of its target.
  EXPECT_EQ(fs::read_symlink(in_work("r.smc.bak.1")).string(),
            in_work("victim"));
  EXPECT_EQ(read_file(in_work("victim")), victim_bytes);
}

// The swap must land on r.smc, at the end of the chain. A rename onto link.smc would turn the link
// into a regular file and leave r.smc unpatched.
TEST_F(links_test, the_file_a_link_names_is_patched_and_the_link_stays) {
  const patch_case patch = small_rom_case();
  const struct {
    const char* name;
    const char* link_to;  // what link.smc says
  } cases[] = {
      {"a link beside its file", "r.smc"},
      {"a link to a link", "middle.smc"},
      {"a link by its whole path", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(patch, false);
    // Made in each round although only "a link to a link" goes through it, so that one list of
    // names fits every case at the end.
    fs::create_symlink("r.smc", in_work("middle.smc"));
    // Null stands for the ROM's whole path, which is known only at run time and so can't be in the
    // table.
    const std::string link_to = c.link_to ? c.link_to : rom();
    fs::create_symlink(link_to, in_work("link.smc"));

    program_result run = dovrel({"--backup", "link.smc", "p.ips"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(fs::read_symlink(in_work("link.smc")).string(), link_to);
    EXPECT_EQ(fs::read_symlink(in_work("middle.smc")).string(), "r.smc");
    EXPECT_EQ(fs::symlink_status(rom()).type(), fs::file_type::regular);
    EXPECT_TRUE(same_bytes(read_file(rom()), patch.expected_rom()));
    // The backup is named after the name the user chose.
    EXPECT_EQ(read_file(in_work("link.smc.bak")), patch.rom);
    // The whole list, so a backup named r.smc.bak, or a leftover copy beside either name, fails
    // the test.
    EXPECT_EQ(names_in(work()),
              (std::vector<std::string>{"link.smc", "link.smc.bak",
                                        "middle.smc", "p.ips", "r.smc"}));
  }
}

// Patching in place would change the bytes seen through other.smc as well. Moving a new file over
// r.smc leaves the old inode to the other name.
TEST_F(links_test, the_roms_other_names_keep_the_original) {
  const patch_case patch = small_rom_case();
  lay_out(patch, false);
  fs::create_hard_link(rom(), in_work("other.smc"));
  const name_state other = state_of(in_work("other.smc"));

  program_result run = dovrel({"--no-backup", "r.smc", "p.ips"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(same_bytes(read_file(rom()), patch.expected_rom()));
  // The other name still stands for the file it did, with its bytes; only
  // its count of names went down by the one the swap took away.
  name_state other_after = state_of(in_work("other.smc"));
  EXPECT_EQ(other_after.inode, other.inode);
  EXPECT_EQ(other_after.content, patch.rom);
  EXPECT_EQ(other_after.links, 1u);
}

// Covers names that differ as text but reach one file, through a path, a symlink or a hard link.
// Each run must stop with exit status 1 before it changes anything.
TEST_F(links_test, two_names_of_one_file_are_found_out) {
  struct spelling_case {
    const char* name;
    std::vector<std::string> args;
    void (*make_names)(const std::string& work);
    // The boxes in the order they must appear; the last one says why the run stopped.
    std::vector<const char*> boxes;
  };
  // These runs get as far as the backup question, since patch and ROM are different files; the
  // clash is with the name the backup would take.
  const std::vector<const char*> backup_is_the_patch{
      MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text,
      MSG_BACKUP_IS_THE_PATCH.text};
  const std::vector<const char*> backup_is_the_rom{MSG_LOOKS_FINE.text,
                                                   MSG_BACKUP_QUESTION.text,
                                                   MSG_BACKUP_IS_THE_ROM.text};
  const spelling_case cases[] = {
      {"patch and ROM through ./",
       {"--no-backup", "p.ips", "./p.ips"},
       [](const std::string&) {},
       {MSG_SAME_FILE.text}},
      {"patch and ROM through the folder's own name",
       {"--no-backup", "p.ips", "../work/p.ips"},
       [](const std::string&) {},
       {MSG_SAME_FILE.text}},
      {"a ROM that is a symlink to the patch",
       {"--no-backup", "link.smc", "p.ips"},
       [](const std::string& work) {
         fs::create_symlink("p.ips", work + "/link.smc");
       },
       {MSG_SAME_FILE.text}},
      {"a ROM that is a hard link to the patch",
       {"--no-backup", "link.smc", "p.ips"},
       [](const std::string& work) {
         // Resolving paths can't find this one: both names are real directory entries, and only
         // the device and inode numbers show that they are one file.
         fs::create_hard_link(work + "/p.ips", work + "/link.smc");
       },
       {MSG_SAME_FILE.text}},
      {"the ROM's backup name as the patch",
       {"--backup", "r.smc", "r.smc.bak"},
       [](const std::string& work) {
         // A copy, so it is a file apart from p.ips. The clash comes from the arguments: the patch
         // given is r.smc.bak, the very name that r.smc's backup would take.
         fs::copy_file(work + "/p.ips", work + "/r.smc.bak");
       },
       backup_is_the_patch},
      {"the patch hard-linked at the ROM's backup name",
       {"--backup", "r.smc", "p.ips"},
       [](const std::string& work) {
         fs::create_hard_link(work + "/p.ips", work + "/r.smc.bak");
       },
       backup_is_the_patch},
      {"a ROM that is a symlink to its own backup name",
       {"--backup", "link.smc", "p.ips"},
       [](const std::string& work) {
         // The link dangles until the next line creates its target; symlink creation doesn't check
         // that the target exists.
         fs::create_symlink("link.smc.bak", work + "/link.smc");
         fs::copy_file(work + "/r.smc", work + "/link.smc.bak");
       },
       backup_is_the_rom},
      {"a ROM that is a hard link to its own backup name",
       {"--backup", "link.smc", "p.ips"},
       [](const std::string& work) {
         // Gives one inode three names: r.smc, link.smc and link.smc.bak.
         fs::create_hard_link(work + "/r.smc", work + "/link.smc");
         fs::create_hard_link(work + "/r.smc", work + "/link.smc.bak");
       },
       backup_is_the_rom},
  };
  const patch_case patch = small_rom_case();
  for (const spelling_case& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(patch, false);
    c.make_names(work());
    std::vector<std::pair<std::string, name_state>> before;
    for (const std::string& name : names_in(work()))
      before.push_back({name, state_of(in_work(name))});

    program_result run = dovrel(c.args);
    EXPECT_EQ(run.exit_code, 1);
    // Each box in turn, as the terminal prints it.
    size_t at = 0;
    for (const char* box : c.boxes) {
      // Searching on from the last match enforces the order. Standard output comes first in the
      // joined text, so a box on standard error counts as later than any on standard output. After
      // a miss, at is npos and the boxes that follow are reported missing too.
      at = (run.out + run.err).find(box, at);
      EXPECT_NE(at, std::string::npos) << "no box " << box << " in\n"
                                       << run.out << run.err;
    }
    EXPECT_FALSE(run.printed(MSG_DONE.text));
    // Every file and name is as it was.
    std::vector<std::pair<std::string, name_state>> after;
    for (const std::string& name : names_in(work()))
      after.push_back({name, state_of(in_work(name))});
    // Compares names as well as states, so an added, removed or renamed file fails just as a
    // changed one does.
    EXPECT_TRUE(after == before) << "a file changed";
  }
}

TEST_F(links_test,
       the_backup_and_the_patched_rom_have_the_roms_permission_bits) {
  const patch_case patch = small_rom_case();
  // Chosen through a symbolic link too: the link's own bits (0777) are no
  // file's.
  for (const char* chosen : {"r.smc", "link.smc"})
    for (mode_t mode : {0600, 0640, 0604, 0755}) {
      // to_string writes the mode in decimal: 0600 shows up in a failure as 384 and 0755 as 493.
      SCOPED_TRACE(std::string(chosen) + " " + std::to_string(mode));
      lay_out(patch, false);
      // chmod sets the bits exactly; a mode given when a file is created would be cut down by the
      // umask.
      ASSERT_EQ(chmod(in_work("r.smc").c_str(), mode), 0);
      const std::string backup = std::string(chosen) + ".bak";
      if (chosen != std::string("r.smc"))
        fs::create_symlink("r.smc", in_work(chosen));
      // An old backup anyone may read must not lend its bits to the new one.
      write_file(in_work(backup), {1});
      ASSERT_EQ(chmod(in_work(backup).c_str(), 0666), 0);

      EXPECT_EQ(dovrel({"--backup", chosen, "p.ips"}).exit_code, 0);
      for (const std::string& name : {std::string("r.smc"), backup}) {
        struct stat info;
        ASSERT_EQ(stat(in_work(name).c_str(), &info), 0);
        // The mask keeps the permission, set-id and sticky bits and drops the file type, which
        // st_mode also holds.
        EXPECT_EQ(info.st_mode & 07777, mode) << name;
      }
      EXPECT_EQ(read_file(in_work(backup)), patch.rom);
      EXPECT_TRUE(
          same_bytes(read_file(in_work("r.smc")), patch.expected_rom()));
    }
}

TEST_F(links_test, a_rom_name_too_long_for_a_new_files_name_is_refused) {
  // A folder entry holds 255 bytes. The new image's name is the ROM's and
  // ".dovrel-new" (11 bytes), the backup copy's the ROM's and
  // ".bak.dovrel-new" (15).
  const struct {
    // The length of the whole ROM name, ".smc" included. With 250 bytes the new image's name would
    // need 261. With 244 it needs exactly 255 and fits, while the backup copy's needs 259 and
    // doesn't.
    size_t length;
    bool backup;
    const char* box;  // null: patched
  } cases[] = {
      {250, false, MSG_NAME_TOO_LONG.text},
      {250, true, MSG_BACKUP_FAILED.text},
      {244, true, MSG_BACKUP_FAILED.text},
      {244, false, nullptr},
  };
  const patch_case patch = small_rom_case();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.backup ? ", backup" : ""));
    lay_out(patch, false);
    // The four bytes taken off make room for ".smc", so the name comes out at exactly c.length.
    const std::string rom = std::string(c.length - 4, 'r') + ".smc";
    fs::rename(in_work("r.smc"), in_work(rom));

    program_result run =
        dovrel({c.backup ? "--backup" : "--no-backup", rom, "p.ips"});
    if (!c.box) {
      EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
      EXPECT_TRUE(same_bytes(read_file(in_work(rom)), patch.expected_rom()));
    } else {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_TRUE(run.printed(c.box)) << run.out << run.err;
      // The system's own words for the cause, after the box.
      EXPECT_TRUE(run.printed(
          "(The system said: " + system_error_text(ENAMETOOLONG) + ".)"))
          << run.out << run.err;
      EXPECT_EQ(read_file(in_work(rom)), patch.rom);
    }
    // Holds for the patched case too, as it runs with --no-backup. In the refused ones it shows
    // that no backup and no partial file was left.
    EXPECT_EQ(names_in(work()), (std::vector<std::string>{"p.ips", rom}));
  }
}

// Every name a run needs taken: each ends in the box that says what stands
// in the way, and nothing changes.
TEST_F(links_test, names_in_the_way_end_in_the_box_that_names_them) {
  struct taken_case {
    const char* name;
    bool backup;
    void (*plant)(const std::string& work);
    const char* box;
  };
  const taken_case cases[] = {
      {"every numbered name for the earlier backup taken", true,
       [](const std::string& work) {
         // An earlier backup with bytes unlike the ROM's, so the run has something to keep aside
         // and must look for a numbered name.
         write_file(work + "/r.smc.bak", fixture_bytes(40, 3));
         // Numbers run from 1 up to and including the count, unlike the new-file names below,
         // which run from 0 to one less than the count.
         for (int n = 1; n <= NUMBERED_BACKUP_NAME_COUNT; ++n)
           write_file(work + "/r.smc.bak." + std::to_string(n), {1});
       },
       MSG_BACKUP_NUMBERED_NAMES_TAKEN.text},
      {"every name for the backup's copy a planted link", true,
       [](const std::string& work) {
         // All the links dangle toward one name. If the run followed any of them and created the
         // file, "nowhere" would turn up in the list of names afterwards.
         for (int n = 0; n < NEW_FILE_NAME_COUNT; ++n)
           fs::create_symlink(
               work + "/nowhere",
               new_file_name(work + "/r.smc.bak" + NEW_FILE_SUFFIX, n));
       },
       MSG_BACKUP_NAMES_TAKEN.text},
      {"every name for the new image a planted link", false,
       [](const std::string& work) {
         // Uses the engine's own count, suffix and naming function, so the test still takes every
         // name if one of them changes.
         for (int n = 0; n < NEW_FILE_NAME_COUNT; ++n)
           fs::create_symlink(
               work + "/nowhere",
               new_file_name(work + "/r.smc" + NEW_FILE_SUFFIX, n));
       },
       MSG_NEW_FILE_NAMES_TAKEN.text},
  };
  const patch_case patch = small_rom_case();
  for (const taken_case& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(patch, false);
    c.plant(work());
    std::vector<std::pair<std::string, name_state>> before;
    for (const std::string& name : names_in(work()))
      before.push_back({name, state_of(in_work(name))});

    // The new image's case runs without a backup, so r.smc.bak can't appear and upset the
    // comparison with the state before.
    program_result run =
        dovrel({c.backup ? "--backup" : "--no-backup", "r.smc", "p.ips"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.printed(c.box)) << run.out << run.err;
    EXPECT_FALSE(run.printed(MSG_DONE.text));
    std::vector<std::pair<std::string, name_state>> after;
    for (const std::string& name : names_in(work()))
      after.push_back({name, state_of(in_work(name))});
    EXPECT_TRUE(after == before) << "a file changed";
  }
}

}  // namespace
