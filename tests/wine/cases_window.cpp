// The window itself: its class, layout, fonts and icon, the help box, the
// keyboard and the focus, the status lines, the DPI, closing it.
#include "tests/wine/driver.h"

namespace {

void check_client_size(const dovrel& app, int dpi);

// Dovrel's own icon at the given size, from the program file.
HICON program_icon(int size) {
  HMODULE module =
      LoadLibraryExA(dovrel_exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  auto icon = static_cast<HICON>(LoadImageA(
      module, MAKEINTRESOURCEA(ICON_RESOURCE_ID), IMAGE_ICON, size, size, 0));
  FreeLibrary(module);  // the icon is a copy
  return icon;
}

// An icon drawn at size over a background of one colour.
std::vector<uint32_t> icon_over(HICON icon, int size, uint32_t background) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader = {
      sizeof info.bmiHeader, size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  auto* pixels = static_cast<uint32_t*>(bits);
  std::fill(pixels, pixels + size * size, background);
  DrawIconEx(memory, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  GdiFlush();
  std::vector<uint32_t> drawn(pixels, pixels + size * size);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (uint32_t& pixel : drawn) pixel &= 0xFFFFFF;
  return drawn;
}

// The class icon can't be asked for across processes, so the caption is
// looked at: somewhere in its corner, every pixel the icon covers wholly
// (the same over black and over white) has the icon's colour. The edges,
// blended with the caption, are not compared.
bool caption_shows(HWND window, HICON icon) {
  if (!icon) return false;
  RECT outer;
  GetWindowRect(window, &outer);
  const int width = 40, height = 24, size = GetSystemMetrics(SM_CXSMICON);
  const std::vector<uint32_t> on_black = icon_over(icon, size, 0x000000),
                              on_white = icon_over(icon, size, 0xFFFFFF);
  std::vector<size_t> whole;
  for (size_t i = 0; i < on_black.size(); ++i)
    if (on_black[i] == on_white[i]) whole.push_back(i);
  if (whole.size() < on_black.size() / 4) return false;
  screen_image corner = capture_screen(
      {outer.left, outer.top, outer.left + width, outer.top + height});
  for (int y = 0; y + size <= height; ++y)
    for (int x = 0; x + size <= width; ++x)
      if (std::all_of(whole.begin(), whole.end(), [&](size_t i) {
            const int row = static_cast<int>(i) / size + y,
                      column = static_cast<int>(i) % size + x;
            return (corner.pixels[row * width + column] & 0xFFFFFF) ==
                   on_black[i];
          }))
        return true;
  return false;
}

void check_window_and_class(dovrel& app) {
  check_equal(class_name(app.main), "Dovrel", "window class name");
  check_equal(window_text(app.main), "Dovrel", "window title");
  check_equal(static_cast<long>(GetClassLongA(app.main, GCL_STYLE)), CS_DBLCLKS,
              "class style");
  // The system adds the clip-siblings style and the window-edge extended
  // style to every captioned top-level window.
  LONG style = GetWindowLongA(app.main, GWL_STYLE) & ~WS_CLIPSIBLINGS;
  check_equal(style, 0x10CA0000L, "window style");
  LONG ex_style = GetWindowLongA(app.main, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE;
  check_equal(ex_style, static_cast<long>(WS_EX_ACCEPTFILES),
              "extended window style (files can be dropped on it)");
  check_client_size(app, 96);
  RECT outer;
  GetWindowRect(app.main, &outer);
  check_equal(outer.top, 0L, "window top");
  check(GetMenu(app.main) == nullptr, "the window has no menu");

  // The client area shows the button face colour where there is no button.
  POINT origin = {0, 0};
  ClientToScreen(app.main, &origin);
  screen_image corner =
      capture_screen({origin.x, origin.y, origin.x + 8, origin.y + 8});
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  uint32_t want =
      GetRValue(face) << 16 | GetGValue(face) << 8 | GetBValue(face);
  check((corner.pixels[0] & 0xFFFFFF) == want,
        "client background is the button face colour");

  check(caption_shows(app.main, program_icon(16)),
        "the caption shows the program's icon");
  check(!caption_shows(app.main, LoadIconA(nullptr, IDI_APPLICATION)),
        "the icon comparison tells icons apart");

  // Minimising works and the window comes back.
  PostMessageA(app.main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  check(wait_until([&] { return IsIconic(app.main) != FALSE; }),
        "the window can be minimised");
  PostMessageA(app.main, WM_SYSCOMMAND, SC_RESTORE, 0);
  check(wait_until([&] { return !IsIconic(app.main); }), "the window restores");
}

// The client area at dpi, scaled as the controls are.
void check_client_size(const dovrel& app, int dpi) {
  RECT client = {};
  wait_until([&] {
    GetClientRect(app.main, &client);
    return !IsRectEmpty(&client);
  });
  check_equal(client.right, MulDiv(CLIENT_AT_96.cx, dpi, 96),
              "client area width at " + std::to_string(dpi) + " DPI");
  check_equal(client.bottom, MulDiv(CLIENT_AT_96.cy, dpi, 96),
              "client area height at " + std::to_string(dpi) + " DPI");
}

// The four buttons and the three status lines, in creation order, at their
// places scaled to dpi, and all inside the client area.
void check_controls(const dovrel& app, int dpi) {
  std::vector<HWND> children = children_of(app.main);
  check_equal(static_cast<long>(children.size()), 7L, "number of controls");
  for (size_t i = 0; i < children.size() && i < 7; ++i)
    check_equal(GetDlgCtrlID(children[i]),
                i < 4 ? BUTTONS[i].id : STATUS_LINES[i - 4].id,
                "control " + std::to_string(i + 1) + " in creation order");
  // Just restored from a minimised state, the window may not have its size
  // back yet.
  RECT client = {};
  wait_until([&] {
    GetClientRect(app.main, &client);
    return !IsRectEmpty(&client);
  });
  auto check_place = [&](HWND control, const RECT& at_96,
                         const std::string& which) {
    RECT place = rect_in_client(control, app.main);
    RECT want = scaled_rect(at_96, dpi);
    check(EqualRect(&place, &want), which + " place: got " + rect_text(place) +
                                        ", want " + rect_text(want));
    RECT inside;
    IntersectRect(&inside, &place, &client);
    check(EqualRect(&inside, &place),
          which + " lies inside the client area " + rect_text(client));
  };
  for (const button_layout& b : BUTTONS) {
    std::string which = "button " + std::to_string(b.id);
    HWND control = button(app, b.id);
    if (!check(control != nullptr, which + " exists")) continue;
    check_equal(class_name(control), "Button", which + " class");
    check_equal(window_text(control), wide_to_utf8(b.text), which + " text");
    check_equal(GetWindowLongA(control, GWL_STYLE) & ~BS_DEFPUSHBUTTON,
                static_cast<long>(WS_CHILD | WS_VISIBLE | WS_TABSTOP),
                which + " style (a push button and a tab stop)");
    check_equal(GetWindowLongA(control, GWL_EXSTYLE), 0L,
                which + " extended style");
    check_place(control, b.place, which);
  }
  for (const status_layout& line : STATUS_LINES) {
    const std::string which = "status line " + std::to_string(line.id);
    HWND status = status_line(app, line.id);
    if (!check(status != nullptr, which + " exists")) continue;
    check_equal(class_name(status), "Static", which + " class");
    check_place(status, line.place, which);
  }
}

// The font can't be asked for across processes, so the buttons are
// compared, pixel for pixel, with buttons drawn in the font they should
// have. The same buttons in the default font must differ, or the
// comparison proves nothing.
void check_button_font(const dovrel& app, int dpi) {
  HFONT arial = make_control_font(dpi);
  std::vector<screen_image> unlike;
  {
    reference_in_front default_font(nullptr, dpi, app);
    for (const button_layout& b : BUTTONS)
      unlike.push_back(default_font.button_image(b.id));
  }
  {
    reference_in_front same_font(arial, dpi, app);
    RedrawWindow(app.main, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    for (size_t i = 0; i < 4; ++i) {
      screen_image got, want;
      check(same_font.dovrel_button_alike(app, i, got, want),
            "button \"" + wide_to_utf8(BUTTONS[i].text) +
                "\" is drawn in Arial " + std::to_string(MulDiv(15, dpi, 96)) +
                ", weight 500");
      check(want.pixels != unlike[i].pixels,
            "the font comparison tells fonts apart");
    }
  }
  DeleteObject(arial);
}

// The buttons are common controls 6 (the manifest's), which alone answer
// BCM_GETIDEALSIZE, with a size for the label.
void check_current_style_buttons(const dovrel& app) {
  remote_memory size_there(app.process.hProcess, sizeof(SIZE));
  const SIZE none = {0, 0};
  size_there.put(&none, sizeof none);
  const LRESULT answered =
      send(button(app, ID_PATCH), BCM_GETIDEALSIZE, 0, size_there.at());
  SIZE ideal = {};
  size_there.get(&ideal, sizeof ideal);
  check(answered == TRUE && ideal.cx > 0 && ideal.cy > 0,
        "the buttons are drawn by common controls 6");
}

void case_window(dovrel& app) {
  check_window_and_class(app);
  check_current_style_buttons(app);
  check_controls(app, 96);
  check_button_font(app, 96);
}

// Help answers the button and any WM_COMMAND with its id, whatever the
// notification code; an unknown id does nothing.
void case_help(dovrel& app) {
  press(app, ID_HELP);
  const shown_box help = expect_box(app, HELP);
  // It describes the program as it is: every button by its label, the
  // kinds of files, dropping, the header question, the backup's names and
  // the version, and it is signed as it always was.
  auto label = [](const wchar_t* text) {
    return "'" + wide_to_utf8(text) + "'";
  };
  const std::string must_name[] = {label(LOAD_ROM_LABEL),
                                   label(LOAD_PATCH_LABEL),
                                   label(PATCH_LABEL),
                                   label(HELP_LABEL),
                                   ".smc",
                                   ".sfc",
                                   "IPS, BPS or UPS",
                                   "drop",
                                   "copier header",
                                   "game.smc.bak",
                                   "game.smc.bak.1",
                                   std::string("Dovrel ") + DOVREL_VERSION};
  for (const std::string& name : must_name)
    check(help.text.find(name) != std::string::npos,
          "the help names " + in_quotes(name));
  // Paragraphs, which the box wraps to its own width at any DPI: a line
  // break only ever ends a paragraph, with a blank line after it.
  for (size_t at = help.text.find('\n'); at != std::string::npos;
       at = help.text.find('\n', at + 2)) {
    if (!check(help.text.compare(at, 2, "\n\n") == 0 &&
                   help.text.compare(at, 3, "\n\n\n") != 0,
               "the help breaks lines only between paragraphs: " +
                   in_quotes(help.text.substr(at > 30 ? at - 30 : 0, 40))))
      break;
  }
  const std::string signature = "\n\n - Valdrin";
  check(help.text.size() > signature.size() &&
            help.text.compare(help.text.size() - signature.size(),
                              signature.size(), signature) == 0,
        "the help ends with its author line " + in_quotes(signature));
  for (WORD notification :
       {WORD{BN_CLICKED}, WORD{BN_DOUBLECLICKED}, WORD{0xABCD}}) {
    PostMessageA(app.main, WM_COMMAND, MAKEWPARAM(ID_HELP, notification), 0);
    expect_box(app, HELP);
  }
  DWORD_PTR result;
  check(SendMessageTimeoutA(app.main, WM_COMMAND,
                            MAKEWPARAM(ID_STATUS_NOTE + 1, BN_CLICKED), 0,
                            SMTO_ABORTIFHUNG, SEND_MS, &result) != 0 &&
            dialogs_of(app, false).empty(),
        "an unknown control id shows nothing");
}

// The mouse resting on a status line brings its tooltip up.
void check_tooltip_shows(const dovrel& app, int line_id) {
  HWND tooltip = nullptr;
  for (HWND window : all_windows_of(app.process.dwProcessId))
    if (class_name(window) == "tooltips_class32") tooltip = window;
  RECT line = {};
  GetWindowRect(status_line(app, line_id), &line);
  SetForegroundWindow(app.main);
  // A move onto the line from off it, as a hand would make it.
  SetCursorPos(line.left + 4, line.top - 8);
  pause_for(100);
  SetCursorPos(line.left + 10, (line.top + line.bottom) / 2);
  check(tooltip &&
            wait_until([&] { return IsWindowVisible(tooltip) != 0; }, 5000),
        "the tooltip shows with the mouse on status line " +
            std::to_string(line_id));
  SetCursorPos(0, 0);
}

// The pixels text takes in the lines' font at dpi.
long text_width_at(const std::string& text, int dpi) {
  HFONT font = make_control_font(dpi);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring wide = utf8_to_wide(text);
  SIZE size = {};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return size.cx;
}

// The line's text fits inside the line: nothing of it is clipped.
void check_fits(const dovrel& app, int line_id, int dpi,
                const std::string& what) {
  RECT line = {};
  GetClientRect(status_line(app, line_id), &line);
  const long width = text_width_at(window_text(status_line(app, line_id)), dpi);
  check(width <= line.right, what + " fits its line: " + std::to_string(width) +
                                 " of " + std::to_string(line.right) +
                                 " pixels");
}

// Names of 40 characters, as hacks and dumps are named, with the widest
// capitals in them.
const std::string LONG_ROM_NAME = "EarthBound (USA) - MOTHER 2 WWM Dump.smc";

const std::string LONG_PATCH_NAME = "EarthBound Halloween Hack (v1.1) WMW.ips";

// At dpi, names of 40 characters are shown whole, fit their lines, and the
// tooltips hold the full paths.
void check_long_names(dovrel& app, int dpi) {
  check_equal(static_cast<long>(LONG_ROM_NAME.size()), 40L,
              "precondition: the ROM's name has 40 characters");
  check_equal(static_cast<long>(LONG_PATCH_NAME.size()), 40L,
              "precondition: the patch's name has 40 characters");
  const case_files files =
      make_case_files(app.path(LONG_ROM_NAME), app.path(LONG_PATCH_NAME),
                      unexpanded_rom(), growing_patch());
  choose_files(app, files.rom, files.patch);
  const std::string at = " at " + std::to_string(dpi) + " DPI";
  check_status(app, LONG_ROM_NAME, LONG_PATCH_NAME,
               "choosing two long names" + at);
  check_fits(app, ID_STATUS_ROM, dpi, "the ROM's line" + at);
  check_fits(app, ID_STATUS_PATCH, dpi, "the patch's line" + at);
  check_equal(tooltip_text(app, ID_STATUS_ROM), files.rom,
              "the ROM line's tooltip" + at);
  check_equal(tooltip_text(app, ID_STATUS_PATCH),
              files.patch + "\n" + patch_description_of(files.rom, files.patch),
              "the patch line's tooltip" + at);
}

// The status lines follow the pickers and the command's clearing; a name
// too long for its line loses its middle, and its tooltip holds it whole.
void case_status_line(dovrel& app) {
  case_files files = make_game_files(app);
  check_status(app, "", "", "the start");
  check_equal(tooltip_text(app, ID_STATUS_ROM), "", "the first hint's tooltip");
  choose_file(app, ID_LOAD_ROM, files.rom);
  check_status(app, "game.smc", "", "choosing the ROM");
  choose_file(app, ID_LOAD_PATCH, files.patch);
  check_status(app, "game.smc", "hack.ips", "choosing the patch");
  close_picker(open_load_picker(app, ID_LOAD_ROM), IDCANCEL);
  check_status(app, "", "hack.ips", "cancelling the ROM picker");
  check_equal(tooltip_text(app, ID_STATUS_ROM), "",
              "the tooltip of a line with no file");
  choose_file(app, ID_LOAD_ROM, files.rom);
  // A run that ends well uses both choices up, and the lines say how it
  // ended until a file is chosen again.
  expect_whole_run(app, files, IDNO);
  const std::string patched = patched_line(
      files.rom, model_patched_rom(files.original, GROWING_RECORDS));
  check_lines(app, {patched, "", ""}, "a run");
  check_equal(tooltip_text(app, ID_STATUS_ROM), files.rom,
              "the outcome line's tooltip");
  // A press with nothing chosen only asks for a ROM: the line still says
  // how the run ended.
  press(app, ID_PATCH);
  expect_box(app, NO_ROM);
  check_lines(app, {patched, "", ""}, "a \"Please load\" box after a run");
  choose_file(app, ID_LOAD_ROM, files.rom);
  press(app, ID_PATCH);
  expect_box(app, NO_PATCH);
  check_status(app, "game.smc", "", "a \"Please load\" box with a ROM");
  close_picker(open_load_picker(app, ID_LOAD_ROM), IDCANCEL);
  write_file(files.rom, files.original);

  // The same file twice: the choices are kept, and so are the lines.
  choose_files(app, files.rom, files.rom);
  press(app, ID_PATCH);
  expect_box(app, SAME_FILE);
  check_lines(app, {wide_to_utf8(OUTCOME_NOT_PATCHED), "", ""},
              "a refused run");
  choose_file(app, ID_LOAD_ROM, files.rom);
  check_status(app, "game.smc", "game.smc", "choosing again");

  check_long_names(app, 96);

  // Far too long: the start and the end (with the extension) stay.
  const std::string stem =
      "EarthBound with a name far too long for one line of the window, "
      "made longer still";
  const std::string longest = app.path(stem + ".smc");
  write_file(longest, files.original);
  choose_file(app, ID_LOAD_ROM, longest);
  const std::string line = status_of(app).rom;
  const std::string start = text_of(STATUS_ROM) + "EarthBound";
  const std::string cut = wide_to_utf8(std::wstring(1, STATUS_CUT));
  const std::string end = "still.smc (" + description_of(longest) + ")";
  check(line.compare(0, start.size(), start) == 0 &&
            line.find(cut) != std::string::npos && line.size() > end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0,
        "a long ROM name loses its middle: " + in_quotes(line));
  check_fits(app, ID_STATUS_ROM, 96, "the shortened line");
  check_equal(tooltip_text(app, ID_STATUS_ROM), longest,
              "the shortened line's tooltip");
  check_tooltip_shows(app, ID_STATUS_ROM);

  // A name of characters outside the Basic Multilingual Plane, each a pair
  // of UTF-16 units, is never cut between the two: a lone half would show
  // as a replacement character. Several lengths, so that the cut falls at
  // every place in the pattern.
  const std::string clef = u8"\U0001D11E", replaced = u8"\uFFFD";
  for (int count = 30; count < 36; ++count) {
    std::string name = std::to_string(count);
    for (int i = 0; i < count; ++i) name += clef + "b";
    const std::string path = app.path(name + ".smc");
    write_file(path, files.original);
    drop_files(app, {path});
    const std::string start = text_of(STATUS_ROM) + std::to_string(count);
    std::string shown_line;
    wait_until([&] {
      shown_line = status_of(app).rom;
      return shown_line.compare(0, start.size(), start) == 0;
    });
    check(
        shown_line.find(cut) != std::string::npos &&
            shown_line.find(replaced) == std::string::npos,
        "a name of " + std::to_string(count) +
            " pairs loses its middle between pairs: " + in_quotes(shown_line));
    DeleteFileW(utf8_to_wide(path).c_str());
  }
}

// A button as it looks without the focus, and whether it was the default
// button then, which looks different too.
struct unfocused_look {
  screen_image image;
  bool default_button;
};

// The focused button, and only it, looks different from itself without
// the focus. A button that has since become the default button or stopped
// being it (the focused push button takes that role) is not compared.
void check_focus_shown(const dovrel& app, int focused,
                       const std::vector<unfocused_look>& unfocused) {
  for (size_t i = 0; i < 4; ++i) {
    const bool should_differ = BUTTONS[i].id == focused;
    if (!should_differ && is_default_button(button(app, BUTTONS[i].id)) !=
                              unfocused[i].default_button)
      continue;
    bool as_wanted = wait_until([&] {
      return (capture_window(button(app, BUTTONS[i].id)).pixels !=
              unfocused[i].image.pixels) == should_differ;
    });
    check(as_wanted, label_of(BUTTONS[i].id) +
                         (should_differ ? " shows that it has the focus"
                                        : " shows no focus"));
  }
}

// Tab and Shift+Tab go round the four buttons, "Load EB ROM" first; Enter
// and Space press the focused one, which shows it has the focus.
void case_keyboard(dovrel& app) {
  focus_moves_to(app, ID_LOAD_ROM, "the start");
  std::vector<unfocused_look> unfocused;
  HFONT arial = make_control_font(96);
  {
    // Without the focus, each button looks as its like in Dovrel's font
    // does (check_button_font); waited for, since Dovrel repaints the one
    // that had the focus in its own time.
    reference_in_front away(arial, 96, app);
    for (size_t i = 0; i < 4; ++i) {
      screen_image seen, want;
      check(away.dovrel_button_alike(app, i, seen, want),
            label_of(BUTTONS[i].id) + " shows no focus behind another window");
      unfocused.push_back(
          {seen, is_default_button(button(app, BUTTONS[i].id))});
    }
  }
  DeleteObject(arial);
  SetForegroundWindow(app.main);
  focus_moves_to(app, ID_LOAD_ROM, "coming back to the window");
  const int order[] = {ID_LOAD_ROM, ID_LOAD_PATCH, ID_PATCH, ID_HELP,
                       ID_LOAD_ROM};
  for (size_t i = 0; i + 1 < sizeof order / sizeof order[0]; ++i) {
    check_focus_shown(app, order[i], unfocused);
    type_key(app, VK_TAB);
    focus_moves_to(app, order[i + 1], "Tab on " + label_of(order[i]));
  }
  type_key(app, VK_TAB, true);
  focus_moves_to(app, ID_HELP, "Shift+Tab on " + label_of(ID_LOAD_ROM));
  type_key(app, VK_TAB, true);
  focus_moves_to(app, ID_PATCH, "Shift+Tab on " + label_of(ID_HELP));

  type_key(app, VK_SPACE);
  expect_box(app, NO_ROM);
  focus_moves_to(app, ID_PATCH, "its box closed");
  type_key(app, VK_RETURN);
  expect_box(app, NO_ROM);
  type_key(app, VK_TAB);
  focus_moves_to(app, ID_HELP, "Tab");
  type_key(app, VK_RETURN);
  expect_box(app, HELP);
  focus_moves_to(app, ID_HELP, "the help box closed");

  // Enter on each load button opens its own picker.
  for (int id : {ID_LOAD_ROM, ID_LOAD_PATCH}) {
    type_key(app, VK_TAB);
    if (!focus_moves_to(app, id, "Tab")) continue;
    type_key(app, VK_RETURN);
    open_picker picker = wait_for_picker(app);
    std::vector<std::string> filters = picker_filters(picker.window);
    check(
        filters == filter_names(id == ID_LOAD_ROM ? ROM_FILTER : PATCH_FILTER),
        "Enter on " + label_of(id) + " opens its picker");
    close_picker(picker, IDCANCEL);
  }
}

// Only the button id shows the default-button border.
void check_only_default(const dovrel& app, int id, const std::string& after) {
  for (const button_layout& b : BUTTONS)
    check(wait_until(
              [&] {
                return is_default_button(button(app, b.id)) == (b.id == id);
              },
              2000),
          label_of(b.id) + (b.id == id ? " has" : " has no") +
              " default-button border after " + after);
}

// "Patch the ROM" is the default button; once both files are chosen, by
// the pickers or by a drop, it has the focus, and Enter starts the run.
void case_focus_after_choices(dovrel& app) {
  case_files files = make_game_files(app);
  check_equal(static_cast<long>(send(app.main, DM_GETDEFID, 0, 0)),
              static_cast<long>(MAKELRESULT(ID_PATCH, DC_HASDEFID)),
              "the window's default button");
  check(is_default_button(button(app, ID_PATCH)),
        label_of(ID_PATCH) + " is drawn as the default button");
  // One file alone: the next step is the other one, so the focus stays on
  // the load button pressed (a click gives a button the focus).
  struct {
    int id;
    const std::string& file;
  } const alone[] = {{ID_LOAD_ROM, files.rom}, {ID_LOAD_PATCH, files.patch}};
  for (const auto& one : alone) {
    choose_file(app, one.id, one.file);
    const std::string which = "choosing " + last_part(one.file) + " alone";
    if (!check(send(app.main, WM_NULL, 0, 0) != -1, which + ": no answer"))
      continue;  // answered: the choice's handler has returned
    check(focus_of(app) == button(app, one.id),
          label_of(one.id) + " keeps the focus after " + which);
    close_picker(open_load_picker(app, one.id), IDCANCEL);  // no file again
  }
  choose_files(app, files.rom, files.patch);
  focus_moves_to(app, ID_PATCH, "choosing both files");
  check(is_default_button(button(app, ID_PATCH)),
        label_of(ID_PATCH) + " is the default button with both chosen");
  type_key(app, VK_RETURN);
  expect_box(app, looks_fine(files.original));
  expect_box(app, BACKUP_QUESTION, IDNO);
  expect_run_end(app, files, IDNO);
  // The choices are used up, so the next step is a new ROM: another Enter
  // (a double tap on the last box) opens its picker.
  focus_moves_to(app, ID_LOAD_ROM, "a run");
  check_only_default(app, ID_PATCH, "a run");
  type_key(app, VK_RETURN);
  close_picker(wait_for_picker(app), IDCANCEL);

  write_file(files.rom, files.original);
  type_key(app, VK_TAB, true);
  focus_moves_to(app, ID_HELP, "Shift+Tab");
  drop_files(app, {files.rom, files.patch});
  focus_moves_to(app, ID_PATCH, "dropping both files");
  check_only_default(app, ID_PATCH, "dropping both files");
  type_key(app, VK_RETURN);
  expect_box(app, looks_fine(files.original));
  expect_box(app, BACKUP_QUESTION, IDNO);
  expect_run_end(app, files, IDNO);

  // A load button pressed from the keyboard takes the default-button border
  // while it has the focus; once both files are chosen it is Patch's alone.
  write_file(files.rom, files.original);
  focus_moves_to(app, ID_LOAD_ROM, "the second run");
  type_key(app, VK_RETURN);
  pick(wait_for_picker(app), files.rom);
  type_key(app, VK_TAB);
  focus_moves_to(app, ID_LOAD_PATCH, "Tab");
  check_only_default(app, ID_LOAD_PATCH, "Tab to " + label_of(ID_LOAD_PATCH));
  type_key(app, VK_RETURN);
  pick(wait_for_picker(app), files.patch);
  focus_moves_to(app, ID_PATCH, "choosing the patch from the keyboard");
  check_only_default(app, ID_PATCH, "choosing the patch from the keyboard");
}

// At a higher DPI the window, the buttons, the status line and the font
// grow, and everything stays inside the window.
void check_at_dpi(dovrel& app, int dpi) {
  system_dpi_set setting(dpi);
  stop_dovrel(app);
  app = start_dovrel(app.folder);
  check_client_size(app, dpi);
  check_controls(app, dpi);
  check_button_font(app, dpi);
}

void case_dpi_144(dovrel& app) { check_at_dpi(app, 144); }

void case_dpi_192(dovrel& app) {
  check_at_dpi(app, 192);
  check_long_names(app, 192);
}

// Dovrel.exe ends at once, with a code that says so, when the system
// refuses it its window (here a hook on its thread does).
void case_no_window(dovrel&) {
  PROCESS_INFORMATION process = launch_dovrel("", "", CREATE_SUSPENDED);
  HHOOK hook = SetWindowsHookExW(WH_CBT, hook_proc("refuse_window_hook"),
                                 hooks_dll(), process.dwThreadId);
  ResumeThread(process.hThread);
  DWORD exit_code = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, WAIT_MS) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &exit_code);
  else
    TerminateProcess(process.hProcess, 1);
  check(hook != nullptr, "precondition: the hook was set");
  check(exit_code != STILL_ACTIVE, "Dovrel.exe ends without a window");
  check(exit_code != 0 && exit_code != STILL_ACTIVE,
        "its exit code is not 0: got " + std::to_string(exit_code));
  if (hook) UnhookWindowsHookEx(hook);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void case_close(dovrel& app) {
  check_equal(close_dovrel(app), 0L, "exit code after closing the window");
}

}  // namespace

using Window = dovrel_case;

TEST_F(Window, ClassAndButtons) { case_window(app); }
TEST_F(Window, HelpBox) { case_help(app); }
TEST_F(Window, StatusLine) { case_status_line(app); }
TEST_F(Window, Keyboard) { case_keyboard(app); }
TEST_F(Window, FocusOnPatchOnceBothFilesAreChosen) {
  case_focus_after_choices(app);
}
TEST_F(Window, At144Dpi) { case_dpi_144(app); }
TEST_F(Window, At192Dpi) { case_dpi_192(app); }
TEST_F(Window, NoWindowToBeHad) { case_no_window(app); }
TEST_F(Window, Closing) { case_close(app); }
