// The texts the main window shows itself, apart from the patch command's
// boxes: the button labels, the pickers' filters, the status line and the
// help box. The Wine test driver reads them from here too.
#pragma once

constexpr const wchar_t* LOAD_ROM_LABEL = L"Load EB ROM";
constexpr const wchar_t* LOAD_PATCH_LABEL = L"Load IPS Patch";
constexpr const wchar_t* PATCH_LABEL = L"Patch the ROM";
constexpr const wchar_t* HELP_LABEL = L"Help?";

// Filters are pairs of NUL-terminated strings; the literal's own NUL ends
// the list.
constexpr const wchar_t* ROM_FILTER =
    L"SNES ROMs (*.smc;*.sfc)\0*.smc;*.sfc\0All Files (*.*)\0*.*\0";
constexpr const wchar_t* PATCH_FILTER =
    L"IPS patches (*.ips)\0*.ips\0All Files (*.*)\0*.*\0";

// The status line: "ROM: game.smc  Patch: hack.ips". A name too long for
// the line keeps its start and its extension around STATUS_CUT.
constexpr const wchar_t* STATUS_ROM = L"ROM: ";
constexpr const wchar_t* STATUS_PATCH = L"  Patch: ";
constexpr const wchar_t* STATUS_NONE = L"(none)";
constexpr wchar_t STATUS_CUT = L'\u2026';

// The help calls the load buttons "Load ROM" and "Load IPS" for short.
constexpr const wchar_t* HELP_TEXT =
    L"To patch your EarthBound ROM,\n"
    L" - click the 'Load ROM' button and select your EarthBound ROM\n"
    L" - click the 'Load IPS' button and select the hack you'd like to apply "
    L"to the game\n"
    L" - click 'Patch the ROM' and wait; it may take a moment.\n"
    L"\n"
    L"You will also be asked if you wish to make a backup,\n"
    L"and if something goes wrong, it will report the error to you.\n"
    L"\n"
    L" - Valdrin";
