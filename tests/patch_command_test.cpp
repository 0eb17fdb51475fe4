#include "command/patch_command.h"

#include <sys/stat.h>

#include <cstdio>

#include "command/selections.h"
#include "scripted_seam.h"
#include "test_files.h"

namespace {

// The texts as the user must see them, byte for byte.
const char* const NO_ROM = "Please load a ROM first.";
const char* const NO_PATCH = "Please load an IPS patch.";
const char* const SAME_FILE =
    "Hey!  Are you trying to patch the patch with itself?\nThat won't work!";
const char* const SIZE_FAILED_TEXT =
    "There was a problem in calculating the ROM's file size.\nThe file may be "
    "in use by another program.  Aborting...";
const char* const PATCH_FAILED =
    "IPS patch failed to load... aborting.\nThe file may be in use by another "
    "program or was deleted or moved.";
const char* const ROM_FAILED =
    "ROM failed to load... aborting.\nThe file may be in use by another "
    "program or was deleted or moved.";
const char* const BAD_HEADER =
    "IPS patch header unrecognized.\nAre you sure this is a clean patch file?";
const char* const LOOKS_FINE = "This patch looks fine.";
const char* const QUESTION =
    "Want to make a backup, just in case?\nPatching the ROM is a one-way "
    "deal.  It cannot be undone.\nIt's best to keep at least one backup.";
const char* const BACKUP_FAILED_TEXT =
    "Backup failed... aborting.\nThe backup file may already exist and is "
    "open by another program,\nor the source ROM was moved or deleted.";
const char* const GROWN_4 =
    "Just so you know, I automatically expanded the ROM to accommodate the "
    "patch.\nIt should be about 4 megabytes large now.\n\nDon't panic; this "
    "is completely normal.";
const char* const GROWN_6 =
    "Just so you know, I automatically expanded the ROM to accommodate the "
    "patch.\nIt should be about 6 megabytes large now.\n\nDon't panic; this "
    "is completely normal.";
const char* const DONE = "Congratulations!  ROM successfully patched!";
// The boxes of the failures that have no text of old; their start is enough.
const char* const TRUNCATED_START = "IPS patch is incomplete or damaged";

constexpr unsigned ICON_ERROR = 0x10;

std::string backup_saved(const std::string& rom) {
  return "Backup successfully saved to " + rom +
         ".bak\n\nIf you want to use the backup ROM again, just rename it "
         "without the extra .bak extension.";
}

class patch_command_test : public temp_folder_test {
 protected:
  void SetUp() override {
    temp_folder_test::SetUp();
    reset_script();
    rom_ = path("game.smc");
    patch_ = path("hack.ips");
    rom_path.clear();
    patch_path.clear();
  }

  void choose(const std::string& rom, const std::string& patch) {
    rom_path = rom;
    patch_path = patch;
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> shown;
    for (const shown_box& box : script.shown) shown.push_back(box.text);
    return shown;
  }

  bool selections_kept() const {
    return rom_path == rom_ && patch_path == patch_;
  }
  bool selections_cleared() const {
    return rom_path.empty() && patch_path.empty();
  }

  std::string rom_, patch_;
};

using texts_t = std::vector<std::string>;

TEST_F(patch_command_test, whole_run_shows_each_box_in_order) {
  write_file(rom_, patterned(0x300200));
  write_file(patch_, ips_builder().record(0x300300, {1, 2, 3}).end().data);
  choose(rom_, patch_);
  script.answer_yes = true;
  run_patch_command();

  const std::vector<std::tuple<std::string, std::string, unsigned>> expected = {
      {LOOKS_FINE, "Dovrel", 0x00},
      {QUESTION, "Dovrel", 0x24},
      {backup_saved(rom_), "Dovrel", 0x00},
      {GROWN_4, "Dovrel", 0x00},
      {DONE, "Dovrel", 0x00},
  };
  ASSERT_EQ(script.shown.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(script.shown[i].text, std::get<0>(expected[i])) << i;
    EXPECT_EQ(script.shown[i].caption, std::get<1>(expected[i])) << i;
    EXPECT_EQ(script.shown[i].flags, std::get<2>(expected[i])) << i;
  }
  EXPECT_EQ(script.sounds_played, 1);
  EXPECT_TRUE(selections_cleared());
  EXPECT_EQ(read_file(rom_ + ".bak"), patterned(0x300200));
  bytes patched = read_file(rom_);
  ASSERT_EQ(patched.size(), 0x400200u);
  EXPECT_EQ(patched[0x300300], 1);
  EXPECT_EQ(patched[0x300302], 3);
  EXPECT_EQ(patched[0x3002FF], 0x02);
}

TEST_F(patch_command_test, checks_the_choices_first_and_keeps_them) {
  write_file(rom_, patterned(0x100));
  const struct {
    const char* name;
    std::string rom, patch;
    const char* text;
    const char* caption;
    unsigned flags;
  } cases[] = {
      {"nothing chosen", "", "", NO_ROM, "Dovrel", 0x00},
      {"no ROM, a patch", "", patch_, NO_ROM, "Dovrel", 0x00},
      {"a ROM, no patch", rom_, "", NO_PATCH, "Dovrel", 0x00},
      {"the same file twice", rom_, rom_, SAME_FILE, "Huh?", 0x30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script();
    choose(c.rom, c.patch);
    run_patch_command();
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, c.text);
    EXPECT_EQ(script.shown[0].caption, c.caption);
    EXPECT_EQ(script.shown[0].flags, c.flags);
    EXPECT_EQ(rom_path, c.rom);
    EXPECT_EQ(patch_path, c.patch);
  }
  EXPECT_EQ(read_file(rom_), patterned(0x100));
}

TEST_F(patch_command_test, paths_differing_only_in_case_are_different_files) {
  write_file(rom_, patterned(0x100));
  choose(rom_, path("GAME.smc"));
  run_patch_command();
  EXPECT_EQ(texts(), texts_t{PATCH_FAILED});
}

TEST_F(patch_command_test, failed_dry_pass_shows_its_box_and_clears) {
  const struct {
    const char* name;
    bytes patch;  // empty: no patch file at all
    const char* text;
  } cases[] = {
      {"no patch file", {}, PATCH_FAILED},
      {"not an IPS file", {'P', 'K', 3, 4, 0, 0}, BAD_HEADER},
      {"a cut record",
       ips_builder().record(0x10, {1}).raw({0, 0, 0x20, 0, 9, 1}).data,
       TRUNCATED_START},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script();
    write_file(rom_, patterned(0x100));
    std::remove(patch_.c_str());
    if (!c.patch.empty()) write_file(patch_, c.patch);
    choose(rom_, patch_);
    run_patch_command();
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text.rfind(c.text, 0), 0u)
        << script.shown[0].text;
    EXPECT_EQ(script.shown[0].caption, "Dovrel");
    EXPECT_EQ(script.shown[0].flags, ICON_ERROR);
    EXPECT_TRUE(selections_cleared());
    EXPECT_EQ(read_file(rom_), patterned(0x100));
  }
}

TEST_F(patch_command_test,
       vanished_rom_is_a_size_problem_and_keeps_the_choices) {
  for (bool patch_there : {false, true}) {
    reset_script();
    std::remove(patch_.c_str());
    if (patch_there) write_file(patch_, ips_builder().end().data);
    choose(rom_, patch_);
    run_patch_command();
    EXPECT_EQ(texts(), texts_t{SIZE_FAILED_TEXT});
    EXPECT_EQ(script.shown[0].flags, ICON_ERROR);
    EXPECT_TRUE(selections_kept());
    EXPECT_FALSE(file_exists(rom_));
  }
}

TEST_F(patch_command_test, read_only_rom_fails_to_load) {
  write_file(rom_, patterned(0x100));
  write_file(patch_, ips_builder().record(0x10, {1}).end().data);
  chmod(rom_.c_str(), 0444);
  chmod(folder_.c_str(), 0755);
  int status = run_unprivileged([&] {
    if (can_open_for_writing(rom_)) return 2;  // the test would prove nothing
    choose(rom_, patch_);
    run_patch_command();
    return texts() == texts_t{ROM_FAILED} && selections_cleared() ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "2: the ROM was writable after all";
  EXPECT_EQ(read_file(rom_), patterned(0x100));
}

TEST_F(patch_command_test, declined_backup_goes_straight_on) {
  write_file(rom_, patterned(0x100));
  write_file(patch_, ips_builder().record(0x10, {0xAB}).end().data);
  choose(rom_, patch_);
  script.answer_yes = false;
  run_patch_command();
  EXPECT_EQ(texts(), (texts_t{LOOKS_FINE, QUESTION, DONE}));
  EXPECT_FALSE(file_exists(rom_ + ".bak"));
  EXPECT_EQ(read_file(rom_)[0x10], 0xAB);
  EXPECT_TRUE(selections_cleared());
}

TEST_F(patch_command_test, failed_backup_stops_before_the_rom_changes) {
  write_file(rom_, patterned(0x300200));
  write_file(patch_, ips_builder().record(0x400300, {1}).end().data);
  // A folder in the backup's place can be neither replaced nor written.
  ASSERT_EQ(mkdir((rom_ + ".bak").c_str(), 0755), 0);
  write_file(rom_ + ".bak/keep", {1});
  choose(rom_, patch_);
  script.answer_yes = true;
  run_patch_command();
  EXPECT_EQ(texts(), (texts_t{LOOKS_FINE, QUESTION, BACKUP_FAILED_TEXT}));
  EXPECT_EQ(script.shown.back().flags, ICON_ERROR);
  EXPECT_EQ(read_file(rom_), patterned(0x300200));
  EXPECT_EQ(read_file(rom_ + ".bak/keep"), bytes{1});
  EXPECT_TRUE(selections_kept());
  EXPECT_EQ(script.sounds_played, 0);
}

TEST_F(patch_command_test, expansion_follows_the_largest_offset_and_the_size) {
  const std::string none;
  const struct {
    int32_t size;
    uint32_t largest_offset;
    int32_t final_size;
    std::string grown;
  } cases[] = {
      {0x300200, 0x300200, 0x300200, none},
      {0x300200, 0x300201, 0x400200, GROWN_4},
      {0x300200, 0x400200, 0x400200, GROWN_4},
      {0x300200, 0x400201, 0x600200, GROWN_6},
      {0x300200, 0xFFFFFF, 0x600200, GROWN_6},
      {0x400200, 0x300201, 0x400200, none},
      {0x400200, 0x400201, 0x600200, GROWN_6},
      {0x500000, 0x300201, 0x500000, none},  // longer than the target: refused
      {0x600200, 0x400201, 0x600200, none},
      {0x700000, 0x400201, 0x700000, none},
      {0x100, 0x300201, 0x400200, GROWN_4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << c.size << " " << c.largest_offset);
    reset_script();
    write_file(rom_, bytes(c.size, 0x11));
    // A run of length 0 counts toward the largest offset and writes nothing,
    // so the ROM's final length is the expansion's alone.
    write_file(patch_, ips_builder()
                           .record(0x200, {0x99})
                           .run(c.largest_offset, 0, 0)
                           .end()
                           .data);
    choose(rom_, patch_);
    run_patch_command();
    texts_t expected{LOOKS_FINE, QUESTION};
    if (!c.grown.empty()) expected.push_back(c.grown);
    expected.push_back(DONE);
    EXPECT_EQ(texts(), expected);
    bytes result = read_file(rom_);
    EXPECT_EQ(result.size(), static_cast<size_t>(c.final_size));
    EXPECT_EQ(result[0x200], 0x99) << "the patch is written in every case";
    bool exhirom = c.grown == GROWN_6;
    if (c.size > 0x101D5) {
      EXPECT_EQ(result[0x101D5], exhirom ? 0x25 : 0x11);
    }
  }
}

TEST_F(patch_command_test, records_only_at_offset_zero_are_a_success) {
  write_file(rom_, patterned(0x100));
  for (const bytes& patch : {ips_builder().record(0, {0xEE}).end().data,
                             ips_builder().end().data, ips_builder().data}) {
    reset_script();
    write_file(patch_, patch);
    choose(rom_, patch_);
    run_patch_command();
    EXPECT_EQ(texts(), (texts_t{LOOKS_FINE, QUESTION, DONE}));
    EXPECT_EQ(script.sounds_played, 1);
  }
  EXPECT_EQ(read_file(rom_)[0], 0xEE);
}

// Files that change while a box is shown.
TEST_F(patch_command_test, files_changing_between_boxes_are_reported) {
  const bytes rom = patterned(0x100);
  const bytes patch =
      ips_builder().record(0x10, {1}).record(0x20, {2}).end().data;
  const struct {
    const char* name;
    const char* at_box;
    bool answer_yes;
    std::function<void(const std::string&, const std::string&)> act;
    texts_t expected;
    bool rom_kept;
  } cases[] = {
      {"ROM deleted before the backup",
       QUESTION,
       true,
       [](auto& r, auto&) { std::remove(r.c_str()); },
       {LOOKS_FINE, QUESTION, BACKUP_FAILED_TEXT},
       true},
      {"ROM deleted before the write pass",
       QUESTION,
       false,
       [](auto& r, auto&) { std::remove(r.c_str()); },
       {LOOKS_FINE, QUESTION, ROM_FAILED},
       false},
      {"patch deleted before the write pass",
       QUESTION,
       false,
       [](auto&, auto& p) { std::remove(p.c_str()); },
       {LOOKS_FINE, QUESTION, PATCH_FAILED},
       false},
      {"patch replaced by a bad one",
       LOOKS_FINE,
       false,
       [](auto&, auto& p) {
         write_file(p, {'J', 'U', 'N', 'K', '!'});
       },
       {LOOKS_FINE, QUESTION, BAD_HEADER},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script();
    write_file(rom_, rom);
    write_file(patch_, patch);
    choose(rom_, patch_);
    script.answer_yes = c.answer_yes;
    script.trigger_prefix = c.at_box;
    script.trigger = [&] { c.act(rom_, patch_); };
    run_patch_command();
    EXPECT_EQ(texts(), c.expected);
    EXPECT_EQ(script.sounds_played, 0);
    EXPECT_TRUE(c.rom_kept ? selections_kept() : selections_cleared());
    if (file_exists(rom_)) {
      EXPECT_EQ(read_file(rom_), rom);
    }
  }
}

TEST_F(patch_command_test, patch_cut_after_the_dry_pass_is_reported) {
  write_file(rom_, patterned(0x100));
  const bytes whole =
      ips_builder().record(0x10, {1}).record(0x20, {2, 2}).end().data;
  write_file(patch_, whole);
  choose(rom_, patch_);
  script.trigger_prefix = QUESTION;
  script.trigger = [&] {
    write_file(patch_, bytes(whole.begin(), whole.end() - 5));
  };
  run_patch_command();
  ASSERT_EQ(script.shown.size(), 3u);
  EXPECT_EQ(script.shown[2].text.rfind(TRUNCATED_START, 0), 0u);
  EXPECT_EQ(script.shown[2].flags, ICON_ERROR);
  EXPECT_EQ(read_file(rom_), patterned(0x100));
  EXPECT_TRUE(selections_cleared());
}

TEST_F(patch_command_test, a_run_in_progress_is_not_entered_again) {
  write_file(rom_, patterned(0x100));
  write_file(path("other.smc"), patterned(0x100));
  write_file(patch_, ips_builder().record(0x10, {0xCD}).end().data);
  choose(rom_, patch_);
  script.trigger_prefix = LOOKS_FINE;
  script.trigger = [&] {
    EXPECT_TRUE(patch_command_running());
    // A click on a load button, then on "Patch the ROM", inside the box.
    rom_path = path("other.smc");
    run_patch_command();
  };
  run_patch_command();
  EXPECT_FALSE(patch_command_running());
  EXPECT_EQ(texts(), (texts_t{LOOKS_FINE, QUESTION, DONE}));
  EXPECT_EQ(read_file(rom_)[0x10], 0xCD);
  EXPECT_EQ(read_file(path("other.smc")), patterned(0x100));
  EXPECT_TRUE(selections_cleared());
}

}  // namespace
