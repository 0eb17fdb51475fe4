// Names another program (or another user, in a folder both can write) has
// planted beside the ROM, and spellings that name one file twice, met by the
// dovrel program itself. A planted name is never written through, followed
// or consumed; two names of one file are told apart from two files.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "command/messages.h"
#include "tests/fault_program.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

class links_test : public dovrel_run_test {
 protected:
  program_result dovrel(const std::vector<std::string>& args) {
    return run_dovrel(args, folder_, work());
  }
};

// What stands at a name, enough to tell that nothing changed it.
struct name_state {
  fs::file_type type;
  std::string link_target;  // for a symlink
  ino_t inode = 0;
  nlink_t links = 0;
  bytes content;  // for a regular file
  bool operator==(const name_state& other) const {
    return type == other.type && link_target == other.link_target &&
           inode == other.inode && links == other.links &&
           content == other.content;
  }
};

name_state state_of(const std::string& name) {
  name_state state{fs::symlink_status(name).type(), "", 0, 0, {}};
  struct stat info;
  if (lstat(name.c_str(), &info) == 0) {
    state.inode = info.st_ino;
    state.links = info.st_nlink;
  }
  if (state.type == fs::file_type::symlink)
    state.link_target = fs::read_symlink(name).string();
  if (state.type == fs::file_type::regular) state.content = read_file(name);
  return state;
}

TEST_F(links_test, a_name_planted_at_the_backups_temporary_name_is_left_be) {
  // Each plants something in the folder; "victim" is a file outside the
  // ROM's names that a careless backup would write through.
  struct planted_case {
    const char* name;
    const char* planted_at;
    void (*plant)(const std::string& at, const std::string& victim);
  };
  const planted_case cases[] = {
      {"a symlink to another file at ROM.bak.tmp", "r.smc.bak.tmp",
       [](const std::string& at, const std::string& victim) {
         fs::create_symlink(victim, at);
       }},
      {"a dangling symlink at ROM.bak.tmp", "r.smc.bak.tmp",
       [](const std::string& at, const std::string& victim) {
         fs::create_symlink(victim + ".missing", at);
       }},
      {"a hard link to another file at ROM.bak.tmp", "r.smc.bak.tmp",
       [](const std::string& at, const std::string& victim) {
         fs::create_hard_link(victim, at);
       }},
      {"the user's own file at ROM.bak.tmp", "r.smc.bak.tmp",
       [](const std::string& at, const std::string&) {
         write_file(at, patterned(300, 8));
       }},
      {"a symlink to another file as the old backup", "r.smc.bak",
       [](const std::string& at, const std::string& victim) {
         fs::create_symlink(victim, at);
       }},
  };
  const patch_case patch = small_rom_case();
  for (const planted_case& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(patch, false);
    const std::string victim = in_work("victim");
    const bytes victim_bytes = patterned(200, 7);
    write_file(victim, victim_bytes);
    c.plant(in_work(c.planted_at), victim);
    const bool planted_at_backup = std::string(c.planted_at) == "r.smc.bak";
    const name_state planted = state_of(in_work(c.planted_at));
    const std::vector<std::string> names_before = names_in(work());

    program_result run = dovrel({"--backup", "r.smc", "p.ips"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(run.printed(MSG_DONE.text));
    EXPECT_EQ(read_file(in_work("r.smc")), patch.expected_rom());
    EXPECT_EQ(fs::symlink_status(in_work("r.smc.bak")).type(),
              fs::file_type::regular);
    EXPECT_EQ(read_file(in_work("r.smc.bak")), patch.rom);
    EXPECT_EQ(read_file(victim), victim_bytes) << "written through";
    EXPECT_FALSE(file_exists(victim + ".missing")) << "link target created";
    if (!planted_at_backup) {
      EXPECT_TRUE(state_of(in_work(c.planted_at)) == planted)
          << "the planted name was changed";
    }
    // Nothing else is left beside the ROM: no temporary copy.
    std::vector<std::string> names_after = names_before;
    if (!planted_at_backup) names_after.push_back("r.smc.bak");
    std::sort(names_after.begin(), names_after.end());
    EXPECT_EQ(names_in(work()), names_after);
  }
}

TEST_F(links_test, two_names_of_one_file_are_found_out) {
  struct spelling_case {
    const char* name;
    std::vector<std::string> args;
    void (*make_names)(const std::string& work);
    std::vector<const char*> boxes;
  };
  const std::vector<const char*> backup_refused{
      MSG_LOOKS_FINE.text, MSG_BACKUP_QUESTION.text, MSG_BACKUP_FAILED.text};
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
         fs::create_hard_link(work + "/p.ips", work + "/link.smc");
       },
       {MSG_SAME_FILE.text}},
      {"the ROM's backup name as the patch",
       {"--backup", "r.smc", "r.smc.bak"},
       [](const std::string& work) {
         fs::copy_file(work + "/p.ips", work + "/r.smc.bak");
       },
       backup_refused},
      {"the patch hard-linked at the ROM's backup name",
       {"--backup", "r.smc", "p.ips"},
       [](const std::string& work) {
         fs::create_hard_link(work + "/p.ips", work + "/r.smc.bak");
       },
       backup_refused},
      {"a ROM that is a symlink to its own backup name",
       {"--backup", "link.smc", "p.ips"},
       [](const std::string& work) {
         fs::create_symlink("link.smc.bak", work + "/link.smc");
         fs::copy_file(work + "/r.smc", work + "/link.smc.bak");
       },
       backup_refused},
      {"a ROM that is a hard link to its own backup name",
       {"--backup", "link.smc", "p.ips"},
       [](const std::string& work) {
         fs::create_hard_link(work + "/r.smc", work + "/link.smc");
         fs::create_hard_link(work + "/r.smc", work + "/link.smc.bak");
       },
       backup_refused},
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
      at = (run.out + run.err).find(box, at);
      EXPECT_NE(at, std::string::npos) << "no box " << box << " in\n"
                                       << run.out << run.err;
    }
    EXPECT_FALSE(run.printed(MSG_DONE.text));
    // Every file and name is as it was.
    std::vector<std::pair<std::string, name_state>> after;
    for (const std::string& name : names_in(work()))
      after.push_back({name, state_of(in_work(name))});
    EXPECT_TRUE(after == before) << "a file changed";
  }
}

TEST_F(links_test, the_backup_has_the_roms_permission_bits) {
  const patch_case patch = small_rom_case();
  for (mode_t mode : {0600, 0640, 0604}) {
    SCOPED_TRACE(mode);
    lay_out(patch, false);
    ASSERT_EQ(chmod(in_work("r.smc").c_str(), mode), 0);
    // An old backup anyone may read must not keep its bits either.
    write_file(in_work("r.smc.bak"), {1});
    ASSERT_EQ(chmod(in_work("r.smc.bak").c_str(), 0666), 0);

    EXPECT_EQ(dovrel({"--backup", "r.smc", "p.ips"}).exit_code, 0);
    struct stat info;
    ASSERT_EQ(stat(in_work("r.smc.bak").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode);
    EXPECT_EQ(read_file(in_work("r.smc.bak")), patch.rom);
  }
}

TEST_F(links_test, a_rom_name_too_long_for_the_temporary_name_is_backed_up) {
  // 250 bytes: the backup's name fits in a folder entry (255 bytes), the
  // name with ".tmp" after it does not.
  const std::string rom = std::string(250 - 4, 'r') + ".smc";
  const patch_case patch = small_rom_case();
  write_file(in_work(rom), patch.rom);
  write_file(in_work("p.ips"), patch.patch());

  program_result run = dovrel({"--backup", rom, "p.ips"});
  // The copy takes a short name in the folder, and none is left behind.
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(read_file(in_work(rom + ".bak")), patch.rom);
  EXPECT_EQ(read_file(in_work(rom)), patch.expected_rom());
  EXPECT_EQ(names_in(work()),
            (std::vector<std::string>{"p.ips", rom, rom + ".bak"}));
}

}  // namespace
