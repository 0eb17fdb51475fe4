// The one place the program's texts are written out as literals: every other
// test and the front ends use the message table, so a text changed by
// mistake, or a box that lost its icon, shows here and only here.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "command/file_boxes.h"
#include "command/messages.h"
#include "command/zip_patch.h"
#include "engine/limits.h"
#include "engine/patch_format.h"

namespace {

// One expected box: the message under test beside the text, caption and icon it must have. The
// buttons have no field here; the loop works them out from which box the row names.
struct golden_box {
  const char* name;
  // A reference and not a copy, because the loop compares this member's address with those of the
  // two question boxes. With a copy the addresses would never match, and both questions would be
  // expected to have a lone OK button.
  const box_message& box;
  const char* text;
  const char* caption;
  box_icon icon;
};

// A literal of its own rather than PROGRAM_NAME: with that constant on both sides, a changed name
// would still compare equal. The check of PROGRAM_NAME after the loop ties the two together.
constexpr const char* D = "Dovrel";
constexpr box_icon N = box_icon::none, E = box_icon::error,
                   W = box_icon::warning, Q = box_icon::question;

// Compares the fixed boxes field by field with a table kept by hand. A box without a row goes
// unchecked by the loop, so a new message needs its own row, and a reworded one needs the same
// change here and in the message table.
TEST(golden_texts, every_box_reads_as_the_user_must_see_it) {
  const golden_box boxes[] = {
      {"no ROM", MSG_NO_ROM, "Please load a ROM first.", D, N},
      {"no patch", MSG_NO_PATCH, "Please load a patch.", D, N},
      {"same file", MSG_SAME_FILE,
       "Hey!  Are you trying to patch the patch with itself?\nThat won't "
       "work!",
       "Huh?", W},
      {"ROM busy", MSG_ROM_BUSY,
       "This ROM is being patched by another run of Dovrel... aborting.\nWait "
       "until that run has finished, then try again.  Nothing was changed.",
       D, E},
      {"patch open failed", MSG_PATCH_OPEN_FAILED,
       "Patch failed to load... aborting.\nThe file may be in use by another "
       "program, or it can't be read.  Nothing was changed.",
       D, E},
      {"patch missing", MSG_PATCH_MISSING,
       "Patch failed to load... aborting.\nThe file is not there any more: it "
       "was moved, renamed or deleted.  Choose it again.",
       D, E},
      {"patch too large", MSG_PATCH_TOO_LARGE,
       "Patch failed to load... aborting.\nThe file is larger than 64 "
       "megabytes: it is not a patch for this game.  Nothing was changed.",
       D, E},
      {"ROM open failed", MSG_ROM_OPEN_FAILED,
       "ROM failed to load... aborting.\nThe file may be in use by another "
       "program or was deleted or moved.",
       D, E},
      {"ROM missing", MSG_ROM_MISSING,
       "ROM failed to load... aborting.\nThe file is not there any more: it "
       "was moved, renamed or deleted.  Choose it again.",
       D, E},
      {"ROM is a folder", MSG_ROM_IS_FOLDER,
       "ROM failed to load... aborting.\nThis is a folder, not a ROM: choose "
       "the .smc or .sfc file inside it.",
       D, E},
      {"ROM read-only", MSG_ROM_READ_ONLY,
       "ROM failed to load... aborting.\nThe ROM is read-only: clear its "
       "read-only attribute, or copy it to a folder of your own, then try "
       "again.",
       D, E},
      {"ROM not allowed", MSG_ROM_NOT_ALLOWED,
       "ROM failed to load... aborting.\nDovrel may not change this file: it "
       "may be in a protected folder, or belong to another user.  Copy the "
       "ROM to a folder of your own, then try again.",
       D, E},
      {"ROM path too long", MSG_ROM_PATH_TOO_LONG,
       "ROM failed to load... aborting.\nThe ROM's name or path is too long "
       "for the system.  Rename the ROM or move it to a shorter path, then "
       "try again.",
       D, E},
      {"ROM too large", MSG_ROM_TOO_LARGE,
       "ROM failed to load... aborting.\nThe file is larger than 32 "
       "megabytes: it is not an EarthBound ROM.  Nothing was changed.",
       D, E},
      {"no memory", MSG_NO_MEMORY,
       "There is not enough memory to patch this ROM... aborting.\nClose some "
       "programs, then try again.  Nothing was changed.",
       D, E},
      {"bad patch header", MSG_BAD_PATCH_HEADER,
       "IPS patch header unrecognized.\nAre you sure this is a clean patch "
       "file?",
       D, E},
      {"cut record", MSG_TRUNCATED_PATCH,
       "IPS patch is incomplete or damaged... aborting.\nA record runs past "
       "the end of the file.  The ROM was not patched.",
       D, E},
      {"no end marker", MSG_MISSING_END_MARKER,
       "IPS patch is incomplete or damaged... aborting.\nThe patch ends "
       "without its end marker: it may be cut short.  The ROM was not "
       "patched.",
       D, E},
      {"bytes after the end marker", MSG_BYTES_AFTER_END_MARKER,
       "IPS patch is damaged... aborting.\nThe patch goes on past its end "
       "marker with bytes that are not records.  The ROM was not patched.",
       D, E},
      {"BPS damaged", MSG_BPS_DAMAGED,
       "BPS patch is damaged... aborting.\nIt may be cut short or changed "
       "since it was made.  The ROM was not patched.",
       D, E},
      {"UPS damaged", MSG_UPS_DAMAGED,
       "UPS patch is damaged... aborting.\nIt may be cut short or changed "
       "since it was made.  The ROM was not patched.",
       D, E},
      {"looks fine", MSG_LOOKS_FINE, "This patch looks fine.", D, N},
      {"remove header question", MSG_REMOVE_HEADER_QUESTION,
       "This ROM has a 512-byte copier header, but the patch looks made for "
       "a ROM without one.\n\nYes: remove the copier header, then patch.\nNo: "
       "patch the ROM as it is, with its header.\nCancel: stop here; nothing "
       "is changed.",
       D, W},
      {"header cancelled", MSG_HEADER_CANCELLED,
       "Patching cancelled.  The ROM was not changed.", D, N},
      {"already patched", MSG_ALREADY_PATCHED,
       "This ROM already has this patch.  Nothing was changed.", D, N},
      {"backup question", MSG_BACKUP_QUESTION,
       "Want to make a backup, just in case?\nPatching the ROM is a one-way "
       "deal.  It cannot be undone.\nIt's best to keep at least one backup.",
       D, Q},
      {"backup failed", MSG_BACKUP_FAILED,
       "Backup failed... aborting.\nThe backup file may already exist and is "
       "open by another program,\nor the source ROM was moved or deleted.",
       D, E},
      {"backup names taken", MSG_BACKUP_NAMES_TAKEN,
       "Backup failed... aborting.\nAll 100 names for the backup's temporary "
       "copy (the backup's name with .dovrel-new, then .1 to .99) are taken "
       "by other files or links, or by other runs of Dovrel.  Remove the ones "
       "no run is using, then try again.  Nothing was changed.",
       D, E},
      {"numbered backup names taken", MSG_BACKUP_NUMBERED_NAMES_TAKEN,
       "Backup failed... aborting.\nThe earlier backup could not be kept: all "
       "99 numbered names for it (.bak.1 to .bak.99) are taken.  Move some "
       "old backups to another folder, then try again.  Nothing was changed.",
       D, E},
      {"backup is the ROM", MSG_BACKUP_IS_THE_ROM,
       "Backup failed... aborting.\nThe backup's name (the ROM's name with "
       ".bak) is another name of the ROM itself, so a backup there would "
       "change with the ROM.  Rename or delete that .bak file, then try "
       "again.  Nothing was changed.",
       D, E},
      {"backup is the patch", MSG_BACKUP_IS_THE_PATCH,
       "Backup failed... aborting.\nThe backup's name (the ROM's name with "
       ".bak) is the patch, so a backup there would replace it.  Rename the "
       "patch, then try again.  Nothing was changed.",
       D, E},
      {"write failed", MSG_ROM_WRITE_FAILED,
       "Writing to the ROM failed... aborting.\nThe disk may be full or the "
       "file may be in use by another program.\nThe ROM was not changed.",
       D, E},
      {"folder not writable", MSG_FOLDER_NOT_WRITABLE,
       "Saving the patched ROM failed... aborting.\nDovrel may not create "
       "files in the ROM's folder.  Move the ROM to a folder of your own, "
       "then try again.\nThe ROM was not changed.",
       D, E},
      {"name too long", MSG_NAME_TOO_LONG,
       "Saving the patched ROM failed... aborting.\nThe ROM's name or path is "
       "too long for the file Dovrel makes beside it.  Rename the ROM or move "
       "it to a shorter path.\nThe ROM was not changed.",
       D, E},
      {"new file names taken", MSG_NEW_FILE_NAMES_TAKEN,
       "Saving the patched ROM failed... aborting.\nAll 100 names for the new "
       "file beside the ROM (the ROM's name with .dovrel-new, then .1 to .99) "
       "are taken by other files or links, or by other runs of Dovrel.  "
       "Remove the ones no run is using, then try again.\nThe ROM was not "
       "changed.",
       D, E},
      {"move failed", MSG_ROM_MOVE_FAILED,
       "Saving the patched ROM failed... aborting.\nThe patched ROM could not "
       "take the original's place: the ROM may be open in another program, "
       "or it is not a file Dovrel can replace.\nThe ROM was not changed.",
       D, E},
      {"changed meanwhile", MSG_ROM_CHANGED_MEANWHILE,
       "The ROM was changed by another program while Dovrel was working... "
       "aborting.\nNothing was written.  Choose the ROM again and patch it "
       "once more.",
       D, E},
      {"changed after the backup", MSG_ROM_CHANGED_AFTER_BACKUP,
       "The ROM was changed by another program while Dovrel was working... "
       "aborting.\nThe ROM was not patched; the backup holds the ROM as "
       "Dovrel read it, before that change.  Choose the ROM again and patch "
       "it once more.",
       D, E},
      {"grown to 4 MiB", MSG_GROWN_4MIB,
       "Just so you know, I automatically expanded the ROM to accommodate the "
       "patch.\nIt should be about 4 megabytes large now.\n\nDon't panic; "
       "this is completely normal.",
       D, N},
      {"grown to 6 MiB", MSG_GROWN_6MIB,
       "Just so you know, I automatically expanded the ROM to accommodate the "
       "patch.\nIt should be about 6 megabytes large now.\n\nDon't panic; "
       "this is completely normal.",
       D, N},
      {"done", MSG_DONE, "Congratulations!  ROM successfully patched!", D, N},
  };
  // The checks are EXPECT and not ASSERT, so a wrong row doesn't stop the loop and one run reports
  // each row that differs.
  for (const golden_box& g : boxes) {
    SCOPED_TRACE(g.name);
    EXPECT_STREQ(g.box.text, g.text);
    EXPECT_STREQ(g.box.caption, g.caption);
    EXPECT_EQ(g.box.icon, g.icon);
    // In this table two rows offer Yes, No and Cancel, and the others must have a single OK. The
    // test is by address, since a message is told apart by which object it is, not by its words. A
    // new question box with a row above has to be added to this condition, or the loop expects OK
    // from it.
    const bool asks =
        &g.box == &MSG_REMOVE_HEADER_QUESTION || &g.box == &MSG_BACKUP_QUESTION;
    EXPECT_EQ(g.box.buttons,
              asks ? box_buttons::yes_no_cancel : box_buttons::ok);
  }
  EXPECT_STREQ(PROGRAM_NAME, "Dovrel");
  // The questions: what each is, and what Enter answers.
  const struct {
    const box_message& box;
    question_kind kind;
    // The backup question answers yes, which keeps a copy of the ROM; the two header questions
    // answer cancel, which by their texts stops with nothing changed. So pressing Enter without
    // reading can't start a header change.
    box_answer default_answer;
  } questions[] = {
      {MSG_BACKUP_QUESTION, question_kind::backup, box_answer::yes},
      {MSG_REMOVE_HEADER_QUESTION, question_kind::remove_header,
       box_answer::cancel},
      {MSG_ADD_HEADER_QUESTION, question_kind::add_header, box_answer::cancel},
  };
  for (const auto& q : questions) {
    SCOPED_TRACE(q.box.text);
    EXPECT_EQ(q.box.kind, q.kind);
    EXPECT_EQ(q.box.buttons, box_buttons::yes_no_cancel);
    EXPECT_EQ(q.box.default_answer, q.default_answer);
  }
  // The add-header question has no row in the first table, so its icon gets a check by itself. Its
  // wording is checked with the built texts below, through header_question_text.
  EXPECT_EQ(MSG_ADD_HEADER_QUESTION.icon, box_icon::warning);
}

// Goes from a button set to the words on the buttons: buttons_of gives the answers of a set in
// order, answer_label turns each answer into its label, and escape_answer says what Escape stands
// for. The set ok_cancel is covered although no box in the tables above uses it.
TEST(golden_texts, the_buttons_read_as_the_user_must_see_them) {
  const struct {
    box_buttons buttons;
    std::vector<std::string> labels;
    // Escape means cancel wherever the set has that answer. A box with just OK has nothing to
    // cancel, so there Escape gives the same answer as the button.
    box_answer escape;
  } rows[] = {
      {box_buttons::ok, {"OK"}, box_answer::ok},
      {box_buttons::ok_cancel, {"OK", "Cancel"}, box_answer::cancel},
      {box_buttons::yes_no_cancel, {"Yes", "No", "Cancel"}, box_answer::cancel},
  };
  for (const auto& r : rows) {
    const button_row row = buttons_of(r.buttons);
    std::vector<std::string> labels;
    for (int i = 0; i < row.count; ++i)
      labels.push_back(answer_label(row.answers[i]));
    EXPECT_EQ(labels, r.labels);
    EXPECT_EQ(escape_answer(r.buttons), r.escape);
  }
}

// Checks the texts put together at run time from numbers, paths and file kinds. Each row calls a
// builder with fixed arguments, so the joins, the spacing and the number format are checked along
// with the words. A new branch in a builder needs a row of its own to be seen here.
TEST(golden_texts, built_texts_read_as_the_user_must_see_them) {
  // The tail shared by the two header-question rows. It starts at the word after the number, so
  // the single space in "exactly 3 megabytes" comes from the row's own piece.
  const std::string add_question =
      "megabytes long.\nWas the patch made for a ROM with a 512-byte copier "
      "header?\n\nYes: add a blank copier header, then patch.\nNo: patch the "
      "ROM as it is, without a header.\nCancel: stop here; nothing is "
      "changed.";
  const std::string unzip_rom =
      ", not a ROM... aborting.\nUnzip it first, then choose the .smc or .sfc "
      "file inside.";
  // Used for the three patch kinds, where the advice is about which file goes where and not about
  // unzipping. The article stays in the row, since it is "an IPS patch" but "a BPS patch" and "a
  // UPS patch".
  const std::string patch_as_rom =
      ", not a ROM... aborting.\nChoose the game's .smc or .sfc file as the "
      "ROM, and the patch as the patch.";
  // In the header_evidence_line rows the first flag chooses Yes or No, the second whether the ROM
  // described has a copier header, and the number chooses the sign: 0 for the internal header, 4
  // or 6 for an end at that many megabytes. The flags are separate because Yes means opposite
  // things in the two questions: adding a header in one, removing it in the other. So true, false,
  // 6 gives Yes together with "without a copier header".
  const struct {
    const char* name;
    // Filled while the table is set up, so the builders run before the first SCOPED_TRACE is in
    // force, and an exception in one would end the test without a row's name. CRC32 values must
    // come out as eight upper-case hex digits with leading zeros kept: 0x0000ABCD becomes
    // 0000ABCD.
    std::string built;
    // Arguments the wording doesn't need leave no trace in it. In these rows looks_fine_text shows
    // the CRC32 just for a ROM that is not clean, and done_text its second checksum just for a ROM
    // with a header, so 0 will do elsewhere. backup_saved_text puts .bak after the full name,
    // giving eb.smc.bak, and speaks of an earlier backup when it is given a second path.
    std::string text;
  } texts[] = {
      {"header question, 3 MiB", header_question_text(3),
       "This ROM has no copier header: it is exactly 3 " + add_question},
      {"header question, 6 MiB", header_question_text(6),
       "This ROM has no copier header: it is exactly 6 " + add_question},
      {"evidence: internal header, headered, Yes",
       header_evidence_line(true, true, 0),
       "The patch points to Yes: it writes the game's internal header where a "
       "ROM with a copier header has it."},
      {"evidence: internal header, unheadered, No",
       header_evidence_line(false, false, 0),
       "The patch points to No: it writes the game's internal header where a "
       "ROM without a copier header has it."},
      {"evidence: 4 MiB end, headered, Yes",
       header_evidence_line(true, true, 4),
       "The patch points to Yes: it ends exactly at the end of a 4 megabyte "
       "ROM with a copier header."},
      {"evidence: 6 MiB end, unheadered, Yes (the remove question)",
       header_evidence_line(true, false, 6),
       "The patch points to Yes: it ends exactly at the end of a 6 megabyte "
       "ROM without a copier header."},
      {"looks fine, clean without a header",
       looks_fine_text(true, false, 0xDC9BB451),
       "This patch looks fine.\n\nThis is a clean EarthBound (USA) ROM "
       "without a copier header."},
      {"looks fine, clean with a header", looks_fine_text(true, true, 0),
       "This patch looks fine.\n\nThis is a clean EarthBound (USA) ROM with a "
       "copier header."},
      {"looks fine, not clean", looks_fine_text(false, true, 0x1A2B3C4D),
       "This patch looks fine.\n\nThis is not a clean EarthBound (USA) ROM "
       "(CRC32 1A2B3C4D): a patch made for the clean game may not work on "
       "it."},
      {"done, no header", done_text(0x0A0B0C0D, false, 0),
       "Congratulations!  ROM successfully patched!\n\nCRC32 of the patched "
       "ROM: 0A0B0C0D."},
      {"done, with a header", done_text(0x1A2B3C4D, true, 0x5E6F7081),
       "Congratulations!  ROM successfully patched!\n\nCRC32 of the patched "
       "ROM: 1A2B3C4D without its copier header, 5E6F7081 with it."},
      {"backup saved", backup_saved_text("C:\\Games\\EarthBound.smc"),
       "Backup successfully saved to C:\\Games\\EarthBound.smc.bak\n\nIf you "
       "want to use the backup ROM again, just rename it without the extra "
       ".bak extension."},
      {"backup saved, the earlier one kept aside",
       backup_saved_text("/games/eb.smc", "/games/eb.smc.bak.1"),
       "Backup successfully saved to /games/eb.smc.bak\nThe earlier backup, "
       "which differs from this ROM, is now /games/eb.smc.bak.1.\n\nIf you "
       "want to use the backup ROM again, just rename it without the extra "
       ".bak extension."},
      {"zip as ROM", not_a_rom_text(file_kind::zip_archive),
       "This is a zip archive" + unzip_rom},
      {"7z as ROM", not_a_rom_text(file_kind::seven_zip_archive),
       "This is a 7z archive" + unzip_rom},
      {"RAR as ROM", not_a_rom_text(file_kind::rar_archive),
       "This is a RAR archive" + unzip_rom},
      {"gzip as ROM", not_a_rom_text(file_kind::gzip_archive),
       "This is a gzip archive" + unzip_rom},
      {"IPS as ROM", not_a_rom_text(file_kind::ips_patch),
       "This is an IPS patch" + patch_as_rom},
      {"BPS as ROM", not_a_rom_text(file_kind::bps_patch),
       "This is a BPS patch" + patch_as_rom},
      {"UPS as ROM", not_a_rom_text(file_kind::ups_patch),
       "This is a UPS patch" + patch_as_rom},
      {"zip as patch", not_a_patch_text(file_kind::zip_archive),
       "This is a zip archive, not a patch... aborting.\nUnzip it first, then "
       "choose the .ips, .bps or .ups file inside."},
      {"wrong ROM", wrong_rom_text(0xDC9BB451, 0x0000ABCD),
       "This patch was made for another ROM... aborting.\nThe patch expects a "
       "ROM with CRC32 DC9BB451; this ROM has CRC32 0000ABCD.  The ROM was not "
       "patched."},
      {"wrong result", wrong_result_text(0x12345678, 0x9ABCDEF0),
       "The patched ROM would not be what the patch promises... aborting.\nIts "
       "CRC32 would be 12345678, not 9ABCDEF0.  The ROM was not patched."},
      {"system reason", std::string(SYSTEM_REASON_FORMAT),
       "\n(The system said: %s.)"},
  };
  // The last row compares a format and not a finished text, so its %s is still in place. The file
  // texts test below checks a note with the system's words filled in.
  for (const auto& t : texts) {
    SCOPED_TRACE(t.name);
    // Rows with two CRC32 values give them different numbers, so a swapped pair shows.
    // wrong_rom_text takes the expected value first and the ROM's own second; wrong_result_text
    // takes the value the result would have first and the promised one second.
    EXPECT_EQ(t.built, t.text);
  }
}

// Checks the texts about patches inside a zip archive. The archive is named by the last part of
// its path, after a slash or a backslash alike, while an entry keeps its folder, which tells apart
// files of the same name in two folders. So the second row reads "Hack v1/Hack v1.bps in Hack
// v1.zip".
TEST(golden_texts, zip_texts_read_as_the_user_must_see_them) {
  const std::string unzip =
      "Unzip it first, then choose the .ips, .bps or .ups file inside.";
  // The flag after the pick says whether the ROM has a copier header, and in these rows it changes
  // the words just for header_matches. made_from_rom gives the same reason with true and with
  // false. only_patch gives an empty reason, and the status line then ends without brackets.
  const struct {
    const char* name;
    // Names in a list are joined with a comma and a space in the order given. The empty list is a
    // case of its own in zip_no_such_entry_text: "It holds no patch" takes the place of "Its
    // patches:", which would have nothing after it.
    std::string built;
    std::string text;
  } texts[] = {
      {"patch line, the one patch",
       zip_patch_status_text("Hack v1.ips", "/downloads/Hack v1.zip",
                             zip_pick::only_patch, false),
       "Patch: Hack v1.ips in Hack v1.zip"},
      {"patch line, made from the ROM",
       zip_patch_status_text("Hack v1/Hack v1.bps", "C:\\Hacks\\Hack v1.zip",
                             zip_pick::made_from_rom, false),
       "Patch: Hack v1/Hack v1.bps in Hack v1.zip (made from this ROM)"},
      {"patch line, for a headered ROM",
       zip_patch_status_text("Hack (headered).ips", "Hack v1.zip",
                             zip_pick::header_matches, true),
       "Patch: Hack (headered).ips in Hack v1.zip (for a ROM with a copier "
       "header)"},
      {"patch line, for an unheadered ROM",
       zip_patch_status_text("Hack.ips", "Hack v1.zip",
                             zip_pick::header_matches, false),
       "Patch: Hack.ips in Hack v1.zip (for a ROM without a copier header)"},
      {"reason, made from the ROM",
       zip_pick_reason_text(zip_pick::made_from_rom, true),
       "made from this ROM"},
      {"reason, none", zip_pick_reason_text(zip_pick::only_patch, false), ""},
      {"choice, none fits",
       zip_choice_question_text("/downloads/Hack v1.zip", zip_pick::none_fits),
       "Hack v1.zip holds several patches.  Which one should be applied?\nNone "
       "of them shows that it was made for this ROM."},
      {"choice, several fit",
       zip_choice_question_text("Hack v1.zip", zip_pick::several_fit),
       "Hack v1.zip holds several patches.  Which one should be applied?\nMore "
       "than one of them fits this ROM."},
      {"no such entry",
       zip_no_such_entry_text("Hack v1.zip", "Hack v2.ips",
                              {"Hack v1.ips", "extras/Optional.bps"}),
       "Hack v1.zip has no file named Hack v2.ips... aborting.\nIts patches: "
       "Hack v1.ips, extras/Optional.bps.  Nothing was changed."},
      {"no such entry, no patch",
       zip_no_such_entry_text("Hack v1.zip", "Hack v2.ips", {}),
       "Hack v1.zip has no file named Hack v2.ips... aborting.\nIt holds no "
       "patch.  Nothing was changed."},
      {"several, no way to ask",
       zip_unchosen_text("Hack v1.zip", {"Hack v1.ips", "Hack v1.bps"}),
       "Hack v1.zip holds several patches: Hack v1.ips, Hack v1.bps... "
       "aborting.\nUnzip it first, then choose the one to apply.  Nothing was "
       "changed."},
      {"no patch", zip_no_patch_text(),
       "This zip archive holds no patch... aborting.\nThere is no .ips, .bps "
       "or .ups file inside.  Nothing was changed."},
      {"too many files", zip_too_many_files_text(),
       "This zip archive holds too many files to be a hack's download... "
       "aborting.\n" +
           unzip},
      {"damaged", zip_refusal_text(zip_result::damaged),
       "This zip archive is damaged... aborting.\nIt may be cut short: "
       "download it again.  Nothing was changed."},
      {"encrypted", zip_refusal_text(zip_result::encrypted),
       "This zip archive is protected by a password... aborting.\nUnzip it "
       "with its password first, then choose the .ips, .bps or .ups file "
       "inside."},
      {"another method", zip_refusal_text(zip_result::unsupported_method),
       "This zip archive is packed in a way Dovrel cannot read... aborting.\n" +
           unzip},
      {"too large", zip_refusal_text(zip_result::too_large),
       "This zip archive holds a file larger than 64 megabytes... "
       "aborting.\nIt is not a patch for this game.  Nothing was changed."},
      {"no memory", zip_refusal_text(zip_result::no_memory),
       "There is not enough memory to read this zip archive... "
       "aborting.\nClose "
       "some programs, then try again.  Nothing was changed."},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.built, t.text);
  }
}

// Holds texts against values they must agree with: the system's own words for an error code, and
// the constants for how many names there are. Changing such a constant makes this test fail until
// the message is changed, and then the first table has to follow.
TEST(golden_texts, file_texts_read_as_the_user_must_see_them) {
  // The words of strerror differ between systems, so they are fetched at run time and not written
  // out. Copying them into a std::string also makes the plus signs join strings; two plain
  // character pointers can't be added.
  EXPECT_EQ(unconfirmed_swap_note(EIO),
            "\n\nThe system could not confirm that the change is on the "
            "disk.\n(The system said: " +
                std::string(std::strerror(EIO)) + ".)");
  // The counts the texts give are the ones the file layer uses.
  const std::string all_names = "All " + std::to_string(NEW_FILE_NAME_COUNT);
  // One less than the count, because the first name has no number: the plain name and .1 to .99
  // make 100 names together.
  const std::string last_name =
      ".1 to ." + std::to_string(NEW_FILE_NAME_COUNT - 1);
  // The braces make a list of copies, so box is not the message object itself. That is enough for
  // reading its text, but comparing addresses as the first test does would not work here.
  for (const box_message& box :
       {MSG_BACKUP_NAMES_TAKEN, MSG_NEW_FILE_NAMES_TAKEN}) {
    EXPECT_NE(std::string(box.text).find(all_names), std::string::npos)
        << box.text;
    EXPECT_NE(std::string(box.text).find(last_name), std::string::npos)
        << box.text;
  }
  // Used without the minus one above: these names start at .bak.1, so 99 of them end at .bak.99.
  // The plain .bak name is not counted among them.
  const std::string numbered = std::to_string(NUMBERED_BACKUP_NAME_COUNT);
  EXPECT_NE(std::string(MSG_BACKUP_NUMBERED_NAMES_TAKEN.text)
                .find("all " + numbered + " numbered names"),
            std::string::npos);
  EXPECT_NE(std::string(MSG_BACKUP_NUMBERED_NAMES_TAKEN.text)
                .find(".bak.1 to .bak." + numbered),
            std::string::npos);
}

}  // namespace
