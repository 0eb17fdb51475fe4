// What the user must see, from the tests' model: see driver.h.
#include "tests/wine/driver.h"

// Builds the boxes, status lines and ROM contents that a run should produce and compares them with
// what Dovrel shows and writes. An expected box is a question value, made from the message table
// or from plain text; expect_box waits for the open box, checks it against that value and presses
// the answer. expect_whole_run presses Patch and follows the boxes in order, then expect_run_end
// compares the files and the outcome line. Patched contents come from the tests' model, applied to
// the original bytes kept in case_files. The status functions work out the window's lines from
// names and file contents, then poll for them.
std::string work_root;

bytes unexpanded_rom() { return fixture_bytes(HEADERED_3MIB); }

bytes growing_patch() { return ips_patch_of(GROWING_RECORDS); }

// The lengths are compared first, and a difference ends the check: std::mismatch walks want for as
// long as got lasts, so a shorter want would be read past its end.
void check_bytes(const bytes& got, const bytes& want, const std::string& what) {
  if (!check_equal(static_cast<long>(got.size()),
                   static_cast<long>(want.size()), what + ": length"))
    return;
  auto differ = std::mismatch(got.begin(), got.end(), want.begin());
  char at[16];
  std::snprintf(at, sizeof at, "0x%lX",
                static_cast<unsigned long>(differ.first - got.begin()));
  check(differ.first == got.end(), what + ": first difference at " + at);
}

void check_patched_rom(const bytes& rom, const bytes& original,
                       model_header header) {
  check_bytes(rom, model_patched_rom(original, GROWING_RECORDS, header),
              "the patched ROM");
}

expected_box expected(const box_message& message) {
  return {question_of(message)};
}

expected_box expected(std::string text, box_icon icon) {
  return {message_of(std::move(text), icon)};
}

// Joined with '|' just as read_box joins the labels it finds, so the two strings compare directly.
std::string buttons_for(const question& q) {
  const button_row row = buttons_of(q.buttons);
  std::string labels;
  for (int i = 0; i < row.count; ++i)
    labels += std::string(i > 0 ? "|" : "") + answer_label(row.answers[i]);
  return labels;
}

// Only the text is taken from the table. The other fields are overwritten with what the user must
// see, so a wrong value in the table shows up as a mismatch in expect_box.
expected_box backup_question() {
  expected_box box = expected(MSG_BACKUP_QUESTION);
  box.want.buttons = box_buttons::yes_no_cancel;
  box.want.default_answer = box_answer::yes;
  box.want.icon = box_icon::question;
  return box;
}

// The reason for this one code becomes part of the wanted text, so expect_box compares the whole
// box exactly.
expected_box with_reason(const box_message& failure, DWORD code) {
  expected_box box = expected(failure);
  box.want.text += system_reason_line(static_cast<int>(code));
  return box;
}

// The wanted text stays without a reason; the flag makes expect_box accept any reason that isn't
// empty after it.
expected_box with_any_reason(const box_message& failure) {
  expected_box box = expected(failure);
  box.with_any_reason = true;
  return box;
}

// With headered set, rom must be at least COPIER_HEADER_SIZE long, or the unsigned subtraction
// wraps round to a huge length.
uint32_t data_crc32(const bytes& rom, bool headered) {
  const size_t skipped = headered ? COPIER_HEADER_SIZE : 0;
  return crc32(rom.data() + skipped, rom.size() - skipped);
}

// Goes by the length alone. Where a patch has grown a headered ROM to a length that no longer
// shows the header, use the form that is told.
uint32_t data_crc32(const bytes& rom) {
  return data_crc32(rom, has_copier_header(rom.size()));
}

expected_box looks_fine(const bytes& rom) {
  expected_box box{question_of(
      MSG_LOOKS_FINE,
      looks_fine_text(false, has_copier_header(rom.size()), data_crc32(rom)))};
  box.want.kind = question_kind::go_on;
  box.want.buttons = box_buttons::ok_cancel;
  box.want.default_answer = box_answer::ok;
  return box;
}

expected_box looks_fine_made_for_it() {
  return expected(std::string(MSG_LOOKS_FINE.text) + "\n\n" +
                  MADE_FOR_THIS_ROM_LINE);
}

// Gives two checksums, of the data and of the whole file; without a header nothing is skipped and
// they are the same.
expected_box done(const bytes& result, bool headered) {
  return {
      question_of(MSG_DONE, done_text(data_crc32(result, headered), headered,
                                      crc32(result.data(), result.size())))};
}

expected_box done(const bytes& result) {
  return done(result, has_copier_header(result.size()));
}

expected_box backup_saved(const std::string& rom,
                          const std::string& earlier_moved_to) {
  return expected(backup_saved_text(rom, earlier_moved_to));
}

// A box that never comes aborts the case, but a wrong detail is only recorded, so the box is still
// answered and the run can go on. With answer 0 the box stays open and the caller has to answer it
// from the value returned.
shown_box expect_box(const dovrel& app, const expected_box& expected_one,
                     int answer) {
  const question& want = expected_one.want;
  shown_box box = wait_for_box(app, in_quotes(want.text));
  std::string which = "box " + in_quotes(want.text.substr(0, 30));
  // The text must be the wanted one, the opening of the reason, at least one character, and ".)".
  // The length is tested before the ending, so the position size() - 2 can't wrap round for a
  // short text.
  if (expected_one.with_any_reason) {
    const std::string reason = "\n(The system said: ";
    const std::string start = want.text + reason;
    check(box.text.compare(0, start.size(), start) == 0 &&
              box.text.size() > start.size() + 2 &&
              box.text.compare(box.text.size() - 2, 2, ".)") == 0,
          "box text: got " + in_quotes(box.text) + ", want " +
              in_quotes(want.text) + " and the system's reason");
  } else {
    check_equal(box.text, want.text, "box text");
  }
  // A box with OK alone has no other button that could be the default, so only boxes with a choice
  // are compared.
  if (want.buttons != box_buttons::ok)
    check_equal(box.default_button, answer_label(want.default_answer),
                which + " default button");
  check_equal(box.caption, want.caption, which + " caption");
  check_equal(box.buttons, buttons_for(want), which + " buttons");
  const bool icon = want.icon != box_icon::none;
  check(box.icon == icon,
        which + (icon ? " should show an icon" : " should show no icon"));
  // A message box disables its owner while it is open. Without one, the main window stays enabled
  // and can still be clicked during a run.
  check(box.owner == nullptr, which + " should have no owner");
  check(IsWindowEnabled(app.main),
        which + ": the main window should stay enabled");
  // Pressed last, since the main window's state above only tells something while the box is open.
  if (answer) answer_box(box, answer);
  return box;
}

// Keeps rom_content as original, which later checks use both as the untouched ROM and as the
// model's input.
case_files make_case_files(const std::string& rom, const std::string& patch,
                           const bytes& rom_content,
                           const bytes& patch_content) {
  case_files files{rom, patch, rom_content};
  if (!write_file(rom, rom_content) || !write_file(patch, patch_content))
    abort_case("could not write " + rom + " and " + patch);
  return files;
}

case_files make_game_files(const dovrel& app) {
  return make_case_files(app.path("game.smc"), app.path("hack.ips"),
                         unexpanded_rom(), growing_patch());
}

// Padded with zeros to eight capital digits: 0x1A2B gives "0001A2B" with one more zero in front,
// "00001A2B".
std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

std::string patched_line(const std::string& rom, const bytes& result,
                         bool headered) {
  return wide_to_utf8(OUTCOME_PATCHED) + last_part(rom) +
         wide_to_utf8(OUTCOME_PATCHED_CRC32) +
         hex8(data_crc32(result, headered)) + ")";
}

std::string patched_line(const std::string& rom, const bytes& result) {
  return patched_line(rom, result, has_copier_header(result.size()));
}

// Polled, because Dovrel sets the line in its own time after the last box has closed.
void check_outcome_line(const dovrel& app, const std::string& want) {
  HWND line = GetDlgItem(app.main, ID_STATUS_ROM);
  check(wait_until([&] { return window_text(line) == want; }, 3000),
        "the line after the run: got " + in_quotes(window_text(line)) +
            ", want " + in_quotes(want));
}

// files.original must be what the ROM held when the run began, since the expected result is worked
// out from it. Each box has to be answered before the next can appear, so the order here is the
// order the user sees. backup_answer is IDYES or IDNO; Cancel ends a run differently.
void expect_run_end(const dovrel& app, const case_files& files,
                    int backup_answer) {
  const bytes result = model_patched_rom(files.original, GROWING_RECORDS);
  if (backup_answer == IDYES) expect_box(app, backup_saved(files.rom));
  expect_box(app, GROWN_4MIB);
  expect_box(app, done(result));
  check_patched_rom(read_file(files.rom), files.original);
  if (backup_answer == IDYES)
    check(read_file(files.rom + ".bak") == files.original,
          "the backup holds the original ROM");
  check_outcome_line(app, patched_line(files.rom, result));
}

// Both files must be chosen already, and files.rom must still hold files.original.
void expect_whole_run(const dovrel& app, const case_files& files,
                      int backup_answer) {
  press(app, ID_PATCH);
  expect_box(app, looks_fine(files.original));
  expect_box(app, BACKUP_QUESTION, backup_answer);
  expect_run_end(app, files, backup_answer);
}

std::string text_of(const wchar_t* text) { return wide_to_utf8(text); }

// With no names at all the first line is the hint and the others are empty. Otherwise a missing
// name becomes STATUS_NONE, and a description follows its name in brackets: "game.smc" with "CRC32
// 0012ABCD" gives "game.smc (CRC32 0012ABCD)". A description without a name is dropped.
status_shown status_for(const std::string& rom, const std::string& patch,
                        const std::string& left_out,
                        const std::string& rom_description,
                        const std::string& patch_description) {
  if (rom.empty() && patch.empty() && left_out.empty())
    return {text_of(STATUS_FIRST_HINT), "", ""};
  const std::string described =
      rom_description.empty() ? "" : " (" + rom_description + ")";
  return {text_of(STATUS_ROM) +
              (rom.empty() ? text_of(STATUS_NONE) : rom + described),
          text_of(STATUS_PATCH) +
              (patch.empty() ? text_of(STATUS_NONE)
                             : patch + (patch_description.empty()
                                            ? ""
                                            : " (" + patch_description + ")")),
          left_out.empty() ? "" : text_of(STATUS_LEFT_OUT) + left_out};
}

// The three lines are read one after another, so a poll may catch them half changed; a later poll
// then sees them settled.
void check_lines(const dovrel& app, const status_shown& want,
                 const std::string& after) {
  check(wait_until([&] { return status_of(app) == want; }, 3000),
        "status lines after " + after + ": got " + shown(status_of(app)) +
            ", want " + shown(want));
}

std::string description_of(const std::string& path) {
  if (!file_exists(path)) return "";
  return "CRC32 " + hex8(data_crc32(read_file(path)));
}

// Only the growing patch is known here, so other contents give no description, nor does a ROM that
// this patch doesn't grow. A grown length of 0x400000 divided by 0x100000 gives "grows the ROM to
// 4 MB"; the division drops any remainder.
std::string patch_description_of(const std::string& rom_file,
                                 const std::string& patch_file) {
  if (!file_exists(rom_file) || read_file(patch_file) != growing_patch())
    return "";
  const size_t grown = model_grown_length(read_file(rom_file), GROWING_RECORDS);
  if (grown == 0) return "";
  return "grows the ROM to " + std::to_string(grown / 0x100000) + " MB";
}

void check_status(const dovrel& app, const std::string& rom,
                  const std::string& patch, const std::string& after,
                  const std::string& left_out, const std::string& rom_file) {
  const std::string rom_path = rom_file.empty() ? app.path(rom) : rom_file;
  const std::string description = rom.empty() ? "" : description_of(rom_path);
  std::string patch_description;
  // How far a patch grows a ROM depends on that ROM, so the patch is described only when both are
  // chosen.
  if (!rom.empty() && !patch.empty()) {
    // The patch is looked for beside the ROM first, then in the case's folder: for
    // "C:\w\sub\game.smc" and "hack.ips" the first try is "C:\w\sub\hack.ips".
    const std::string beside =
        rom_path.substr(0, rom_path.find_last_of('\\') + 1) + patch;
    patch_description = patch_description_of(
        rom_path, file_exists(beside) ? beside : app.path(patch));
  }
  check_lines(app,
              status_for(rom, patch, left_out, description, patch_description),
              after);
}

// That nothing happens can't be polled for, so a fixed pause gives a box time to appear before
// looking.
void check_nothing_ran(const dovrel& app, const case_files& files) {
  pause_for(500);
  check(dialogs_of(app, false).empty(), "no box appears by itself");
  check(read_file(files.rom) == files.original, "the ROM is untouched");
}

// The list alternates names and patterns, each ended by a null, with an empty string at the end.
// The flag flips at each step, so "ROMs\0*.smc\0\0" gives only "ROMs".
std::vector<std::string> filter_names(const wchar_t* filter) {
  std::vector<std::string> names;
  for (bool name = true; *filter; filter += wcslen(filter) + 1, name = !name)
    if (name) names.push_back(wide_to_utf8(filter));
  return names;
}
