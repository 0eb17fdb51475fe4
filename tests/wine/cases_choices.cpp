// Choosing the files: the pickers, drops, the command line, and files that
// are not ROMs.
#include "tests/wine/driver.h"
#include "tests/zip_encoder.h"

namespace {

void case_nothing_chosen(dovrel& app) {
  press(app, ID_PATCH);
  expect_box(app, NO_ROM);
}

// Each picker: its filters, its owner disabled while open, an empty name
// field, its starting folder, the path chosen, and a cancel clearing it.
struct picker_case {
  int id;
  const wchar_t* title;
  const wchar_t* filter;      // as Dovrel hands it to the picker
  long files_shown;           // of the case's folder, by the first filter
  const char* file_name;      // one of them
  expected_box after_cancel;  // what Patch says once it is cancelled
};

const picker_case PICKERS[] = {
    {ID_LOAD_ROM, ROM_PICKER_TITLE, ROM_FILTER, 3, "game.smc", NO_ROM},
    {ID_LOAD_PATCH, PATCH_PICKER_TITLE, PATCH_FILTER, 3, "hack.ips", NO_PATCH},
};

std::string listed(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts)
    out += (out.empty() ? "" : ", ") + in_quotes(text);
  return out.empty() ? "none" : out;
}

void case_pickers(dovrel& app) {
  case_files files = make_game_files(app);
  write_file(app.path("notes.txt"), {'h', 'i'});
  write_file(app.path("headerless.sfc"), {0});
  write_file(app.path("copier.swc"), {0});
  write_file(app.path("other.bps"), {'B', 'P', 'S', '1'});
  write_file(app.path("hack.zip"), {'P', 'K', 5, 6});
  for (const picker_case& p : PICKERS) {
    std::string which = std::string("picker of button ") + std::to_string(p.id);
    open_picker picker = open_load_picker(app, p.id);
    check_equal(window_text(picker.window), wide_to_utf8(p.title),
                which + " title");
    check(GetWindow(picker.window, GW_OWNER) == app.main,
          which + " is owned by the main window");
    check(!IsWindowEnabled(app.main),
          which + ": the main window is disabled while it is open");
    std::vector<std::string> filters = picker_filters(picker.window);
    check(filters == filter_names(p.filter),
          which + " filters: got " + listed(filters) + ", want " +
              listed(filter_names(p.filter)));
    check_equal(
        static_cast<long>(send(GetDlgItem(picker.window, PICKER_FILTER_ID),
                               CB_GETCURSEL, 0, 0)),
        0L, which + " starts on the first filter");
    check_equal(window_text(picker.file_name), "",
                which + " proposes no file name");
    // It opens in the program's current folder, which holds seven files;
    // the first filter lets only the ROMs or only the patches through.
    check_equal(folder_shown(picker), last_part(app.folder),
                which + " starting folder");
    check_equal(picker_file_count(picker.window), p.files_shown,
                which + " files shown by its first filter");
    HWND read_only_box = GetDlgItem(picker.window, PICKER_READ_ONLY_ID);
    check(!read_only_box || !IsWindowVisible(read_only_box),
          which + " hides its read-only check box");
    // A name that isn't there is refused, and the picker stays open.
    press_open(picker, "missing.file");
    shown_box refusal =
        wait_for_box(app, "the picker to refuse a missing file");
    check(refusal.owner == picker.window && IsWindow(picker.window),
          which + " refuses a file that doesn't exist");
    answer_box(refusal, IDOK);
    pick(picker, p.file_name);  // relative to the folder it shows
    check(IsWindowEnabled(app.main),
          which + ": the main window is enabled again");
  }

  // Both chosen: Patch runs on the full paths of the two files.
  expect_whole_run(app, files, IDYES);

  // A cancelled picker clears its choice, even over an earlier one. Each
  // picker starts where the last choice was made: the folder the process
  // is in when the button is pressed.
  std::string other_folder = app.path("more");
  make_folder(other_folder);
  std::string other_patch = other_folder + "\\hack.ips";
  write_file(other_patch, growing_patch());
  write_file(files.rom, files.original);
  for (const picker_case& p : PICKERS) {
    std::string which = std::string("picker of button ") + std::to_string(p.id);
    choose_file(app, ID_LOAD_ROM, files.rom);
    // Browse into the other folder first, as a person would, then choose.
    open_picker browsing = open_load_picker(app, ID_LOAD_PATCH);
    browse_to(browsing, other_folder);
    pick(browsing, "hack.ips");
    open_picker picker = open_load_picker(app, p.id);
    check_equal(folder_shown(picker), "more",
                which + " opened after a choice in another folder");
    close_picker(picker, IDCANCEL);
    press(app, ID_PATCH);
    expect_box(app, p.after_cancel);
  }
  check(read_file(files.rom) == files.original,
        "the ROM is untouched by the cancelled choices");
}

// Drops are sorted by name: ".ips", ".bps", ".ups" the patch, ".smc",
// ".sfc", ".swc", ".fig" the ROM, in any case; folders and other files are
// left out and named; a kind a drop doesn't hold keeps its choice. Nothing
// runs until Patch is pressed, and drops during a run are ignored.
void case_drop(dovrel& app) {
  case_files files = make_game_files(app);
  make_folder(app.path("roms.smc"));
  struct {
    std::vector<std::string> dropped;
    const char *rom, *patch, *left_out;
  } const drops[] = {
      {{"game.smc"}, "game.smc", "", ""},
      {{"Other.IpS"}, "game.smc", "Other.IpS", ""},
      {{"new.bps", "new.SFC"}, "new.SFC", "new.bps", ""},
      {{"a.swc", "b.ups", "c.bin", "d.ips"}, "a.swc", "d.ips", "b.ups, c.bin"},
      {{"game.smc", "hack.ips", "README.txt"},
       "game.smc",
       "hack.ips",
       "README.txt"},
      {{"roms.smc", "x.fig"}, "x.fig", "hack.ips", "roms.smc"},
      {{"hack.ips", "EarthBound.bin"}, "EarthBound.bin", "hack.ips", ""},
      {{"game.smc", "hack.ips"}, "game.smc", "hack.ips", ""},
  };
  for (const auto& drop : drops) {
    std::vector<std::string> paths;
    std::string which = "dropping";
    for (const std::string& name : drop.dropped) {
      paths.push_back(app.path(name));
      which += " " + name;
    }
    drop_files(app, paths);
    check_status(app, drop.rom, drop.patch, which, drop.left_out);
  }
  check_equal(tooltip_text(app, ID_STATUS_ROM), files.rom,
              "the dropped ROM's tooltip");
  check_nothing_ran(app, files);
  expect_whole_run(app, files, IDNO);

  // During a run, a drop changes nothing.
  write_file(files.rom, files.original);
  drop_files(app, {files.rom, files.patch});
  check_status(app, "game.smc", "hack.ips", "dropping both again");
  press(app, ID_PATCH);
  shown_box first_box = expect_box(app, looks_fine(files.original), 0);
  drop_files(app, {app.path("late.smc"), app.path("late.ips")});
  pause_for(500);
  check_status(app, "game.smc", "hack.ips", "a drop during the run");
  answer_box(first_box, IDOK);
  expect_box(app, BACKUP_QUESTION, IDNO);
  expect_run_end(app, files, IDNO);
}

// An unzipped hack's folder dropped whole (the ROM, the patch and its
// readme): the readme is left out and named, and the ROM is patched.
void case_drop_three_files(dovrel& app) {
  case_files files = make_game_files(app);
  const std::string readme = app.path("README.txt");
  const bytes text = fixture_bytes(200, 12);
  write_file(readme, text);
  drop_files(app, {readme, files.rom, files.patch});
  check_status(app, "game.smc", "hack.ips", "dropping the hack's folder",
               "README.txt");
  check_equal(tooltip_text(app, ID_STATUS_NOTE), readme,
              "the left out file's tooltip");
  expect_whole_run(app, files, IDNO);
  check(read_file(readme) == text, "the readme is untouched");
}

// Files on the command line are taken by the drop's rule, with their full
// paths, and nothing runs by itself.
void case_command_line(dovrel& app) {
  case_files files = make_game_files(app);
  struct {
    const char* arguments;
    const char* rom;
    const char* patch;
    const char* left_out = "";
  } const cases[] = {
      {"game.smc hack.ips", "game.smc", "hack.ips"},
      {"hack.ips game.smc", "game.smc", "hack.ips"},
      {"Hack.IPS", "", "Hack.IPS"},
      {"\"a game.sfc\"", "a game.sfc", ""},
      {"first.smc second.sfc", "second.sfc", "", "first.smc"},
      {"readme.txt", "", "", "readme.txt"},
  };
  for (const auto& c : cases) {
    stop_dovrel(app);
    app = start_dovrel(app.folder, c.arguments);
    check_status(app, c.rom, c.patch,
                 std::string("starting with ") + in_quotes(c.arguments),
                 c.left_out);
  }
  stop_dovrel(app);
  app = start_dovrel(app.folder, "game.smc hack.ips");
  check_nothing_ran(app, files);
  // The picker moves the process to another folder; the relative names
  // given at start still name the case's files.
  std::string elsewhere = app.path("elsewhere");
  make_folder(elsewhere);
  write_file(elsewhere + "\\x.txt", {'x'});
  open_picker picker = open_load_picker(app, ID_LOAD_PATCH);
  browse_to(picker, elsewhere);
  close_picker(picker, IDCANCEL);
  drop_files(app, {files.patch});
  check_status(app, "game.smc", "hack.ips", "a picker and a drop");
  expect_whole_run(app, files, IDYES);
}

// Files that are not ROMs, by their first bytes, chosen through the picker
// as the ROM: the ROM's line says so, and each is refused before anything
// changes, with a box that says what the file is, and both choices are
// cleared; dropped, each is left out. A patch that is an archive is told
// the same.
void case_not_a_rom(dovrel& app) {
  case_files files = make_game_files(app);
  struct {
    file_kind kind;
    bytes start;
  } const kinds[] = {
      {file_kind::zip_archive, {'P', 'K', 3, 4}},
      {file_kind::seven_zip_archive, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}},
      {file_kind::rar_archive, {'R', 'a', 'r', '!', 0x1A, 0x07}},
      {file_kind::gzip_archive, {0x1F, 0x8B, 0x08}},
      {file_kind::ips_patch, {'P', 'A', 'T', 'C', 'H'}},
      {file_kind::bps_patch, {'B', 'P', 'S', '1'}},
      {file_kind::ups_patch, {'U', 'P', 'S', '1'}},
  };
  const std::string not_a_rom = app.path("not a rom.smc");
  for (const auto& k : kinds) {
    bytes content = k.start;
    const bytes rest = fixture_bytes(4096, 10);
    content.insert(content.end(), rest.begin(), rest.end());
    write_file(not_a_rom, content);
    const std::string which = not_a_rom_text(k.kind).substr(0, 24);
    // Chosen: its line says so at once, and the run refuses it.
    choose_files(app, not_a_rom, files.patch);
    check_lines(app,
                status_for("not a rom.smc", "hack.ips", "", NOT_A_ROM_LINE),
                which + ", chosen");
    press(app, ID_PATCH);
    expect_box(app, expected(not_a_rom_text(k.kind), box_icon::error));
    check(read_file(not_a_rom) == content, which + ": the file is untouched");
    check_equal(files_in_folder(app), 3L, which + ": files in the folder");
    press(app, ID_PATCH);  // both choices cleared
    expect_box(app, NO_ROM);
    // Dropped with the patch: left out, whatever its name.
    drop_files(app, {not_a_rom, files.patch});
    check_status(app, "", "hack.ips", which + ", dropped", "not a rom.smc");
    press(app, ID_PATCH);
    expect_box(app, NO_ROM);
  }
  // The patch: a damaged zip, chosen by its name and dropped under a
  // patch's name.
  bytes zip = {'P', 'K', 3, 4};
  const bytes rest = fixture_bytes(600, 11);
  zip.insert(zip.end(), rest.begin(), rest.end());
  const std::string zipped = app.path("hack.zip");
  const std::string zip_named_as_patch = app.path("zipped.ips");
  write_file(zipped, zip);
  write_file(zip_named_as_patch, zip);
  for (bool dropped : {false, true}) {
    if (dropped)
      drop_files(app, {files.rom, zip_named_as_patch});
    else
      choose_files(app, files.rom, zipped);
    press(app, ID_PATCH);
    expect_box(
        app, expected(zip_refusal_text(zip_result::damaged), box_icon::error));
    check(read_file(files.rom) == files.original, "the ROM is untouched");
  }
}

// Files that can't be an EarthBound ROM by their first bytes or their
// length: a readme, a save file, a picture, a document, a dump one byte
// short, 3 MB of text. Chosen through the ROM picker, the ROM's line says
// "not a ROM" at once. Dropped with a patch, or named on the command line
// as "Open with" names them, they are left out and named, whatever their
// names, and a ROM chosen before stays chosen. Files of 3 MB of data, with
// or without a copier header, are taken.
void case_never_the_rom(dovrel& app) {
  const case_files files =
      make_case_files(app.path("game.smc"), app.path("Hack v1.ips"),
                      unexpanded_rom(), growing_patch());
  const std::string readme = "Hack v1: apply it to a clean ROM.\r\n";
  auto starting = [](std::initializer_list<unsigned char> start, size_t size) {
    bytes content(start);
    const bytes rest = fixture_bytes(size, 20);
    content.insert(content.end(), rest.begin(), rest.end());
    return content;
  };
  struct {
    const char* name;
    bytes content;
  } const not_roms[] = {
      {"readme.txt", bytes(readme.begin(), readme.end())},
      {"EarthBound.srm", fixture_bytes(8192, 21)},
      {"title.png",
       starting({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 0x300000)},
      {"manual.pdf",
       starting({'%', 'P', 'D', 'F', '-', '1', '.', '4'}, 0x300000)},
      {"short dump.smc", fixture_bytes(0x2FFFFF, 22)},
      {"text.smc", bytes(0x300200, 'a')},
  };
  drop_files(app, {files.patch});
  for (const auto& other : not_roms) {
    const std::string path = app.path(other.name);
    write_file(path, other.content);
    const std::string which = std::string(other.name);
    choose_file(app, ID_LOAD_ROM, path);
    check_lines(app, status_for(other.name, "Hack v1.ips", "", NOT_A_ROM_LINE),
                "choosing " + which);
    choose_file(app, ID_LOAD_ROM, files.rom);
    drop_files(app, {files.patch, path});
    check_status(app, "game.smc", "Hack v1.ips", "dropping " + which, which);
    check_nothing_ran(app, files);
    check(read_file(path) == other.content, which + " is untouched");
  }
  // Chosen all the same, the run refuses it before anything else.
  choose_files(app, app.path("readme.txt"), files.patch);
  press(app, ID_PATCH);
  expect_box(app, expected(implausible_rom_text(true, false, readme.size()),
                           box_icon::error));
  check(read_file(app.path("readme.txt")) == not_roms[0].content,
        "the readme is untouched by the run");

  stop_dovrel(app);
  app = start_dovrel(app.folder, "EarthBound.srm \"Hack v1.ips\"");
  check_status(app, "", "Hack v1.ips",
               "starting with EarthBound.srm \"Hack v1.ips\"",
               "EarthBound.srm");
  press(app, ID_PATCH);
  expect_box(app, NO_ROM);
  check(read_file(app.path("EarthBound.srm")) == not_roms[1].content,
        "the save file is untouched");

  // 3 MB of data, with a header or without: a ROM, whatever its name.
  for (size_t length : {size_t{0x300000}, size_t{0x300200}}) {
    const std::string name = length == 0x300000 ? "dump.bin" : "dump.bak";
    write_file(app.path(name), fixture_bytes(length, 23));
    drop_files(app, {app.path(name), files.patch});
    check_status(app, name, "Hack v1.ips", "dropping " + name);
  }
}

// A ROM and its folder named in Japanese or in Cyrillic, on a system whose
// ANSI code page can't spell them: chosen through the picker, patched and
// backed up, and the path shown as it is; dropped or given on the command
// line, named whole.
void case_paths_in_any_script(dovrel& app) {
  check_equal(static_cast<long>(GetACP()), 1252L,
              "precondition: the system's ANSI code page");
  struct {
    const char* folder;
    const char* rom;
  } const names[] = {
      {u8"日本語のフォルダ", u8"マザー２.smc"},
      {u8"Папка для игр", u8"Игра.smc"},
  };
  for (const auto& name : names) {
    std::string folder = app.path(name.folder);
    if (!make_folder(folder)) abort_case("could not make " + folder);
    const case_files files =
        make_case_files(folder + "\\" + name.rom, folder + "\\hack.ips",
                        unexpanded_rom(), growing_patch());
    choose_files(app, files.rom, files.patch);
    check_status(app, name.rom, "hack.ips", "choosing " + files.rom, "",
                 files.rom);
    expect_whole_run(app, files, IDYES);
    // Dropped, and given on the command line, the name comes whole too.
    drop_files(app, {files.rom});
    check_status(app, name.rom, "", "dropping " + files.rom, "", files.rom);
    dovrel started = start_dovrel(app.folder, "\"" + files.rom + "\"");
    check_status(started, name.rom, "", "starting with " + files.rom, "",
                 files.rom);
    stop_dovrel(started);
  }
}

// A ROM in a folder whose path is longer than the 260 characters of
// MAX_PATH, as an unzipped hack nested deep may be: dropped with its
// patch, or named on the command line (in full, or relative to the folder
// Dovrel starts in), it is shown, patched and backed up like any other.
void case_long_paths(dovrel& app) {
  std::string folder = app.folder;
  for (int depth = 0; folder.size() <= 300; ++depth) {
    folder += "\\EarthBound hacks, unzipped, folder " + std::to_string(depth);
    if (!make_folder(folder)) abort_case("could not make " + folder);
  }
  const case_files files =
      make_case_files(folder + "\\game.smc", folder + "\\hack.ips",
                      unexpanded_rom(), growing_patch());
  check(files.rom.size() > MAX_PATH, "precondition: the ROM's path is long");
  drop_files(app, {files.rom, files.patch});
  check_status(app, "game.smc", "hack.ips", "dropping files of a long path", "",
               files.rom);
  check_equal(tooltip_text(app, ID_STATUS_ROM), files.rom,
              "the long path's tooltip");
  expect_whole_run(app, files, IDYES);

  write_file(files.rom, files.original);
  DeleteFileW(system_path(files.rom + ".bak").c_str());
  // Named relative to the folder Dovrel starts in; a picker then moves the
  // process elsewhere, and the name still means the same file.
  stop_dovrel(app);
  const std::string relative = files.rom.substr(app.folder.size() + 1);
  app =
      start_dovrel(app.folder, "\"" + relative + "\" \"" + files.patch + "\"");
  check_status(app, "game.smc", "hack.ips", "starting with a long path", "",
               files.rom);
  check_equal(tooltip_text(app, ID_STATUS_ROM), files.rom,
              "the tooltip of a long path given relative");
  const std::string elsewhere = app.path("elsewhere");
  make_folder(elsewhere);
  open_picker picker = open_load_picker(app, ID_LOAD_PATCH);
  browse_to(picker, elsewhere);
  close_picker(picker, IDCANCEL);
  drop_files(app, {files.patch});
  expect_whole_run(app, files, IDYES);
}

// A hack's zip as it was downloaded, its patch beside a readme, is the
// patch: dropped with the ROM, or chosen with "Load Patch", it patches the
// ROM. Dropped beside a patch, the zip is left out; it is never the ROM.
void case_zip_as_the_patch(dovrel& app) {
  case_files files = make_game_files(app);
  const std::string zip = app.path("Hack v1.zip");
  zip_test_entry readme, patch;
  readme.name = "Hack v1/readme.txt";
  readme.data = fixture_bytes(300, 31);
  patch.name = "Hack v1/Hack v1.ips";
  patch.data = growing_patch();
  readme.deflated = patch.deflated = true;
  zip_plan archive;
  archive.entries = {readme, patch};
  write_file(zip, zip_archive_of(archive));
  // The line names the entry taken, and says what it does to the ROM.
  const std::string grows = patch_description_of(files.rom, files.patch);
  const status_shown zip_lines =
      status_for("game.smc", "Hack v1/Hack v1.ips in Hack v1.zip", "",
                 description_of(files.rom), grows);
  drop_files(app, {files.rom, zip});
  check_lines(app, zip_lines, "dropping the ROM and a zip");
  check_equal(tooltip_text(app, ID_STATUS_PATCH),
              zip + "\nPatch: Hack v1/Hack v1.ips in Hack v1.zip\n" + grows,
              "the zip's tooltip");
  expect_whole_run(app, files, IDNO);

  write_file(files.rom, files.original);
  choose_files(app, files.rom, zip);
  check_lines(app, zip_lines, "choosing a zip");
  expect_whole_run(app, files, IDNO);

  write_file(files.rom, files.original);
  drop_files(app, {zip, files.rom, files.patch});
  check_status(app, "game.smc", "hack.ips", "dropping a zip beside a patch",
               "Hack v1.zip");
  drop_files(app, {zip});
  check_lines(app, zip_lines, "dropping the zip alone");
  drop_files(app, {zip, files.patch});
  check_status(app, "game.smc", "hack.ips",
               "dropping the zip and a patch, never the ROM", "Hack v1.zip");
  check_nothing_ran(app, files);
}

// As soon as both files are chosen the patch line says what the plan found
// of a BPS patch: made for this ROM, for another (with that one's CRC32), or
// already applied to it; the tooltip says it too.
void case_what_the_patch_needs(dovrel& app) {
  const bytes rom = fixture_bytes(ROM_3MIB, 41);
  const bytes other = fixture_bytes(ROM_3MIB, 42);
  bytes target = rom;
  for (size_t i = 0; i < 24; ++i) target[0x800 + i * 7919] ^= 0xA5;
  const case_files files =
      make_case_files(app.path("game.sfc"), app.path("Hack v1.bps"), rom,
                      bps_patch_between(rom, target));
  write_file(app.path("other.sfc"), other);
  write_file(app.path("patched.sfc"), target);
  const struct {
    const char* rom;
    std::string says;
  } cases[] = {
      {"game.sfc", "fits this ROM"},
      {"other.sfc",
       "made for another ROM (CRC32 " + hex8(data_crc32(rom)) + ")"},
      {"patched.sfc", "already applied"},
  };
  for (const auto& c : cases) {
    choose_files(app, app.path(c.rom), files.patch);
    check_lines(app,
                status_for(c.rom, "Hack v1.bps", "",
                           description_of(app.path(c.rom)), c.says),
                std::string("choosing ") + c.rom);
    check_equal(tooltip_text(app, ID_STATUS_PATCH), files.patch + "\n" + c.says,
                std::string("the patch line's tooltip on ") + c.rom);
  }
  check(read_file(files.rom) == files.original, "nothing ran");
}

// A zip of two patches the ROM decides on neither of: the run asks with a
// small list of them, the first selected. The arrows move, Enter takes the
// one selected and the run goes on with it; Escape cancels the run, as a
// cancelled question does. At 192 DPI the list is twice the size.
void case_zip_list_box(dovrel& app) {
  case_files files = make_game_files(app);
  const std::string zip = app.path("Two parts.zip");
  zip_test_entry extra, main_patch;
  extra.name = "Hack v1 (no music).ips";
  extra.data = ips_patch_of({{0x300, fixture_bytes(5, 32)}});
  main_patch.name = "Hack v1.ips";
  main_patch.data = growing_patch();
  zip_plan archive;
  archive.entries = {extra, main_patch};
  write_file(zip, zip_archive_of(archive));
  const std::string question =
      zip_choice_question_text(zip, zip_pick::none_fits);
  for (WORD last_key : {VK_ESCAPE, VK_RETURN}) {
    const std::string which = last_key == VK_RETURN ? "Enter" : "Escape";
    choose_files(app, files.rom, zip);
    press(app, ID_PATCH);
    const shown_box list_box = wait_for_box(app, "the list of patches");
    check_equal(list_box.caption, PROGRAM_NAME, "the list's caption");
    check_equal(window_text(GetDlgItem(list_box.window, ID_ENTRY_QUESTION)),
                question, "the list's question");
    HWND list = GetDlgItem(list_box.window, ID_ENTRY_LIST);
    std::vector<std::string> names;
    const LRESULT count = send(list, LB_GETCOUNT, 0, 0, true);
    for (LRESULT n = 0; n < count; ++n) {
      wchar_t name[MAX_PATH] = {};
      if (send(list, LB_GETTEXTLEN, n, 0, true) >= MAX_PATH) break;
      send(list, LB_GETTEXT, n, reinterpret_cast<LPARAM>(name), true);
      names.push_back(wide_to_utf8(name));
    }
    check(names == std::vector<std::string>{extra.name, main_patch.name},
          "the list holds the zip's patches in order: got " + listed(names));
    check_equal(static_cast<long>(send(list, LB_GETCURSEL, 0, 0, true)), 0L,
                "the first is selected");
    key_to(list_box.window, VK_DOWN, "the list of patches");
    check(wait_until([&] { return send(list, LB_GETCURSEL, 0, 0, true) == 1; },
                     2000),
          "Down selects the second");
    answer_with_key(list_box, last_key);
    if (last_key == VK_ESCAPE) {
      expect_box(app, expected(MSG_HEADER_CANCELLED));
      check_outcome_line(app, text_of(OUTCOME_CANCELLED));
      check(read_file(files.rom) == files.original,
            "Escape: the ROM is untouched");
      continue;
    }
    expect_box(app, looks_fine(files.original));
    expect_box(app, BACKUP_QUESTION, IDNO);
    expect_run_end(app, files, IDNO);
  }
  // The list grows with the system's DPI, as the window does.
  write_file(files.rom, files.original);
  long list_width[2] = {};
  for (int dpi : {96, 192}) {
    system_dpi_set setting(dpi);
    stop_dovrel(app);
    app = start_dovrel(app.folder);
    choose_files(app, files.rom, zip);
    press(app, ID_PATCH);
    const shown_box list_box = wait_for_box(app, "the list of patches");
    RECT place = {};
    GetWindowRect(GetDlgItem(list_box.window, ID_ENTRY_LIST), &place);
    list_width[dpi == 192] = place.right - place.left;
    answer_with_key(list_box, VK_ESCAPE);
    expect_box(app, expected(MSG_HEADER_CANCELLED));
  }
  check(list_width[1] * 10 >= list_width[0] * 18 &&
            list_width[1] * 10 <= list_width[0] * 22,
        "the list is about twice as wide at 192 DPI: " +
            std::to_string(list_width[0]) + " and " +
            std::to_string(list_width[1]) + " pixels");
}

}  // namespace

using Choices = dovrel_case;

TEST_F(Choices, NothingChosen) { case_nothing_chosen(app); }
TEST_F(Choices, FilePickers) { case_pickers(app); }
TEST_F(Choices, FilesDroppedOnTheWindow) { case_drop(app); }
TEST_F(Choices, AHacksFolderDroppedWhole) { case_drop_three_files(app); }
TEST_F(Choices, FilesOnTheCommandLine) { case_command_line(app); }
TEST_F(Choices, AHacksZipIsThePatch) { case_zip_as_the_patch(app); }
TEST_F(Choices, AZipsPatchesInAListBox) { case_zip_list_box(app); }
TEST_F(Choices, ThePatchLineSaysWhatThePatchNeeds) {
  case_what_the_patch_needs(app);
}
TEST_F(Choices, FilesThatAreNotRomsChosenAndDropped) { case_not_a_rom(app); }
TEST_F(Choices, ReadmesSaveFilesAndPicturesAreNeverTheRom) {
  case_never_the_rom(app);
}
TEST_F(Choices, PathsLongerThanMaxPath) { case_long_paths(app); }
TEST_F(Choices, PathsInJapaneseAndCyrillic) { case_paths_in_any_script(app); }
