#include <sys/wait.h>

#include <cstdlib>

#include "shell/terminal_front_end.h"
#include "test_files.h"

namespace {

TEST(terminal_options, parses_choices_and_refuses_the_rest) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    backup_answer backup;
    std::string rom, patch;
  } cases[] = {
      {{"a.smc", "b.ips"}, true, backup_answer::ask, "a.smc", "b.ips"},
      {{"--backup", "a.smc", "b.ips"},
       true,
       backup_answer::yes,
       "a.smc",
       "b.ips"},
      {{"a.smc", "--no-backup", "b.ips"},
       true,
       backup_answer::no,
       "a.smc",
       "b.ips"},
      {{"", "b.ips"}, true, backup_answer::ask, "", "b.ips"},
      {{"--", "-odd name", "b.ips"},
       true,
       backup_answer::ask,
       "-odd name",
       "b.ips"},
      {{"-", "b.ips"}, true, backup_answer::ask, "-", "b.ips"},
      {{"a.smc"}, false, backup_answer::ask, "", ""},
      {{"a.smc", "b.ips", "c"}, false, backup_answer::ask, "", ""},
      {{}, false, backup_answer::ask, "", ""},
      {{"--force", "a.smc", "b.ips"}, false, backup_answer::ask, "", ""},
      {{"--backup", "--no-backup", "a.smc", "b.ips"},
       false,
       backup_answer::ask,
       "",
       ""},
  };
  for (const auto& c : cases) {
    terminal_options options;
    std::string error = parse_terminal_options(c.args, options);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(options.backup, c.backup);
    EXPECT_EQ(options.rom, c.rom);
    EXPECT_EQ(options.patch, c.patch);
  }
  terminal_options options;
  EXPECT_EQ(parse_terminal_options({"--help"}, options), "");
  EXPECT_TRUE(options.help);
}

class dovrel_binary_test : public temp_folder_test {
 protected:
  // Runs dovrel with the arguments (each quoted for the shell) and no input.
  int run(const std::vector<std::string>& args) {
    std::string command = DOVREL_BINARY;
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " </dev/null >'" + path("out") + "' 2>'" + path("err") + "'";
    int status = std::system(command.c_str());
    out_ = as_text(read_file(path("out")));
    err_ = as_text(read_file(path("err")));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string as_text(const bytes& content) {
    return std::string(content.begin(), content.end());
  }
  std::string out_, err_;
};

TEST_F(dovrel_binary_test, a_whole_run_prints_every_box_and_exits_0) {
  write_file(path("game.smc"), patterned(0x300200));
  write_file(path("hack.ips"), ips_builder().record(0x400300, {7}).end().data);
  EXPECT_EQ(run({"--backup", path("game.smc"), path("hack.ips")}), 0);
  EXPECT_EQ(
      out_,
      "This patch looks fine.\n"
      "Want to make a backup, just in case?\nPatching the ROM is a "
      "one-way deal.  It cannot be undone.\nIt's best to keep at least "
      "one backup.\n(--backup: yes)\n"
      "Backup successfully saved to " +
          path("game.smc") +
          ".bak\n\n"
          "If you want to use the backup ROM again, just rename it without "
          "the extra .bak extension.\n"
          "Just so you know, I automatically expanded the ROM to accommodate "
          "the patch.\nIt should be about 6 megabytes large now.\n\nDon't "
          "panic; this is completely normal.\n"
          "Congratulations!  ROM successfully patched!\n");
  EXPECT_EQ(err_, "");
  EXPECT_EQ(read_file(path("game.smc")).size(), 0x600200u);
  EXPECT_EQ(read_file(path("game.smc.bak")), patterned(0x300200));
}

TEST_F(dovrel_binary_test, without_a_terminal_the_backup_question_is_no) {
  write_file(path("game.smc"), patterned(0x100));
  write_file(path("hack.ips"), ips_builder().record(0x10, {7}).end().data);
  EXPECT_EQ(run({path("game.smc"), path("hack.ips")}), 0);
  EXPECT_FALSE(file_exists(path("game.smc.bak")));
  EXPECT_EQ(read_file(path("game.smc"))[0x10], 7);
  EXPECT_EQ(run({"--no-backup", path("game.smc"), path("hack.ips")}), 0);
  EXPECT_FALSE(file_exists(path("game.smc.bak")));
}

TEST_F(dovrel_binary_test, failures_go_to_stderr_and_exit_1) {
  write_file(path("game.smc"), patterned(0x100));
  write_file(path("junk.ips"), {'N', 'O', 'P', 'E', '!'});
  EXPECT_EQ(run({"--backup", path("game.smc"), path("junk.ips")}), 1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_,
            "IPS patch header unrecognized.\nAre you sure this is a clean "
            "patch file?\n");

  EXPECT_EQ(run({path("game.smc"), path("game.smc")}), 1);
  EXPECT_EQ(err_,
            "Huh?: Hey!  Are you trying to patch the patch with "
            "itself?\nThat won't work!\n");

  EXPECT_EQ(run({"", path("junk.ips")}), 1);
  EXPECT_EQ(out_, "Please load a ROM first.\n");
  EXPECT_EQ(read_file(path("game.smc")), patterned(0x100));
}

TEST_F(dovrel_binary_test, usage_errors_exit_2_and_help_exits_0) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"only.smc"}, {"--nope", "a", "b"}}) {
    EXPECT_EQ(run(args), 2);
    EXPECT_NE(err_.find("usage: dovrel"), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
  }
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(out_.rfind("usage: dovrel [--backup | --no-backup] ROM PATCH", 0),
            0u);
}

}  // namespace
