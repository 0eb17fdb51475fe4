#include "command/file_boxes.h"

#include "engine/backup.h"
#include "engine/file_io.h"
#include "engine/rom_file.h"

namespace {

file_failure_box from_system(const box_message& message, int system_error) {
  return {&message, system_error};
}
file_failure_box of_its_own(const box_message& message) {
  return {&message, 0};
}

}  // namespace

file_failure_box box_for_rom_read(int32_t result, int system_error) {
  switch (static_cast<file_read_result>(result)) {
    case FILE_MISSING: return from_system(MSG_ROM_MISSING, system_error);
    case FILE_NOT_REGULAR:
      return from_system(
          cause_of_system_error(system_error) == system_cause::is_a_folder
              ? MSG_ROM_IS_FOLDER
              : MSG_ROM_OPEN_FAILED,
          system_error);
    case FILE_READ_ONLY: return from_system(MSG_ROM_READ_ONLY, system_error);
    case FILE_TOO_LARGE: return of_its_own(MSG_ROM_TOO_LARGE);
    case FILE_NO_MEMORY: return of_its_own(MSG_NO_MEMORY);
    case FILE_OPEN_FAILED:
    case FILE_READ_FAILED:
    case FILE_READ: break;
  }
  return from_system(MSG_ROM_OPEN_FAILED, system_error);
}

file_failure_box box_for_patch_read(int32_t result, int system_error) {
  switch (static_cast<file_read_result>(result)) {
    case FILE_TOO_LARGE: return of_its_own(MSG_PATCH_TOO_LARGE);
    case FILE_NO_MEMORY: return of_its_own(MSG_NO_MEMORY);
    case FILE_MISSING:
    case FILE_NOT_REGULAR:
    case FILE_READ_ONLY:
    case FILE_OPEN_FAILED:
    case FILE_READ_FAILED:
    case FILE_READ: break;
  }
  return from_system(MSG_PATCH_OPEN_FAILED, system_error);
}

file_failure_box box_for_replace(int32_t result, int system_error) {
  switch (static_cast<replace_result>(result)) {
    case ROM_CHANGED_MEANWHILE: return of_its_own(MSG_ROM_CHANGED_MEANWHILE);
    case NEW_FILE_NAMES_TAKEN: return of_its_own(MSG_NEW_FILE_NAMES_TAKEN);
    case NEW_FILE_CREATE_FAILED:
      switch (cause_of_system_error(system_error)) {
        case system_cause::not_allowed:
          return from_system(MSG_FOLDER_NOT_WRITABLE, system_error);
        case system_cause::name_too_long:
          return from_system(MSG_NAME_TOO_LONG, system_error);
        case system_cause::is_a_folder:
        case system_cause::other: break;
      }
      return from_system(MSG_ROM_WRITE_FAILED, system_error);
    case NEW_FILE_WRITE_FAILED:
      return from_system(MSG_ROM_WRITE_FAILED, system_error);
    case ROM_MOVE_FAILED: return from_system(MSG_ROM_MOVE_FAILED, system_error);
    case ROM_REPLACED: break;
  }
  return from_system(MSG_ROM_WRITE_FAILED, system_error);
}

file_failure_box box_for_backup(int32_t result, int system_error) {
  switch (static_cast<backup_result>(result)) {
    case BACKUP_NAMES_TAKEN: return of_its_own(MSG_BACKUP_NAMES_TAKEN);
    case BACKUP_FAILED:
    case BACKUP_MADE:
    case BACKUP_ALREADY_EQUAL: break;
  }
  return from_system(MSG_BACKUP_FAILED, system_error);
}

std::string file_failure_text(const file_failure_box& box) {
  std::string text = box.message->text;
  if (box.system_error != 0) text += system_reason_line(box.system_error);
  return text;
}
