#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "command/messages.h"
#include "command/zip_patch.h"
#include "engine/crc32.h"
#include "engine/file_io.h"
#include "shell/terminal_front_end.h"
#include "tests/patch_encoders.h"
#include "tests/program_runs.h"
#include "tests/rom_model.h"
#include "tests/scripted_seam.h"
#include "tests/test_files.h"
#include "tests/zip_encoder.h"

namespace {

TEST(terminal_options, parses_choices_and_refuses_the_rest) {
  const answer ask = answer::ask, yes = answer::yes, no = answer::no;
  const struct {
    std::vector<std::string> args;
    bool ok;
    answer backup, add_header, remove_header;
    std::string rom, patch;
  } cases[] = {
      {{"a.smc", "b.ips"}, true, ask, ask, ask, "a.smc", "b.ips"},
      {{"--backup", "a.smc", "b.ips"}, true, yes, ask, ask, "a.smc", "b.ips"},
      {{"a.smc", "--no-backup", "b.ips"}, true, no, ask, ask, "a.smc", "b.ips"},
      {{"--add-header", "a.sfc", "b"}, true, ask, yes, ask, "a.sfc", "b"},
      {{"--remove-header", "a.smc", "b"}, true, ask, ask, yes, "a.smc", "b"},
      // --no-header is the No of both header questions.
      {{"a.sfc", "b.ips", "--no-header"}, true, ask, no, no, "a.sfc", "b.ips"},
      {{"--add-header", "--remove-header", "a", "b"},
       true,
       ask,
       yes,
       yes,
       "a",
       "b"},
      {{"--no-backup", "--add-header", "a", "b"}, true, no, yes, ask, "a", "b"},
      // An empty name is a slip of the command line: a usage error.
      {{"", "b.ips"}, false, ask, ask, ask, "", ""},
      {{"a.smc", ""}, false, ask, ask, ask, "", ""},
      {{"--", "-odd name", "b.ips"}, true, ask, ask, ask, "-odd name", "b.ips"},
      {{"-", "b.ips"}, true, ask, ask, ask, "-", "b.ips"},
      {{"a.smc"}, false, ask, ask, ask, "", ""},
      {{"a.smc", "b.ips", "c"}, false, ask, ask, ask, "", ""},
      {{}, false, ask, ask, ask, "", ""},
      {{"--force", "a.smc", "b.ips"}, false, ask, ask, ask, "", ""},
      {{"-H", "a.smc", "b.ips"}, false, ask, ask, ask, "", ""},
      {{"--backup", "--no-backup", "a", "b"}, false, ask, ask, ask, "", ""},
      {{"--backup", "--backup", "a", "b"}, false, ask, ask, ask, "", ""},
      {{"--add-header", "--no-header", "a", "b"}, false, ask, ask, ask, "", ""},
      {{"--no-header", "--remove-header", "a", "b"},
       false,
       ask,
       ask,
       ask,
       "",
       ""},
      {{"--no-header", "--no-header", "a", "b"}, false, ask, ask, ask, "", ""},
  };
  for (const auto& c : cases) {
    terminal_options options;
    std::string error = parse_terminal_options(c.args, options);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(options.backup, c.backup);
    EXPECT_EQ(options.add_header, c.add_header);
    EXPECT_EQ(options.remove_header, c.remove_header);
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

TEST(terminal_options, info_takes_a_rom_and_perhaps_a_patch) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    std::string rom, patch;
  } cases[] = {
      {{"--info", "a.smc"}, true, "a.smc", ""},
      {{"a.smc", "--info", "b.ips"}, true, "a.smc", "b.ips"},
      {{"--info"}, false, "", ""},
      {{"--info", "a", "b", "c"}, false, "", ""},
      {{"--info", "", "b"}, false, "", ""},
      {{"--info", "--backup", "a", "b"}, false, "", ""},
      {{"--no-header", "--info", "a"}, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    terminal_options options;
    std::string error = parse_terminal_options(c.args, options);
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_TRUE(options.info);
    EXPECT_EQ(options.rom, c.rom);
    EXPECT_EQ(options.patch, c.patch);
  }
}

TEST(terminal_options, entry_names_a_file_in_the_zip) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    std::string entry, rom, patch;
  } cases[] = {
      {{"--entry", "Hack v1.ips", "a.smc", "b.zip"},
       true,
       "Hack v1.ips",
       "a.smc",
       "b.zip"},
      {{"a.smc", "b.zip", "--entry=x/-y.bps"},
       true,
       "x/-y.bps",
       "a.smc",
       "b.zip"},
      {{"--entry", "--backup", "a.smc", "b.zip"},
       true,
       "--backup",
       "a.smc",
       "b.zip"},
      {{"--info", "--entry", "y.ups", "a.smc", "b.zip"},
       true,
       "y.ups",
       "a.smc",
       "b.zip"},
      {{"a.smc", "b.zip", "--entry"}, false, "", "", ""},
      {{"--entry=", "a.smc", "b.zip"}, false, "", "", ""},
      {{"--entry", "x", "--entry", "y", "a.smc", "b.zip"}, false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    terminal_options options;
    std::string error = parse_terminal_options(c.args, options);
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(options.entry, c.entry);
    EXPECT_EQ(options.rom, c.rom);
    EXPECT_EQ(options.patch, c.patch);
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

// "This patch looks fine." for a ROM that is not the clean game, and the
// done box of a patched ROM, as the terminal prints them.
std::string printed_looks_fine(const bytes& rom) {
  return looks_fine_for(rom) + "\n";
}
std::string printed_done(const bytes& patched) {
  return done_for(patched) + "\n";
}

// The exit status of a run, or -1 when a signal ended it.
int status_of(const program_result& run) {
  return run.signal == 0 && !run.timed_out ? run.exit_code : -1;
}

class dovrel_binary_test : public temp_folder_test {
 protected:
  // What the runs print is kept apart from the files they work on.
  void SetUp() override {
    temp_folder_test::SetUp();
    ASSERT_EQ(mkdir(scratch().c_str(), 0700), 0);
  }
  std::string scratch() const { return path("printed"); }
  // Runs dovrel with the given standard input (no terminal) and keeps what it
  // printed in out_ and err_; with combined, standard output and error are
  // one file, as on a terminal, and out_ holds both.
  int run(const std::vector<std::string>& args, int in = -1, int err = -1,
          bool combined = false, rlim_t file_size_limit = RLIM_INFINITY) {
    program_setup setup;
    setup.cwd = folder_;
    setup.in = in;
    setup.err = err;
    setup.file_size_limit = file_size_limit;
    int both = -1;
    if (combined) {
      both = open((scratch() + "/both").c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      setup.out = setup.err = both;
    }
    program_result result = run_dovrel(args, scratch(), setup);
    if (both >= 0) close(both);
    out_ = combined ? read_text(scratch() + "/both") : result.out;
    err_ = combined || err >= 0 ? "" : result.err;
    return status_of(result);
  }
  // Runs dovrel with a pseudo-terminal as its standard input, on which the
  // answers have been typed beforehand, and keeps in terminal_ what dovrel
  // wrote to that terminal. Standard output is a file; standard error is a
  // file too, or that terminal.
  int run_at_terminal(const std::vector<std::string>& args,
                      const std::string& typed, bool err_at_terminal = false) {
    int terminal = -1, answers = -1;
    if (openpty(&terminal, &answers, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return -3;
    }
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    // What dovrel writes, byte for byte: no echo of the typed answers, no
    // "\r" before each line break.
    termios mode;
    int status = -3;
    if (tcgetattr(answers, &mode) == 0) {
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      if (tcsetattr(answers, TCSANOW, &mode) == 0 &&
          write(terminal, typed.data(), typed.size()) ==
              static_cast<ssize_t>(typed.size()))
        status = run(args, answers, err_at_terminal ? answers : -1);
    }
    // With the terminal's last other end closed, a read gets what is still
    // on its way through the terminal, then the end (EIO): no race with
    // the kernel's delivery of what dovrel wrote.
    close(answers);
    terminal_.clear();
    char block[4096];
    for (ssize_t got; (got = read(terminal, block, sizeof block)) > 0;)
      terminal_.append(block, static_cast<size_t>(got));
    close(terminal);
    return status;
  }
  std::string out_, err_, terminal_;
};

// Standard output holds what a run did; the questions and the options' or
// the missing terminal's answers go to standard error.
TEST_F(dovrel_binary_test, a_whole_run_prints_every_box_and_exits_0) {
  const std::vector<model_record> records = {{0x400300, {7}}};
  write_file(path("game.smc"), fixture_bytes(0x300200));
  write_file(path("hack.ips"), ips_patch_of(records));
  EXPECT_EQ(run({"--backup", path("game.smc"), path("hack.ips")}), 0);
  const bytes patched = model_patched_rom(fixture_bytes(0x300200), records);
  EXPECT_EQ(out_, printed_looks_fine(fixture_bytes(0x300200)) +
                      printed_backup_saved(path("game.smc")) +
                      printed(MSG_GROWN_6MIB) + printed_done(patched));
  EXPECT_EQ(err_, printed(MSG_BACKUP_QUESTION) + "(--backup: yes)\n");
  EXPECT_EQ(read_file(path("game.smc")).size(), 0x600200u);
  EXPECT_EQ(read_file(path("game.smc.bak")), fixture_bytes(0x300200));
}

// A zip archive as the patch: its one patch taken and named on standard
// output; of two that the ROM does not decide between, the one typed at the
// numbered question or named by --entry; without a terminal, none.
TEST_F(dovrel_binary_test, a_zip_archive_gives_its_patch) {
  const bytes rom = fixture_bytes(0x310000, 21);
  const std::vector<model_record> first = {{0x10, {7, 8}}};
  const std::vector<model_record> second = {{0x20, fixture_bytes(9, 22)}};
  const auto zip_of =
      [](const std::vector<std::pair<std::string, bytes>>& files) {
        zip_plan plan;
        for (const auto& file : files) {
          plan.entries.push_back(deflated_entry(file.first, file.second));
        }
        return zip_archive_of(plan);
      };
  write_file(path("Hack v1.zip"),
             zip_of({{"readme.txt", {'h', 'i', '\n'}},
                     {"Hack v1.ips", ips_patch_of(first)}}));
  write_file(path("Two.zip"),
             zip_of({{"Hack v1.ips", ips_patch_of(first)},
                     {"extra/Hack v2.ips", ips_patch_of(second)}}));
  const std::string choice =
      zip_choice_question_text("Two.zip", zip_pick::none_fits) +
      "\n  1) Hack v1.ips\n  2) extra/Hack v2.ips\n";

  write_file(path("game.smc"), rom);
  EXPECT_EQ(run({"--no-backup", path("game.smc"), path("Hack v1.zip")}), 0);
  EXPECT_EQ(out_, zip_patch_status_text("Hack v1.ips", "Hack v1.zip",
                                        zip_pick::only_patch, false) +
                      "\n" + printed_looks_fine(rom) +
                      printed_done(model_patched_rom(rom, first)));
  EXPECT_EQ(read_file(path("game.smc")), model_patched_rom(rom, first));

  write_file(path("game.smc"), rom);
  EXPECT_EQ(run({"--no-backup", path("game.smc"), path("Two.zip")}), 1);
  EXPECT_EQ(err_, choice +
                      "(no terminal to answer on: cancel; --entry NAME "
                      "chooses one)\n");
  EXPECT_EQ(out_, printed(MSG_HEADER_CANCELLED));
  EXPECT_EQ(read_file(path("game.smc")), rom);

  EXPECT_EQ(run_at_terminal({"--no-backup", path("game.smc"), path("Two.zip")},
                            "x\n3\n2\n"),
            0);
  EXPECT_EQ(terminal_, choice +
                           "[1-2, c to cancel] [1-2, c to cancel] "
                           "[1-2, c to cancel] ");
  EXPECT_EQ(read_file(path("game.smc")), model_patched_rom(rom, second));

  for (const char* typed : {"c\n", "\x04"}) {
    SCOPED_TRACE(typed);
    write_file(path("game.smc"), rom);
    EXPECT_EQ(run_at_terminal(
                  {"--no-backup", path("game.smc"), path("Two.zip")}, typed),
              1);
    EXPECT_EQ(read_file(path("game.smc")), rom);
  }

  EXPECT_EQ(run({"--no-backup", "--entry", "Hack v2.ips", path("game.smc"),
                 path("Two.zip")}),
            0);
  EXPECT_EQ(out_.rfind(zip_patch_status_text("extra/Hack v2.ips", "Two.zip",
                                             zip_pick::only_patch, false) +
                           "\n",
                       0),
            0u);
  EXPECT_EQ(read_file(path("game.smc")), model_patched_rom(rom, second));

  // A name that would start a line of its own, or drive the terminal.
  write_file(path("game.smc"), rom);
  write_file(path("Odd.zip"),
             zip_of({{"Hack\n\x1B[2J.ips", ips_patch_of(first)}}));
  EXPECT_EQ(run({"--no-backup", path("game.smc"), path("Odd.zip")}), 0);
  EXPECT_EQ(out_.substr(0, out_.find('\n') + 1),
            "Patch: Hack\\x0A\\x1B[2J.ips in Odd.zip\n");
}

TEST_F(dovrel_binary_test, a_damaged_zip_archive_is_refused) {
  const bytes rom = fixture_bytes(0x310000, 23);
  zip_plan plan;
  zip_test_entry entry;
  entry.name = "Hack v1.ips";
  entry.data = ips_patch_of({{0x10, {7}}});
  plan.entries.push_back(entry);
  const bytes zip = zip_archive_of(plan);
  write_file(path("game.smc"), rom);
  write_file(path("Hack v1.zip"), slice(zip, 0, zip.size() - 1));
  EXPECT_EQ(run({"--no-backup", path("game.smc"), path("Hack v1.zip")}), 1);
  EXPECT_EQ(err_, zip_refusal_text(zip_result::damaged) + "\n");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(read_file(path("game.smc")), rom);
}

// Without a terminal nor an option, the backup question is answered No, as
// scripts have always had it: the ROM is patched without a backup.
TEST_F(dovrel_binary_test, without_a_terminal_the_backup_question_is_no) {
  const bytes rom = fixture_bytes(0x310000);
  const std::vector<model_record> records = {{0x10, {7}}};
  const bytes patched = model_patched_rom(rom, records);
  write_file(path("game.smc"), rom);
  write_file(path("hack.ips"), ips_patch_of(records));
  EXPECT_EQ(run({path("game.smc"), path("hack.ips")}), 0);
  EXPECT_EQ(out_, printed_looks_fine(rom) + printed_done(patched));
  EXPECT_EQ(err_,
            printed(MSG_BACKUP_QUESTION) + "(no terminal to answer on: no)\n");
  EXPECT_FALSE(file_exists(path("game.smc.bak")));
  EXPECT_TRUE(read_file(path("game.smc")) == patched);
}

// `dovrel ROM PATCH > log` at a terminal: the question and its prompt are on
// the terminal the answer is typed on, whether standard error is that
// terminal or a file, and nothing of them is in the log.
TEST_F(dovrel_binary_test, at_a_terminal_the_backup_question_is_asked_there) {
  const bytes rom = fixture_bytes(0x310000);
  const std::vector<model_record> records = {{0x10, {7}}};
  write_file(path("game.smc"), rom);
  write_file(path("hack.ips"), ips_patch_of(records));
  const std::string saved = printed_backup_saved(path("game.smc"));
  const std::string done = printed_done(model_patched_rom(rom, records));
  const struct {
    std::string typed;
    std::string prompts;  // what follows the question on the terminal
    answer given;         // ask: cancelled
  } cases[] = {
      {"y\n", "[Y/n/c] ", answer::yes},
      {"yes\n", "[Y/n/c] ", answer::yes},
      {"n\n", "[Y/n/c] ", answer::no},
      {"N\n", "[Y/n/c] ", answer::no},
      {"\n", "[Y/n/c] ", answer::yes},  // Enter takes the default, in capitals
      {"maybe\nY\n", "[Y/n/c] [Y/n/c] ", answer::yes},
      {"c\n", "[Y/n/c] ", answer::ask},
      {"cancel\n", "[Y/n/c] ", answer::ask},
      {"\x04", "[Y/n/c] \n", answer::ask},  // the end of input (Ctrl-D)
  };
  for (bool err_at_terminal : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.typed) +
                   (err_at_terminal ? ", stderr the terminal" : ""));
      std::remove(path("game.smc.bak").c_str());
      write_file(path("game.smc"), fixture_bytes(0x310000));
      const bool cancelled = c.given == answer::ask;
      const bool backup = c.given == answer::yes;
      EXPECT_EQ(run_at_terminal({path("game.smc"), path("hack.ips")}, c.typed,
                                err_at_terminal),
                cancelled ? 1 : 0);
      EXPECT_EQ(terminal_, printed(MSG_BACKUP_QUESTION) + c.prompts);
      EXPECT_EQ(out_, printed_looks_fine(rom) +
                          (cancelled ? printed(MSG_HEADER_CANCELLED)
                                     : (backup ? saved : "") + done));
      EXPECT_EQ(err_, "");
      EXPECT_EQ(file_exists(path("game.smc.bak")), backup);
      EXPECT_EQ(read_file(path("game.smc"))[0x10], cancelled ? rom[0x10] : 7);
    }
  }
}

// A ROM of exactly 3 MiB has no copier header: the guard asks before the
// backup question, and only its own two options answer it.
TEST_F(dovrel_binary_test, the_header_guard_is_answered_by_its_options) {
  const bytes headerless = fixture_bytes(0x300000);
  // The patch's record lands at ROM offset 0x10 once a header is added.
  const std::vector<model_record> records = {{0x210, {7}}};
  write_file(path("hack.ips"), ips_patch_of(records));
  const bytes with_header =
      model_patched_rom(headerless, records, model_header::add);
  const bytes as_it_is =
      model_patched_rom(headerless, records, model_header::no_header);
  const std::string question = header_question_text(3) + "\n";
  const std::string backup_answered =
      printed(MSG_BACKUP_QUESTION) + "(--no-backup: no)\n";
  const struct {
    std::vector<std::string> options;
    std::string answered;  // what follows the question
    int status;
    std::string out;  // after "This patch looks fine."
    bytes rom;
  } cases[] = {
      {{"--no-backup", "--add-header"},
       "(--add-header: yes)\n" + backup_answered,
       0,
       printed_done(with_header),
       with_header},
      {{"--no-header", "--no-backup"},
       "(--no-header: no)\n" + backup_answered,
       0,
       printed_done(as_it_is),
       as_it_is},
      // --remove-header answers only the question for a ROM with a header.
      {{"--remove-header", "--no-backup"},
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
    EXPECT_EQ(out_, printed_looks_fine(headerless) + c.out);
    EXPECT_TRUE(read_file(path("game.sfc")) == c.rom);
    EXPECT_FALSE(file_exists(path("game.sfc.bak")));
  }
}

// Without a hint from the patch, Enter cancels: the capital letter.
TEST_F(dovrel_binary_test, at_a_terminal_the_header_guard_is_asked_there) {
  const bytes headerless = fixture_bytes(0x400000);
  const std::vector<model_record> records = {{0x210, {7}}};
  write_file(path("hack.ips"), ips_patch_of(records));
  const std::string done_with_header =
      printed_done(model_patched_rom(headerless, records, model_header::add));
  const std::string done_as_it_is = printed_done(
      model_patched_rom(headerless, records, model_header::no_header));
  const std::string question = header_question_text(4) + "\n";
  const std::string backup_asked = printed(MSG_BACKUP_QUESTION) + "[Y/n/c] ";
  const std::string saved = printed_backup_saved(path("game.sfc"));
  const struct {
    std::string typed;
    std::string asked;  // on the terminal
    int status;
    std::string out;  // after "This patch looks fine."
    size_t rom_size;
    bool backup;
  } cases[] = {
      {"y\nn\n", question + "[y/n/C] " + backup_asked, 0, done_with_header,
       0x400200, false},
      {"n\ny\n", question + "[y/n/C] " + backup_asked, 0, saved + done_as_it_is,
       0x400000, true},
      {"c\n", question + "[y/n/C] ", 1, printed(MSG_HEADER_CANCELLED), 0x400000,
       false},
      {"what\ncancel\n", question + "[y/n/C] [y/n/C] ", 1,
       printed(MSG_HEADER_CANCELLED), 0x400000, false},
      {"\n", question + "[y/n/C] ", 1, printed(MSG_HEADER_CANCELLED), 0x400000,
       false},  // Enter: the default
      {"\x04", question + "[y/n/C] \n", 1, printed(MSG_HEADER_CANCELLED),
       0x400000, false},  // the end of input (Ctrl-D)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    write_file(path("game.sfc"), headerless);
    std::remove(path("game.sfc.bak").c_str());
    EXPECT_EQ(run_at_terminal({path("game.sfc"), path("hack.ips")}, c.typed),
              c.status);
    EXPECT_EQ(terminal_, c.asked);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(out_, printed_looks_fine(headerless) + c.out);
    EXPECT_EQ(read_file(path("game.sfc")).size(), c.rom_size);
    EXPECT_EQ(file_exists(path("game.sfc.bak")), c.backup);
    if (c.backup) {
      EXPECT_TRUE(read_file(path("game.sfc.bak")) == headerless);
    }
  }
}

// A headered ROM and a patch that writes the game's internal header where a
// ROM without a copier header has it: the remove question, its Yes the
// default the patch points to, answered by --remove-header, --no-header or
// at the terminal.
TEST_F(dovrel_binary_test, the_remove_header_question_defaults_to_the_patch) {
  const bytes headered = fixture_bytes(0x300200, 6);
  const std::vector<model_record> records = {{0xFFC0, fixture_bytes(0x20, 7)}};
  write_file(path("hack.ips"), ips_patch_of(records));
  const bytes removed =
      model_patched_rom(headered, records, model_header::remove);
  const bytes as_it_is = model_patched_rom(headered, records);
  const std::string question = std::string(MSG_REMOVE_HEADER_QUESTION.text) +
                               "\n\n" + header_evidence_line(true, false, 0) +
                               "\n";
  const struct {
    std::vector<std::string> options;
    std::string typed;     // at the terminal, when no option answers
    std::string answered;  // what follows the question
    bytes rom;
  } cases[] = {
      {{"--remove-header"}, "", "(--remove-header: yes)\n", removed},
      {{"--no-header"}, "", "(--no-header: no)\n", as_it_is},
      {{}, "\n", "[Y/n/c] ", removed},  // Enter: the patch's answer
      {{}, "n\n", "[Y/n/c] ", as_it_is},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + c.typed);
    write_file(path("game.smc"), headered);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--no-backup", "game.smc", "hack.ips"});
    if (c.options.empty()) {
      EXPECT_EQ(run_at_terminal(args, c.typed), 0);
      EXPECT_EQ(terminal_, question + c.answered);
    } else {
      EXPECT_EQ(run(args), 0);
      EXPECT_EQ(err_.rfind(question + c.answered, 0), 0u) << err_;
    }
    EXPECT_EQ(out_, printed_looks_fine(headered) + printed_done(c.rom));
    EXPECT_TRUE(read_file(path("game.smc")) == c.rom);
  }
}

// The exit status comes from how the run ended: a ROM that already has the
// patch is a success, a cancelled question is not.
TEST_F(dovrel_binary_test, the_exit_status_follows_the_outcome) {
  const bytes rom = fixture_bytes(0x300000, 8);
  const std::vector<model_record> records = {{0x40, {1, 2, 3}}};
  write_file(path("hack.ips"), ips_patch_of(records));
  write_file(path("cut.ips"), ips_patch_of(records, false));
  // A BPS patch of a small ROM, and another of a file that ROM is not.
  const bytes small = fixture_bytes(0x308000, 10);
  bytes target = small;
  target[0x123] ^= 0xFF;
  write_file(path("hack.bps"), bps_patch_between(small, target));
  write_file(path("other.bps"),
             bps_patch_between(fixture_bytes(0x308000, 9), target));
  const bytes patched =
      model_patched_rom(rom, records, model_header::no_header);
  const struct {
    const char* outcome;
    bytes rom;
    std::vector<std::string> args;
    int status;
    std::string said;  // somewhere in what the run printed
    bytes after;       // the ROM after the run
  } cases[] = {
      {"patched",
       rom,
       {"--no-header", "--no-backup", "game.sfc", "hack.ips"},
       0,
       "Congratulations!",
       patched},
      {"already patched",
       patched,
       {"--no-header", "game.sfc", "hack.ips"},
       0,
       MSG_ALREADY_PATCHED.text,
       patched},
      {"cancelled",
       rom,
       {"game.sfc", "hack.ips"},
       1,
       MSG_HEADER_CANCELLED.text,
       rom},
      {"not patched",
       rom,
       {"--no-header", "game.sfc", "cut.ips"},
       1,
       "aborting",
       rom},
      {"patched by BPS",
       small,
       {"--no-backup", "game.sfc", "hack.bps"},
       0,
       "Congratulations!",
       target},
      {"BPS already applied",
       target,
       {"--no-backup", "game.sfc", "hack.bps"},
       0,
       MSG_ALREADY_PATCHED.text,
       target},
      {"BPS of another ROM",
       small,
       {"--no-backup", "game.sfc", "other.bps"},
       1,
       "This patch was made for another ROM",
       small},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    write_file(path("game.sfc"), c.rom);
    EXPECT_EQ(run(c.args, -1, -1, true), c.status);
    EXPECT_NE(out_.find(c.said), std::string::npos) << out_;
    EXPECT_TRUE(read_file(path("game.sfc")) == c.after);
  }
}

TEST_F(dovrel_binary_test, failures_go_to_stderr_and_exit_1) {
  write_file(path("game.smc"), fixture_bytes(0x310000));
  write_file(path("junk.ips"), {'N', 'O', 'P', 'E', 0});
  EXPECT_EQ(run({"--backup", path("game.smc"), path("junk.ips")}), 1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, printed(MSG_BAD_PATCH_HEADER));

  EXPECT_EQ(run({path("game.smc"), path("game.smc")}), 1);
  EXPECT_EQ(err_, printed(MSG_SAME_FILE));

  EXPECT_EQ(read_file(path("game.smc")), fixture_bytes(0x310000));
}

// Ctrl-C at a question, or the terminal closed under it, ends the run at
// once by the signal's default: nothing was written, nothing is left.
// dovrel runs in a session of its own whose controlling terminal is a
// pseudo-terminal (setsid --ctty), as from a shell in a terminal window.
TEST_F(dovrel_binary_test, ctrl_c_or_a_closed_terminal_at_a_question_ends_it) {
  const bytes rom = fixture_bytes(0x300200, 12);
  write_file(path("game.smc"), rom);
  write_file(path("hack.ips"), ips_patch_of({{0x400300, {7}}}));
  const std::vector<std::string> before = names_in(folder_);
  for (int signal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    int terminal = -1, answers = -1;
    ASSERT_EQ(openpty(&terminal, &answers, nullptr, nullptr, nullptr), 0);
    // dovrel must hold no copy of the user's side, or closing it would hang
    // nothing up.
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    termios mode;
    ASSERT_EQ(tcgetattr(answers, &mode), 0);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(tcsetattr(answers, TCSANOW, &mode), 0);
    // The user's side: waits for the prompt, then presses Ctrl-C (the
    // terminal's interrupt character) or closes the terminal.
    bool prompted = false;
    std::thread user([&] {
      std::string shown;
      char block[256];
      for (int waited = 0; waited < 200 && !prompted; ++waited) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) continue;
        ssize_t got = read(terminal, block, sizeof block);
        if (got <= 0) break;
        shown.append(block, static_cast<size_t>(got));
        prompted = shown.find("[Y/n/c] ") != std::string::npos;
      }
      if (signal == SIGINT) {
        const char interrupt = static_cast<char>(mode.c_cc[VINTR]);
        EXPECT_EQ(write(terminal, &interrupt, 1), 1);
      } else {
        close(terminal);
        terminal = -1;
      }
    });
    program_setup setup;
    setup.cwd = folder_;
    setup.in = setup.out = setup.err = answers;
    const program_result run =
        run_program({"setsid", "--ctty", DOVREL_BINARY, "game.smc", "hack.ips"},
                    scratch(), setup);
    user.join();
    close(answers);
    if (terminal >= 0) close(terminal);
    EXPECT_TRUE(prompted);
    EXPECT_EQ(run.signal, signal) << run.exit_code;
    EXPECT_TRUE(read_file(path("game.smc")) == rom);
    EXPECT_EQ(names_in(folder_), before);
  }
}

// Under `ulimit -f` a write past the limit fails with EFBIG rather than
// killing the run: it ends in a failure box, and the ROM is as it was.
TEST_F(dovrel_binary_test, a_file_size_limit_fails_the_run_with_a_box) {
  write_file(path("game.smc"), fixture_bytes(0x300200));
  write_file(path("hack.ips"), ips_builder().record(0x400300, {7}).end().data);
  EXPECT_EQ(run({"--no-backup", path("game.smc"), path("hack.ips")}, -1, -1,
                false, 0x400000),
            1);
  EXPECT_NE(err_.find("aborting"), std::string::npos) << err_;
  EXPECT_NE(err_.find(system_error_text(EFBIG)), std::string::npos) << err_;
  EXPECT_EQ(out_.find("Congratulations"), std::string::npos) << out_;
  EXPECT_TRUE(read_file(path("game.smc")) == fixture_bytes(0x300200));
  EXPECT_EQ(names_in(folder_),
            (std::vector<std::string>{"game.smc", "hack.ips", "printed"}));
}

// A file name can hold any byte: printed raw, an escape sequence in it would
// drive the terminal. Each control character is shown as \xHH.
TEST_F(dovrel_binary_test,
       file_names_are_printed_with_control_characters_escaped) {
  const std::string rom = "game\x1b]0;owned\x07\x1b[2J\n.smc";
  write_file(path(rom), fixture_bytes(0x310000));
  write_file(path("hack.ips"), ips_builder().record(0x10, {7}).end().data);
  EXPECT_EQ(run({"--backup", rom, "hack.ips"}), 0);
  EXPECT_NE(out_.find("Backup successfully saved to "
                      "game\\x1B]0;owned\\x07\\x1B[2J\\x0A.smc.bak\n"),
            std::string::npos)
      << out_;
  for (const std::string& printed_text : {out_, err_}) {
    EXPECT_EQ(printed_text.find('\x1b'), std::string::npos);
    EXPECT_EQ(printed_text.find('\x07'), std::string::npos);
  }
  EXPECT_EQ(run({"--bad\x1b[2J", rom, "hack.ips"}), 2);
  EXPECT_EQ(err_.find('\x1b'), std::string::npos) << err_;
  EXPECT_NE(err_.find("unknown option: --bad\\x1B[2J"), std::string::npos);
}

TEST(terminal_text, escapes_what_could_drive_the_terminal) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"game.smc", "game.smc"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"a\tb\rc\nd\x7f", "a\\x09b\\x0Dc\\x0Ad\\x7F"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},  // C1: CSI as a character
      {"caf\xc3\xa9 \xe3\x82\xb2.smc",
       "caf\xc3\xa9 \xe3\x82\xb2.smc"},  // UTF-8
      {"\xff\x80x", "\\xFF\\x80x"},      // no UTF-8 at all
      {"\xc0\xaf\xed\xa0\x80",
       "\\xC0\\xAF\\xED\\xA0\\x80"},     // overlong, surrogate
      {"\xe3\x82", "\\xE3\\x82"},        // cut short
      {"back\\slash", "back\\\\slash"},  // so that \x in a name is told apart
      {"\xc2\x9f", "\\xC2\\x9F"},        // the last C1 character
      {"\xc2\xa0", "\xc2\xa0"},          // the first after them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    EXPECT_EQ(escaped_name(c.name), c.shown);
  }
  // In a box, its own line breaks stay; a name in it is escaped whole, and
  // any other control character is escaped too.
  EXPECT_EQ(printable_text("Saved to a\\b\x1b.bak\n\nDone.\x07", {"a\\b\x1b"}),
            "Saved to a\\\\b\\x1B.bak\n\nDone.\\x07");
  EXPECT_EQ(printable_text("x\ny", {"x\ny"}), "x\\x0Ay");
  // Of two names one inside the other, the longer is the name where both
  // start; and nothing is escaped twice.
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"a", "a\\b"}, {"a\\b", "a"}})
    EXPECT_EQ(printable_text("a\\b, a", names), "a\\\\b, a");
  EXPECT_EQ(printable_text("a\\ and \\", {"\\", "a\\"}), "a\\\\ and \\\\");
}

std::string crc_hex(const bytes& data, size_t from = 0) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X",
                crc32(data.data() + from, data.size() - from));
  return text;
}

// --info reads the ROM and the patch and says what Dovrel makes of them,
// changing nothing.
TEST_F(dovrel_binary_test, info_describes_a_rom_and_an_ips_patch) {
  // A ROM with a copier header, and a patch that writes the game's internal
  // header where such a ROM has it.
  const bytes rom = fixture_bytes(0x300200, 1);
  const std::vector<model_record> records = {{0x101C0, fixture_bytes(0x20, 2)},
                                             run_record(0x30, 0x100, 0xEA)};
  write_file(path("game.smc"), rom);
  write_file(path("hack.ips"), ips_patch_of(records));
  const std::vector<std::string> before = names_in(folder_);
  EXPECT_EQ(run({"--info", "game.smc", "hack.ips"}), 0);
  EXPECT_EQ(out_,
            "ROM game.smc\n"
            "  length          3146240 bytes (0x300200)\n"
            "  copier header   yes, 512 bytes\n"
            "  CRC32           " +
                crc_hex(rom, 0x200) +
                " (without the copier header)\n"
                "  clean game      no\n"
                "Patch hack.ips\n"
                "  format          IPS\n"
                "  records         2\n"
                "  bytes written   288\n"
                "  last written    file offset 0x101DF\n"
                "  made for        a ROM with a copier header: it writes the "
                "game's internal header where such a ROM has it\n"
                "  question        none: the ROM is patched as it is\n"
                "  growth          none\n"
                "  applied         no\n"
                "  for this ROM    fits this ROM\n");
  EXPECT_EQ(err_, "");
  EXPECT_TRUE(read_file(path("game.smc")) == rom);
  EXPECT_EQ(names_in(folder_), before);
}

TEST_F(dovrel_binary_test, info_tells_each_kind_of_file) {
  const bytes rom = fixture_bytes(0x1000, 3);
  write_file(path("game.sfc"), rom);
  // A ROM without its header, and a patch whose last byte is the first past
  // 3 MiB of such a ROM's data: it grows as it is, not with a header added.
  const bytes headerless = fixture_bytes(0x300000, 11);
  const std::vector<model_record> past_3mib = {{0x2FFFFF, {1, 2}}};
  write_file(path("headerless.sfc"), headerless);
  write_file(path("past.ips"), ips_patch_of(past_3mib));
  write_file(path("patched.sfc"),
             model_patched_rom(headerless, past_3mib, model_header::no_header));
  write_file(path("cut.ips"), ips_patch_of({{0x10, {1, 2}}}, false));
  write_file(path("nothing.ips"), ips_patch_of({}));
  write_file(path("hack.zip"), {'P', 'K', 3, 4, 20, 0, 0, 0});
  const struct {
    std::vector<std::string> files;
    std::vector<std::string> lines;  // each somewhere in the output
  } cases[] = {
      {{"game.sfc"},
       {"ROM game.sfc\n", "  copier header   no\n",
        "  CRC32           " + crc_hex(rom) + "\n"}},
      {{"game.sfc", "cut.ips"},
       {"  format          IPS\n",
        "  damaged         the records end without the end marker\n"}},
      {{"game.sfc", "nothing.ips"},
       {"  records         0\n", "  last written    nothing\n",
        "  made for        nothing shows which ROM\n",
        "  applied         yes\n"}},
      {{"headerless.sfc", "past.ips"},
       {"  question        add a copier header? (the ROM has none)\n",
        "  growth          as it is: to the 4 MiB layout, 0x400000 bytes; with "
        "a header added: none\n",
        "  applied         no\n"}},
      // Grown to 4 MiB without a header, it is asked about again, and has
      // the patch as it is.
      {{"patched.sfc", "past.ips"},
       {"  question        add a copier header? (the ROM has none)\n",
        "  growth          as it is: none; with a header added: none\n",
        "  applied         yes\n"}},
      {{"game.sfc", "hack.zip"},
       {"  taken           none: This zip archive is damaged\n"}},
      {{"cut.ips"}, {"  looks like      an IPS patch, not a ROM\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    std::vector<std::string> args = {"--info"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(err_, "");
    for (const std::string& line : c.lines)
      EXPECT_NE(out_.find(line), std::string::npos) << line << out_;
  }
  EXPECT_TRUE(read_file(path("game.sfc")) == rom);
}

// A zip archive: its files, the entry a run would take and why, then that
// entry as a patch; or that none is taken.
TEST_F(dovrel_binary_test, info_tells_which_patch_a_zip_gives) {
  const bytes game = fixture_bytes(0x310000, 41);
  const bytes hack =
      joined({slice(game, 0, 0x302000), fixture_bytes(0x7000, 42)});
  // Made for another ROM: a hack of its own.
  const bytes other_game = fixture_bytes(0x310000, 43);
  const bytes other_hack = joined(
      {slice(other_game, 0, 0x302000), slice(hack, 0x302000, hack.size())});
  zip_plan plan;
  for (const auto& file :
       {std::make_pair("Hack (other).bps",
                       bps_patch_between(other_game, other_hack)),
        std::make_pair("Hack v1.bps", bps_patch_between(game, hack)),
        std::make_pair("readme.txt", bytes{'h', 'i'})}) {
    plan.entries.push_back(deflated_entry(file.first, file.second));
  }
  write_file(path("game.smc"), game);
  write_file(path("other.smc"), fixture_bytes(0x310000, 44));
  write_file(path("Hack v1.zip"), zip_archive_of(plan));
  const std::string archive =
      "  archive         zip: Hack (other).bps, Hack v1.bps, readme.txt\n";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // each somewhere in the output
  } cases[] = {
      {{"game.smc", "Hack v1.zip"},
       {"Patch Hack v1.zip\n", archive,
        "  taken           Hack v1.bps (" +
            zip_pick_reason_text(zip_pick::made_from_rom, false) + ")\n",
        "  format          BPS\n",
        "  matches         yes, the ROM as it is\n"}},
      {{"other.smc", "Hack v1.zip"},
       {archive, "  taken           none: --entry NAME chooses one\n"}},
      {{"--entry", "Hack (other).bps", "other.smc", "Hack v1.zip"},
       {"  taken           Hack (other).bps\n", "  format          BPS\n",
        "  matches         no: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"--info"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(err_, "");
    for (const std::string& line : c.lines)
      EXPECT_NE(out_.find(line), std::string::npos) << line << out_;
  }
}

// A BPS or UPS patch is checked against the ROM as a run would check it.
TEST_F(dovrel_binary_test, info_tells_whether_a_bps_or_ups_patch_matches) {
  const bytes source = fixture_bytes(0x8000, 4);
  bytes target = source;
  for (size_t at = 0x100; at < 0x180; ++at) target[at] ^= 0x5A;
  target.resize(0x9000, 0x77);
  bytes headered(0x200, 0);
  headered.insert(headered.end(), source.begin(), source.end());
  bytes cut_bps = bps_patch_between(source, target);
  cut_bps.resize(cut_bps.size() - 5);
  write_file(path("hack.bps"), bps_patch_between(source, target));
  write_file(path("hack.ups"), ups_patch_between(source, target));
  write_file(path("cut.bps"), cut_bps);
  const std::string made_from =
      "  made from       32768 bytes, CRC32 " + crc_hex(source) + "\n";
  const std::string makes =
      "  makes           36864 bytes, CRC32 " + crc_hex(target) + "\n";
  const struct {
    const char* name;
    bytes rom;
    const char* patch;
    std::vector<std::string> lines;  // each somewhere in the output
  } cases[] = {
      {"source",
       source,
       "hack.bps",
       {"  format          BPS\n", made_from, makes, "  actions         ",
        "  last written    file offset 0x8FFF\n",
        "  matches         yes, the ROM as it is\n", "  applied         no\n"}},
      {"headered source",
       headered,
       "hack.bps",
       {"  matches         yes, the ROM's data after its copier header\n"}},
      {"target",
       target,
       "hack.bps",
       {"  matches         the ROM is what the patch makes\n",
        "  applied         yes\n"}},
      {"another ROM",
       fixture_bytes(0x8000, 5),
       "hack.bps",
       {"  matches         no: the patch expects a ROM with CRC32 " +
        crc_hex(source) + "; this ROM has CRC32 " +
        crc_hex(fixture_bytes(0x8000, 5)) + "\n"}},
      {"cut", source, "cut.bps", {"  damaged         "}},
      {"UPS input",
       source,
       "hack.ups",
       {"  format          UPS\n", made_from, makes,
        "  matches         yes, the ROM as it is\n"}},
      {"UPS output", target, "hack.ups", {"  applied         yes\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path("game.smc"), c.rom);
    EXPECT_EQ(run({"--info", "game.smc", c.patch}), 0);
    EXPECT_EQ(err_, "");
    for (const std::string& line : c.lines)
      EXPECT_NE(out_.find(line), std::string::npos) << line << out_;
    EXPECT_TRUE(read_file(path("game.smc")) == c.rom);
  }
}

// A file that can't be read is said on standard error, and the status is 1;
// what could be read is still described.
TEST_F(dovrel_binary_test, info_exits_1_when_a_file_cannot_be_read) {
  write_file(path("game.smc"), fixture_bytes(0x310000));
  ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  const struct {
    std::vector<std::string> args;
    std::string said;
    bool rom_described;
  } cases[] = {
      {{"--info", "gone.smc"}, "dovrel: ROM gone.smc can't be read: ", false},
      {{"--info", "game.smc", "folder"},
       "dovrel: patch folder can't be read: it is no regular file",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run(c.args), 1);
    EXPECT_EQ(err_.rfind(c.said, 0), 0u) << err_;
    EXPECT_EQ(out_.find("ROM game.smc\n") != std::string::npos, c.rom_described)
        << out_;
  }
}

TEST_F(dovrel_binary_test, usage_errors_exit_2_and_help_exits_0) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"only.smc"},
                                               {"--nope", "a", "b"},
                                               {"", "hack.ips"},
                                               {"game.smc", ""},
                                               {"--info", ""}}) {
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

// The README shows the sample run of scripts/run.sh: it must stay what
// dovrel prints on the sample that script makes, on a terminal, standard
// output and error together.
TEST_F(dovrel_binary_test, the_readme_sample_run_is_what_dovrel_prints) {
  const std::string command =
      "$ build-release/dovrel --backup sample/sample.smc sample/sample.ips\n";
  const std::string text = read_text(DOVREL_README);
  size_t start = text.find(command);
  ASSERT_NE(start, std::string::npos) << "no sample run in " << DOVREL_README;
  start += command.size();
  size_t end = text.find("```", start);
  ASSERT_NE(end, std::string::npos);

  program_setup in_folder;
  in_folder.cwd = folder_;
  ASSERT_EQ(
      run_program({"bash", DOVREL_MAKE_SAMPLE, "sample"}, scratch(), in_folder)
          .exit_code,
      0);
  EXPECT_EQ(
      run({"--backup", "sample/sample.smc", "sample/sample.ips"}, -1, -1, true),
      0);
  EXPECT_EQ(out_, text.substr(start, end - start));
}

// `dovrel ... | true`: the reader is gone before the first box. The run still
// goes to its end, and the exit status says how it ended.
TEST_F(dovrel_binary_test, a_closed_pipe_on_the_output_never_stops_a_run) {
  write_file(path("game.smc"), fixture_bytes(0x300200));
  write_file(path("hack.ips"), ips_builder().record(0x400300, {7}).end().data);
  write_file(path("junk.ips"), {'N', 'O', 'P', 'E', 0});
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
    program_setup setup;
    setup.cwd = folder_;
    setup.out = setup.err = ends[1];
    EXPECT_EQ(status_of(run_dovrel(c.args, scratch(), setup)), c.status);
    close(ends[1]);
  }
  bytes rom = read_file(path("game.smc"));
  ASSERT_EQ(rom.size(), 0x600200u);
  EXPECT_EQ(rom[0x400300], 7);
  EXPECT_EQ(read_file(path("game.smc.bak")), fixture_bytes(0x300200));
}

}  // namespace
