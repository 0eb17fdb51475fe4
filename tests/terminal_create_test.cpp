// dovrel --create, run whole: the patch it writes makes MODIFIED when dovrel
// applies it to ORIGINAL, it never replaces a file unasked, it is written
// by a synced new file renamed into place, and its usage errors exit 2.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/crc32.h"
#include "shell/terminal_front_end.h"
#include "tests/patch_decoders.h"
#include "tests/program_runs.h"
#include "tests/rom_model.h"
#include "tests/test_files.h"

namespace {

constexpr size_t H = MODEL_HEADER_SIZE;

// Digits grouped as the program prints counts.
std::string number_text(uint64_t value) {
  // Commas go in from the right, so an insertion never shifts a position still to come: 1234567
  // has 7 digits, gets one at 4, then at 1, and becomes 1,234,567. The index is signed because it
  // ends at zero or below, here -2; with exactly three digits it starts at 0 and no leading comma
  // is added.
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

// Gives each test a folder with game.smc and hack.smc in it and keeps the same bytes in original_
// and modified_ for comparison. The scratch folder "printed" lies in that folder too, which is why
// the folder listings below include it.
class create_test : public temp_folder_test {
 protected:
  void SetUp() override {
    temp_folder_test::SetUp();
    ASSERT_EQ(mkdir(scratch().c_str(), 0700), 0);
    // A game with its copier header, and a hack of it grown to 4 MiB: no
    // header question for either.
    original_ = fixture_bytes(MODEL_3MIB + H, 1);
    modified_ = model_grown(original_, MODEL_4MIB + H, false, H);
    // XOR with a nonzero value changes every byte it touches. The first two runs of 40 bytes lie
    // within the original's length, the third past its end, so a patch has to carry both changed
    // and added bytes.
    for (size_t at : {size_t{0x8123}, size_t{0x2FFFF0}, MODEL_3MIB + 0x4000})
      for (size_t i = 0; i < 40; ++i) modified_[at + i] ^= 0x5A;
    write_file(path("game.smc"), original_);
    write_file(path("hack.smc"), modified_);
  }
  std::string scratch() const { return path("printed"); }
  // Runs dovrel inside the test's folder, so plain file names work as arguments. Each call
  // replaces out_ and err_, so they must be checked before the next run. A signal or a timeout
  // gives -1, which no expected status equals.
  int run(const std::vector<std::string>& args) {
    program_setup setup;
    setup.cwd = folder_;
    const program_result result = run_dovrel(args, scratch(), setup);
    out_ = result.out;
    err_ = result.err;
    return result.signal == 0 && !result.timed_out ? result.exit_code : -1;
  }
  std::string hex32(uint32_t value) {
    // Eight digits and the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
  }

  bytes original_, modified_;
  std::string out_, err_;
};

// Each format, from PATCH's name or --format: made, and applied by dovrel
// to ORIGINAL it gives MODIFIED.
TEST_F(create_test, each_format_makes_a_patch_dovrel_applies) {
  // The second case has its extension in capitals. In the last, --format and the name disagree,
  // and --format wins: hack.bps holds an IPS patch.
  const struct {
    std::vector<std::string> options;
    const char* name;
    const char* made;  // the summary's start
  } cases[] = {
      {{}, "hack.ips", "IPS patch, "},
      {{}, "hack.BPS", "BPS patch, "},
      {{}, "hack.ups", "UPS patch, "},
      {{"--format", "bps"}, "hack.patch", "BPS patch, "},
      {{"--format=ips"}, "hack.bps", "IPS patch, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--create"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"game.smc", "hack.smc", c.name});
    ASSERT_EQ(run(args), 0) << err_;
    const bytes patch = read_file(path(c.name));
    const std::string data_crc =
        hex32(crc32(modified_.data() + H, modified_.size() - H));
    EXPECT_EQ(out_.rfind(std::string("Made ") + c.name + ": " + c.made +
                             number_text(patch.size()) + " bytes, ",
                         0),
              0u)
        << out_;
    // The CRC32 in the summary covers different bytes by format: for IPS the whole of MODIFIED,
    // copier header included, for BPS and UPS only the data after the header.
    const std::string crc =
        std::string(c.made) == "IPS patch, "
            ? hex32(crc32(modified_.data(), modified_.size()))
            : data_crc;
    EXPECT_NE(out_.find("to hack.smc: "), std::string::npos) << out_;
    EXPECT_NE(out_.find("CRC32 " + crc), std::string::npos) << out_;
    EXPECT_EQ(err_, "");

    // The patch is applied to a fresh copy, so game.smc stays ORIGINAL for the next case.
    write_file(path("rom.smc"), original_);
    ASSERT_EQ(run({"--no-backup", "rom.smc", c.name}), 0) << out_ << err_;
    EXPECT_TRUE(read_file(path("rom.smc")) == modified_);
    EXPECT_EQ(run({"--info", "rom.smc", c.name}), 0);
    // A patch left behind would make a later --create to the same name fail, as it is given no
    // --force.
    std::remove(path(c.name).c_str());
  }
}

TEST_F(create_test, never_replaces_a_file_unless_forced) {
  const bytes kept = fixture_bytes(100, 2);
  write_file(path("hack.bps"), kept);
  // A mode set by hand, so that the check after the forced run can tell that the replacement took
  // over the old file's permissions.
  chmod(path("hack.bps").c_str(), 0640);
  EXPECT_EQ(run({"--create", "game.smc", "hack.smc", "hack.bps"}), 1);
  EXPECT_EQ(err_,
            "dovrel: hack.bps already exists: give --force to replace "
            "it\n");
  EXPECT_EQ(out_, "");
  EXPECT_TRUE(read_file(path("hack.bps")) == kept);

  EXPECT_EQ(run({"--create", "--force", "game.smc", "hack.smc", "hack.bps"}), 0)
      << err_;
  // The patch is decoded against ORIGINAL without its header, since a BPS patch is made from the
  // data alone.
  decoded_bps decoded;
  EXPECT_EQ(decode_bps(read_file(path("hack.bps")),
                       slice(original_, H, original_.size()), decoded),
            "");
  struct stat after {};
  ASSERT_EQ(stat(path("hack.bps").c_str(), &after), 0);
  // The mask drops the file type from st_mode and leaves the permission bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // ORIGINAL or MODIFIED named as the patch is refused even with --force.
  EXPECT_EQ(run({"--create", "--force", "--format", "ups", "game.smc",
                 "hack.smc", "game.smc"}),
            1);
  EXPECT_TRUE(read_file(path("game.smc")) == original_);
  // The listing also shows that no temporary file stayed behind.
  EXPECT_EQ(names_in(folder_),
            (std::vector<std::string>{"game.smc", "hack.bps", "hack.smc",
                                      "printed"}));
}

TEST_F(create_test, writes_a_synced_new_file_and_renames_it) {
  ASSERT_TRUE(strace_is_installed(scratch()));
  // Full paths, because the traced calls are compared with full paths below.
  const traced_run traced = run_dovrel_traced(
      {"--create", path("game.smc"), path("hack.smc"), path("hack.ups")},
      scratch());
  ASSERT_EQ(traced.run.exit_code, 0) << traced.run.err;
  const std::string new_file = path("hack.ups.dovrel-new");
  // Positions in the list of calls, -1 for a call not seen. The three comparisons at the end then
  // check presence and order together: a missing fsync leaves synced at -1, which cannot be
  // greater than created.
  int created = -1, synced = -1, renamed = -1;
  for (size_t i = 0; i < traced.calls.size(); ++i) {
    const system_call& call = traced.calls[i];
    // With O_EXCL the creation fails if the name exists, so the file that is written is a new one.
    if (call.name == "openat" && call.path == new_file &&
        call.args.find("O_EXCL") != std::string::npos)
      created = static_cast<int>(i);
    if (call.name == "fsync" && call.path == new_file)
      synced = static_cast<int>(i);
    // The prefix takes in rename, renameat and renameat2.
    if (call.name.rfind("rename", 0) == 0 && call.path == new_file &&
        call.to == path("hack.ups"))
      renamed = static_cast<int>(i);
  }
  EXPECT_GE(created, 0);
  EXPECT_GT(synced, created);
  // The sync has to come before the rename: otherwise a crash could leave the patch's name on a
  // file whose data never reached the disk.
  EXPECT_GT(renamed, synced);
  EXPECT_FALSE(read_file(path("hack.ups")).empty());
}

TEST_F(create_test, refuses_what_it_cannot_make_and_writes_nothing) {
  // The same game without its copier header; paired with game.smc in either order it gives the
  // header mismatch of the first two cases.
  write_file(path("data.smc"), slice(original_, H, original_.size()));
  // Status 1 is for a well-formed command that can't be carried out, 2 for a wrong command line.
  // In the --metadata case the first game.smc is the option's value, so three file arguments
  // remain and the format is what is refused.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"--create", "game.smc", "data.smc", "x.ips"},
       1,
       "dovrel: no patch made: ORIGINAL has a 512-byte copier header and "
       "MODIFIED none"},
      {{"--create", "data.smc", "game.smc", "x.ips"},
       1,
       "dovrel: no patch made: MODIFIED has a 512-byte copier header and "
       "ORIGINAL none"},
      {{"--create", "nothing.smc", "game.smc", "x.bps"},
       1,
       "dovrel: can't read ORIGINAL nothing.smc: there is no such file"},
      {{"--create", "game.smc", "hack.smc"},
       2,
       "dovrel: --create expects ORIGINAL, MODIFIED and PATCH, got 2 file "
       "arguments"},
      {{"--create", "game.smc", "hack.smc", "x.txt"},
       2,
       "dovrel: name the patch .ips, .bps or .ups, or give --format"},
      {{"--create", "--format", "xdelta", "game.smc", "hack.smc", "x"},
       2,
       "dovrel: unknown format: xdelta (ips, bps or ups)"},
      {{"--create", "--metadata", "game.smc", "game.smc", "hack.smc", "x.ups"},
       2,
       "dovrel: --metadata goes into BPS patches only"},
      {{"--force", "game.smc", "x.ips"},
       2,
       "dovrel: --format, --force and --metadata go with --create"},
      {{"--create", "--no-backup", "game.smc", "hack.smc", "x.ips"},
       2,
       "dovrel: --create changes no ROM, so it takes no answers"},
      {{"--create", "--info", "game.smc", "hack.smc", "x.ips"},
       2,
       "dovrel: choose one of --info and --create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(run(c.args), c.status);
    // Only the start is compared, because a usage error prints the usage text as well.
    EXPECT_EQ(err_.rfind(c.said, 0), 0u) << err_;
    if (c.status == 2) {
      EXPECT_NE(err_.find(TERMINAL_USAGE), std::string::npos);
    }
    EXPECT_EQ(out_, "");
    // All cases share one folder, and its listing must stay the same after each: neither a patch
    // nor a temporary file may appear.
    EXPECT_EQ(names_in(folder_),
              (std::vector<std::string>{"data.smc", "game.smc", "hack.smc",
                                        "printed"}));
  }
}

TEST_F(create_test, puts_the_metadata_file_into_a_bps_patch) {
  // 19 characters and the line break make the 20 bytes the summary must report.
  const std::string metadata = "<hack name=\"Test\"/>\n";
  write_file(path("about.xml"), bytes(metadata.begin(), metadata.end()));
  ASSERT_EQ(run({"--create", "--metadata", "about.xml", "game.smc", "hack.smc",
                 "hack.bps"}),
            0)
      << err_;
  EXPECT_NE(out_.find("metadata: 20 bytes from about.xml"), std::string::npos)
      << out_;
  decoded_bps decoded;
  ASSERT_EQ(decode_bps(read_file(path("hack.bps")),
                       slice(original_, H, original_.size()), decoded),
            "");
  // The metadata has to come back byte for byte, its final line break included.
  EXPECT_EQ(decoded.metadata, metadata);
  // The decoded target has no copier header, so it is compared with MODIFIED's data after the
  // header.
  EXPECT_TRUE(decoded.target == slice(modified_, H, modified_.size()));
}

}  // namespace
