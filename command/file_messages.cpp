// The texts that name what the file layer did: the backup's name, and the
// system's own words for a failed call. Apart from the other texts, so
// that a build without the file layer (the web page's) has none of it.
#include "command/messages.h"
#include "engine/backup.h"
#include "engine/file_io.h"

std::string backup_saved_text(const std::string& rom_path,
                              const std::string& earlier_backup_moved_to) {
  std::string text =
      "Backup successfully saved to " + backup_path_for(rom_path);
  if (!earlier_backup_moved_to.empty())
    text += "\nThe earlier backup, which differs from this ROM, is now " +
            earlier_backup_moved_to + ".";
  return text +
         "\n\nIf you want to use the backup ROM again, just rename it without "
         "the extra .bak extension.";
}

std::string system_reason_line(int code) {
  const std::string words = system_error_text(code);
  std::string line(SYSTEM_REASON_FORMAT);
  return line.replace(line.find("%s"), 2, words);
}
