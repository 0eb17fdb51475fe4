#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "command/messages.h"
#include "shell/terminal_front_end.h"
#include "tests/test_files.h"

namespace {

TEST(terminal_options, parses_choices_and_refuses_the_rest) {
  const answer ask = answer::ask, yes = answer::yes, no = answer::no;
  const struct {
    std::vector<std::string> args;
    bool ok;
    answer backup, header;
    std::string rom, patch;
  } cases[] = {
      {{"a.smc", "b.ips"}, true, ask, ask, "a.smc", "b.ips"},
      {{"--backup", "a.smc", "b.ips"}, true, yes, ask, "a.smc", "b.ips"},
      {{"a.smc", "--no-backup", "b.ips"}, true, no, ask, "a.smc", "b.ips"},
      {{"--add-header", "a.sfc", "b.ips"}, true, ask, yes, "a.sfc", "b.ips"},
      {{"a.sfc", "b.ips", "--no-header"}, true, ask, no, "a.sfc", "b.ips"},
      {{"--no-backup", "--add-header", "a", "b"}, true, no, yes, "a", "b"},
      {{"", "b.ips"}, true, ask, ask, "", "b.ips"},
      {{"--", "-odd name", "b.ips"}, true, ask, ask, "-odd name", "b.ips"},
      {{"-", "b.ips"}, true, ask, ask, "-", "b.ips"},
      {{"a.smc"}, false, ask, ask, "", ""},
      {{"a.smc", "b.ips", "c"}, false, ask, ask, "", ""},
      {{}, false, ask, ask, "", ""},
      {{"--force", "a.smc", "b.ips"}, false, ask, ask, "", ""},
      {{"-H", "a.smc", "b.ips"}, false, ask, ask, "", ""},
      {{"--backup", "--no-backup", "a.smc", "b.ips"}, false, ask, ask, "", ""},
      {{"--backup", "--backup", "a.smc", "b.ips"}, false, ask, ask, "", ""},
      {{"--add-header", "--no-header", "a", "b"}, false, ask, ask, "", ""},
      {{"--no-header", "--no-header", "a", "b"}, false, ask, ask, "", ""},
  };
  for (const auto& c : cases) {
    terminal_options options;
    std::string error = parse_terminal_options(c.args, options);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(options.backup, c.backup);
    EXPECT_EQ(options.header, c.header);
    EXPECT_EQ(options.rom, c.rom);
    EXPECT_EQ(options.patch, c.patch);
    EXPECT_FALSE(options.help || options.version);
  }
}

TEST(terminal_options, help_and_version_need_no_files) {
  const struct {
    std::vector<std::string> args;
    bool help, version;
  } cases[] = {
      {{"--help"}, true, false},
      {{"-h"}, true, false},
      {{"a.smc", "-h"}, true, false},
      {{"--version"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    terminal_options options;
    EXPECT_EQ(parse_terminal_options(c.args, options), "");
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
  }
}

// A box as the terminal prints it: the caption first when it is not the
// program's name.
std::string printed(const box_message& box) {
  std::string caption = box.caption;
  return (caption == PROGRAM_NAME ? "" : caption + ": ") + box.text + "\n";
}

std::string printed_backup_saved(const std::string& rom) {
  return backup_saved_text(rom) + "\n";
}

// Runs dovrel in the folder, on the descriptors given as its standard input,
// output and error, with SIGPIPE as a shell leaves it (whatever this test
// runner did with it). Returns the exit status, or -1 when a signal ended the
// program.
int run_dovrel(const std::string& folder, const std::vector<std::string>& args,
               int in, int out, int err) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return -2;
  if (child == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGALRM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A question that nobody answers ends the child, not the test run.
    alarm(60);
    if (chdir(folder.c_str()) != 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
      _exit(126);
    std::vector<char*> argv{const_cast<char*>(DOVREL_BINARY)};
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(DOVREL_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class dovrel_binary_test : public temp_folder_test {
 protected:
  // Runs dovrel with the given standard input (no terminal) and keeps what it
  // printed in out_ and err_.
  int run(const std::vector<std::string>& args, int in = -1) {
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open_for_output("out");
    int err = open_for_output("err");
    if (in < 0) in = null;
    int status = in < 0 || out < 0 || err < 0
                     ? -3
                     : run_dovrel(folder_, args, in, out, err);
    for (int fd : {null, out, err})
      if (fd >= 0) close(fd);
    out_ = read_text(path("out"));
    err_ = read_text(path("err"));
    return status;
  }
  // Runs dovrel with a pseudo-terminal as its standard input, on which the
  // answers have been typed beforehand.
  int run_at_terminal(const std::vector<std::string>& args,
                      const std::string& typed) {
    int terminal = -1, answers = -1;
    if (openpty(&terminal, &answers, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return -3;
    }
    int status = -3;
    if (write(terminal, typed.data(), typed.size()) ==
        static_cast<ssize_t>(typed.size()))
      status = run(args, answers);
    close(answers);
    close(terminal);
    return status;
  }
  int open_for_output(const std::string& name) {
    return open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                0600);
  }
  std::string out_, err_;
};

TEST_F(dovrel_binary_test, a_whole_run_prints_every_box_and_exits_0) {
  write_file(path("game.smc"), patterned(0x300200));
  write_file(path("hack.ips"), ips_builder().record(0x400300, {7}).end().data);
  EXPECT_EQ(run({"--backup", path("game.smc"), path("hack.ips")}), 0);
  EXPECT_EQ(out_, printed(MSG_LOOKS_FINE) + printed(MSG_BACKUP_QUESTION) +
                      "(--backup: yes)\n" +
                      printed_backup_saved(path("game.smc")) +
                      printed(MSG_GROWN_6MIB) + printed(MSG_DONE));
  EXPECT_EQ(err_, "");
  EXPECT_EQ(read_file(path("game.smc")).size(), 0x600200u);
  EXPECT_EQ(read_file(path("game.smc.bak")), patterned(0x300200));
}

TEST_F(dovrel_binary_test, without_a_terminal_the_backup_question_is_no) {
  write_file(path("game.smc"), patterned(0x100));
  write_file(path("hack.ips"), ips_builder().record(0x10, {7}).end().data);
  EXPECT_EQ(run({path("game.smc"), path("hack.ips")}), 0);
  EXPECT_EQ(out_, printed(MSG_LOOKS_FINE) + printed(MSG_BACKUP_QUESTION) +
                      "(no terminal to answer on: no)\n" + printed(MSG_DONE));
  EXPECT_FALSE(file_exists(path("game.smc.bak")));
  EXPECT_EQ(read_file(path("game.smc"))[0x10], 7);
  EXPECT_EQ(run({"--no-backup", path("game.smc"), path("hack.ips")}), 0);
  EXPECT_FALSE(file_exists(path("game.smc.bak")));
}

TEST_F(dovrel_binary_test, at_a_terminal_the_backup_question_is_asked) {
  write_file(path("game.smc"), patterned(0x100));
  write_file(path("hack.ips"), ips_builder().record(0x10, {7}).end().data);
  const std::string asked =
      printed(MSG_LOOKS_FINE) + printed(MSG_BACKUP_QUESTION);
  const std::string saved = printed_backup_saved(path("game.smc"));
  const struct {
    std::string typed;
    std::string between;  // what follows the question
    bool backup;
  } cases[] = {
      {"y\n", "[y/n] " + saved, true},
      {"yes\n", "[y/n] " + saved, true},
      {"n\n", "[y/n] ", false},
      {"maybe\nY\n", "[y/n] [y/n] " + saved, true},
      {"\x04", "[y/n] \n", false},  // the end of input (Ctrl-D)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    std::remove(path("game.smc.bak").c_str());
    write_file(path("game.smc"), patterned(0x100));
    EXPECT_EQ(run_at_terminal({path("game.smc"), path("hack.ips")}, c.typed),
              0);
    EXPECT_EQ(out_, asked + c.between + printed(MSG_DONE));
    EXPECT_EQ(err_, "");
    EXPECT_EQ(file_exists(path("game.smc.bak")), c.backup);
    EXPECT_EQ(read_file(path("game.smc"))[0x10], 7);
  }
}

// A ROM of exactly 3 MiB has no copier header: the guard asks (on stderr,
// as a warning) before the backup question, and only its own two options
// answer it.
TEST_F(dovrel_binary_test, the_header_guard_is_answered_by_its_options) {
  const bytes headerless = patterned(0x300000);
  // The patch's record lands at ROM offset 0x10 once a header is added.
  write_file(path("hack.ips"), ips_builder().record(0x210, {7}).end().data);
  bytes with_header(0x200 + headerless.size(), 0);
  std::copy(headerless.begin(), headerless.end(), with_header.begin() + 0x200);
  with_header[0x210] = 7;
  bytes as_it_is = headerless;
  as_it_is[0x210] = 7;
  const std::string question = header_question_text(3) + "\n";
  const std::string backup_asked =
      printed(MSG_BACKUP_QUESTION) + "(--no-backup: no)\n";
  const struct {
    std::vector<std::string> options;
    std::string answered;  // what follows the question
    int status;
    std::string out;  // after "This patch looks fine."
    bytes rom;
  } cases[] = {
      {{"--no-backup", "--add-header"},
       "(--add-header: yes)\n",
       0,
       backup_asked + printed(MSG_DONE),
       with_header},
      {{"--no-header", "--no-backup"},
       "(--no-header: no)\n",
       0,
       backup_asked + printed(MSG_DONE),
       as_it_is},
      {{"--no-backup"},
       "(no terminal to answer on: cancel)\n",
       1,
       printed(MSG_HEADER_CANCELLED),
       headerless},
      {{"--backup"},
       "(no terminal to answer on: cancel)\n",
       1,
       printed(MSG_HEADER_CANCELLED),
       headerless},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    write_file(path("game.sfc"), headerless);
    std::vector<std::string> args = c.options;
    args.push_back(path("game.sfc"));
    args.push_back(path("hack.ips"));
    EXPECT_EQ(run(args), c.status);
    EXPECT_EQ(err_, question + c.answered);
    EXPECT_EQ(out_, printed(MSG_LOOKS_FINE) + c.out);
    EXPECT_TRUE(read_file(path("game.sfc")) == c.rom);
    EXPECT_FALSE(file_exists(path("game.sfc.bak")));
  }
}

TEST_F(dovrel_binary_test, at_a_terminal_the_header_guard_is_asked) {
  const bytes headerless = patterned(0x400000);
  write_file(path("hack.ips"), ips_builder().record(0x210, {7}).end().data);
  const std::string question = header_question_text(4) + "\n";
  const std::string saved = printed_backup_saved(path("game.sfc"));
  const std::string backup_asked = printed(MSG_BACKUP_QUESTION) + "[y/n] ";
  const struct {
    std::string typed;
    std::string answered;  // what follows the question
    int status;
    std::string out;  // after "This patch looks fine."
    size_t rom_size;
    bool backup;
  } cases[] = {
      {"y\nn\n", "[y/n/c] ", 0, backup_asked + printed(MSG_DONE), 0x400200,
       false},
      {"n\ny\n", "[y/n/c] ", 0, backup_asked + saved + printed(MSG_DONE),
       0x400000, true},
      {"c\n", "[y/n/c] ", 1, printed(MSG_HEADER_CANCELLED), 0x400000, false},
      {"what\ncancel\n", "[y/n/c] [y/n/c] ", 1, printed(MSG_HEADER_CANCELLED),
       0x400000, false},
      {"\x04", "[y/n/c] \n", 1, printed(MSG_HEADER_CANCELLED), 0x400000,
       false},  // the end of input (Ctrl-D)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    write_file(path("game.sfc"), headerless);
    std::remove(path("game.sfc.bak").c_str());
    EXPECT_EQ(run_at_terminal({path("game.sfc"), path("hack.ips")}, c.typed),
              c.status);
    EXPECT_EQ(err_, question + c.answered);
    EXPECT_EQ(out_, printed(MSG_LOOKS_FINE) + c.out);
    EXPECT_EQ(read_file(path("game.sfc")).size(), c.rom_size);
    EXPECT_EQ(file_exists(path("game.sfc.bak")), c.backup);
    if (c.backup) {
      EXPECT_TRUE(read_file(path("game.sfc.bak")) == headerless);
    }
  }
}

TEST_F(dovrel_binary_test, failures_go_to_stderr_and_exit_1) {
  write_file(path("game.smc"), patterned(0x100));
  write_file(path("junk.ips"), {'N', 'O', 'P', 'E', '!'});
  EXPECT_EQ(run({"--backup", path("game.smc"), path("junk.ips")}), 1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, printed(MSG_BAD_PATCH_HEADER));

  EXPECT_EQ(run({path("game.smc"), path("game.smc")}), 1);
  EXPECT_EQ(err_, printed(MSG_SAME_FILE));

  EXPECT_EQ(run({"", path("junk.ips")}), 1);
  EXPECT_EQ(out_, printed(MSG_NO_ROM));
  EXPECT_EQ(read_file(path("game.smc")), patterned(0x100));
}

TEST_F(dovrel_binary_test, usage_errors_exit_2_and_help_exits_0) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"only.smc"}, {"--nope", "a", "b"}}) {
    EXPECT_EQ(run(args), 2);
    EXPECT_NE(err_.find(TERMINAL_USAGE), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
  }
  for (const char* help : {"--help", "-h"}) {
    EXPECT_EQ(run({help}), 0);
    EXPECT_EQ(out_, TERMINAL_USAGE);
    EXPECT_EQ(err_, "");
  }
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out_, std::string("dovrel ") + DOVREL_VERSION + "\n");
}

// The README shows a sample run: it must stay what dovrel prints.
TEST_F(dovrel_binary_test, the_readme_sample_run_is_what_dovrel_prints) {
  const std::string command =
      "$ build/dovrel --backup sample/sample.smc sample/sample.ips\n";
  const std::string text = read_text(DOVREL_README);
  size_t start = text.find(command);
  ASSERT_NE(start, std::string::npos) << "no sample run in " << DOVREL_README;
  start += command.size();
  size_t end = text.find("```", start);
  ASSERT_NE(end, std::string::npos);

  // As the README says: a 0x300200-byte image, and a patch that reaches past
  // 4 MiB of ROM data.
  ASSERT_EQ(mkdir(path("sample").c_str(), 0700), 0);
  write_file(path("sample/sample.smc"), patterned(0x300200));
  write_file(
      path("sample/sample.ips"),
      ips_builder().record(0x8210, {1, 2}).run(0x400300, 16, 0xEA).end().data);
  EXPECT_EQ(run({"--backup", "sample/sample.smc", "sample/sample.ips"}), 0);
  EXPECT_EQ(out_, text.substr(start, end - start));
}

// `dovrel ... | true`: the reader is gone before the first box. The run still
// goes to its end, and the exit status says how it ended.
TEST_F(dovrel_binary_test, a_closed_pipe_on_the_output_never_stops_a_run) {
  write_file(path("game.smc"), patterned(0x300200));
  write_file(path("hack.ips"), ips_builder().record(0x400300, {7}).end().data);
  write_file(path("junk.ips"), {'N', 'O', 'P', 'E', '!'});
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--backup", path("game.smc"), path("hack.ips")}, 0},
      {{"--backup", path("game.smc"), path("junk.ips")}, 1},
      {{"--help"}, 0},
      {{"--nope"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(run_dovrel(folder_, c.args, in, ends[1], ends[1]), c.status);
    close(in);
    close(ends[1]);
  }
  bytes rom = read_file(path("game.smc"));
  ASSERT_EQ(rom.size(), 0x600200u);
  EXPECT_EQ(rom[0x400300], 7);
  EXPECT_EQ(read_file(path("game.smc.bak")), patterned(0x300200));
}

}  // namespace
