// The texts the main window shows itself, apart from the patch command's
// boxes: the button labels, the pickers' titles and filters, the status
// lines and the help box. The Wine test driver reads them from here too.
#pragma once

#include "version.h"

constexpr const wchar_t* LOAD_ROM_LABEL = L"Load EB ROM";
// Not "Load IPS Patch": BPS and UPS patches are taken as well.
constexpr const wchar_t* LOAD_PATCH_LABEL = L"Load Patch";
constexpr const wchar_t* PATCH_LABEL = L"Patch the ROM";
constexpr const wchar_t* HELP_LABEL = L"Help?";

constexpr const wchar_t* ROM_PICKER_TITLE = L"Choose the EarthBound ROM";
constexpr const wchar_t* PATCH_PICKER_TITLE = L"Choose the patch";
// Filters are pairs of NUL-terminated strings; the literal's own NUL ends
// the list.
constexpr const wchar_t* ROM_FILTER =
    L"SNES ROMs (*.smc;*.sfc;*.swc;*.fig)\0*.smc;*.sfc;*.swc;*.fig\0"
    L"All Files (*.*)\0*.*\0";
// A hack's zip as it is downloaded is taken as the patch too.
constexpr const wchar_t* PATCH_FILTER =
    L"Patches (*.ips;*.bps;*.ups;*.zip)\0*.ips;*.bps;*.ups;*.zip\0"
    L"All Files (*.*)\0*.*\0";

// The status lines under the buttons: one per file, then the files a drop
// left out. A name too long for its line loses its middle to STATUS_CUT.
constexpr const wchar_t* STATUS_FIRST_HINT =
    L"Drop a ROM and a patch here, or use the buttons";
constexpr const wchar_t* STATUS_ROM = L"ROM: ";
constexpr const wchar_t* STATUS_PATCH = L"Patch: ";
constexpr const wchar_t* STATUS_NONE = L"(none)";
constexpr const wchar_t* STATUS_LEFT_OUT = L"Left out: ";
constexpr const wchar_t* STATUS_LIST_SEPARATOR = L", ";
constexpr wchar_t STATUS_CUT = L'\u2026';
// How a run ended, shown until a file is chosen again. The patched line is
// "Patched game.smc (CRC32 1A2B3C4D)".
constexpr const wchar_t* OUTCOME_PATCHED = L"Patched ";
constexpr const wchar_t* OUTCOME_PATCHED_CRC32 = L" (CRC32 ";
constexpr const wchar_t* OUTCOME_NOT_PATCHED = L"Not patched: see the message";
constexpr const wchar_t* OUTCOME_ALREADY_PATCHED =
    L"Already patched: nothing was changed";
constexpr const wchar_t* OUTCOME_CANCELLED = L"Cancelled: nothing was changed";

// Paragraphs without line breaks of their own: the box wraps them to its
// width, whatever the DPI.
constexpr const wchar_t* HELP_TEXT =
    L"Dovrel " DOVREL_VERSION_TEXT
    L" applies a hack (an IPS, BPS or UPS patch) to your EarthBound ROM.\n"
    L"\n"
    L"To patch your ROM, click 'Load EB ROM' and choose your EarthBound ROM "
    L"(.smc or .sfc), then click 'Load Patch' and choose the hack (.ips, .bps "
    L"or .ups, or the .zip it was downloaded as), or drop the ROM and the "
    L"patch on this window together. Then "
    L"click 'Patch the ROM': Dovrel checks the whole patch first.\n"
    L"\n"
    L"A ROM without a 512-byte copier header (exactly 3, 4 or 6 MB) gets a "
    L"question: add one first? So does a ROM with one, when the patch looks "
    L"made for a ROM without it: remove it first? The hack's notes say which "
    L"ROM it needs; Enter picks the answer the patch points to, or Cancel "
    L"when it can't tell.\n"
    L"\n"
    L"Say Yes to the backup: it is saved beside the ROM as game.smc.bak. An "
    L"older backup that differs is kept as game.smc.bak.1 (then .2, ...).\n"
    L"\n"
    L"'Help?' shows this again; if something goes wrong, a box says what.\n"
    L"\n"
    L" - Valdrin";
