// The one place the program's texts are written out as literals: every other
// test and the front ends use the message table, so a text changed by
// mistake, or a box that lost its icon, shows here and only here.
#include <gtest/gtest.h>

#include <string>

#include "command/messages.h"

namespace {

struct golden_box {
  const char* name;
  const box_message& box;
  const char* text;
  const char* caption;
  unsigned flags;  // as MessageBoxA takes them
};

TEST(golden_texts, every_box_reads_as_the_user_must_see_it) {
  const golden_box boxes[] = {
      {"no ROM", MSG_NO_ROM, "Please load a ROM first.", "Dovrel", 0x00},
      {"no patch", MSG_NO_PATCH, "Please load an IPS patch.", "Dovrel", 0x00},
      {"same file", MSG_SAME_FILE,
       "Hey!  Are you trying to patch the patch with itself?\nThat won't "
       "work!",
       "Huh?", 0x30},
      {"ROM busy", MSG_ROM_BUSY,
       "This ROM is being patched by another run of Dovrel... aborting.\nWait "
       "until that run has finished, then try again.  Nothing was changed.",
       "Dovrel", 0x10},
      {"size failed", MSG_SIZE_FAILED,
       "There was a problem in calculating the ROM's file size.\nThe file may "
       "be in use by another program.  Aborting...",
       "Dovrel", 0x10},
      {"patch open failed", MSG_PATCH_OPEN_FAILED,
       "IPS patch failed to load... aborting.\nThe file may be in use by "
       "another program or was deleted or moved.",
       "Dovrel", 0x10},
      {"ROM open failed", MSG_ROM_OPEN_FAILED,
       "ROM failed to load... aborting.\nThe file may be in use by another "
       "program or was deleted or moved.",
       "Dovrel", 0x10},
      {"bad patch header", MSG_BAD_PATCH_HEADER,
       "IPS patch header unrecognized.\nAre you sure this is a clean patch "
       "file?",
       "Dovrel", 0x10},
      {"BPS patch", MSG_BPS_PATCH,
       "This is a BPS patch... aborting.\nDovrel applies IPS patches only.",
       "Dovrel", 0x10},
      {"UPS patch", MSG_UPS_PATCH,
       "This is a UPS patch... aborting.\nDovrel applies IPS patches only.",
       "Dovrel", 0x10},
      {"cut patch", MSG_TRUNCATED_PATCH,
       "IPS patch is incomplete or damaged... aborting.\nA record runs past "
       "the end of the file.  The ROM was not patched.",
       "Dovrel", 0x10},
      {"no end marker", MSG_MISSING_END_MARKER,
       "IPS patch is incomplete or damaged... aborting.\nThe patch ends "
       "without its end marker: it may be cut short.  The ROM was not "
       "patched.",
       "Dovrel", 0x10},
      {"write failed", MSG_ROM_WRITE_FAILED,
       "Writing to the ROM failed... aborting.\nThe disk may be full or the "
       "file may be in use by another program.\nThe ROM may be partly "
       "patched; if you made a backup, it still holds the original.",
       "Dovrel", 0x10},
      {"expansion failed", MSG_EXPAND_FAILED,
       "Expanding the ROM failed... aborting.\nThe disk may be full or the "
       "file may be in use by another program.\nThe ROM may be partly "
       "expanded; if you made a backup, it still holds the original.",
       "Dovrel", 0x10},
      {"header failed", MSG_HEADER_FAILED,
       "Adding the copier header failed... aborting.\nThe disk may be full or "
       "the file may be in use by another program.\nThe ROM may be damaged; "
       "if you made a backup, it still holds the original.",
       "Dovrel", 0x10},
      {"unknown failure", MSG_UNKNOWN_FAILURE,
       "Patching failed for a reason Dovrel does not know... aborting.\nThe "
       "ROM may be partly patched; if you made a backup, it still holds the "
       "original.",
       "Dovrel", 0x10},
      {"looks fine", MSG_LOOKS_FINE, "This patch looks fine.", "Dovrel", 0x00},
      {"header cancelled", MSG_HEADER_CANCELLED,
       "Patching cancelled.  The ROM was not changed.", "Dovrel", 0x00},
      {"backup question", MSG_BACKUP_QUESTION,
       "Want to make a backup, just in case?\nPatching the ROM is a one-way "
       "deal.  It cannot be undone.\nIt's best to keep at least one backup.",
       "Dovrel", 0x24},
      {"backup failed", MSG_BACKUP_FAILED,
       "Backup failed... aborting.\nThe backup file may already exist and is "
       "open by another program,\nor the source ROM was moved or deleted.",
       "Dovrel", 0x10},
      {"grown to 4 MiB", MSG_GROWN_4MIB,
       "Just so you know, I automatically expanded the ROM to accommodate the "
       "patch.\nIt should be about 4 megabytes large now.\n\nDon't panic; "
       "this is completely normal.",
       "Dovrel", 0x00},
      {"grown to 6 MiB", MSG_GROWN_6MIB,
       "Just so you know, I automatically expanded the ROM to accommodate the "
       "patch.\nIt should be about 6 megabytes large now.\n\nDon't panic; "
       "this is completely normal.",
       "Dovrel", 0x00},
      {"done", MSG_DONE, "Congratulations!  ROM successfully patched!",
       "Dovrel", 0x00},
  };
  for (const golden_box& g : boxes) {
    SCOPED_TRACE(g.name);
    EXPECT_STREQ(g.box.text, g.text);
    EXPECT_STREQ(g.box.caption, g.caption);
    EXPECT_EQ(g.box.flags, g.flags);
  }
}

TEST(golden_texts, built_texts_read_as_the_user_must_see_them) {
  const struct {
    const char* name;
    std::string built;
    const char* text;
  } texts[] = {
      {"header question, 3 MiB", header_question_text(3),
       "This ROM has no copier header: it is exactly 3 megabytes long.\nWas "
       "the patch made for a ROM with a 512-byte copier header?\n\nYes: add a "
       "blank copier header, then patch.\nNo: patch the ROM as it is, without "
       "a header.\nCancel: stop here; nothing is changed."},
      {"header question, 4 MiB", header_question_text(4),
       "This ROM has no copier header: it is exactly 4 megabytes long.\nWas "
       "the patch made for a ROM with a 512-byte copier header?\n\nYes: add a "
       "blank copier header, then patch.\nNo: patch the ROM as it is, without "
       "a header.\nCancel: stop here; nothing is changed."},
      {"header question, 6 MiB", header_question_text(6),
       "This ROM has no copier header: it is exactly 6 megabytes long.\nWas "
       "the patch made for a ROM with a 512-byte copier header?\n\nYes: add a "
       "blank copier header, then patch.\nNo: patch the ROM as it is, without "
       "a header.\nCancel: stop here; nothing is changed."},
      {"backup saved", backup_saved_text("C:\\Games\\EarthBound.smc"),
       "Backup successfully saved to C:\\Games\\EarthBound.smc.bak\n\nIf you "
       "want to use the backup ROM again, just rename it without the extra "
       ".bak extension."},
      {"restored", RESTORED_NOTE, "\n\nThe ROM was restored from its backup."},
      {"restore failed", RESTORE_FAILED_NOTE,
       "\n\nRestoring the ROM from its backup failed too: the ROM may be "
       "damaged.\nThe backup still holds the original."},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.built, t.text);
  }
  EXPECT_EQ(HEADER_QUESTION_FLAGS, 0x33u) << "Yes, No, Cancel; exclamation";
  EXPECT_STREQ(PROGRAM_NAME, "Dovrel");
}

}  // namespace
