// The web page's own words, apart from the command's boxes: its status
// lines, how a run ended, and its help. The page shows them as they are.
#pragma once

#include <cstdint>
#include <string>

// What the page is for, said before anything is chosen.
inline constexpr const char* PAGE_PURPOSE =
    "Applies a hack (an IPS, BPS or UPS patch, or the zip it was downloaded "
    "in) to an EarthBound ROM.";

// The status lines under the buttons, worded as the window's: the first
// hint (for a phone or a tablet, where buttons are tapped and nothing is
// dropped, its own), then one line per file and the files a drop left out.
inline constexpr const char* STATUS_FIRST_HINT =
    "Drop a ROM and a patch here, or use the buttons";
inline constexpr const char* STATUS_FIRST_HINT_TOUCH =
    "Tap the buttons to choose a ROM and a patch";
inline constexpr const char* STATUS_ROM = "ROM: ";
inline constexpr const char* STATUS_PATCH = "Patch: ";
inline constexpr const char* STATUS_NONE = "(none)";
inline constexpr const char* STATUS_LEFT_OUT = "Left out: ";
inline constexpr const char* STATUS_LIST_SEPARATOR = ", ";

// How a run ended ("patched", "not_patched", "already_patched",
// "cancelled"), shown until a file is chosen again: "Patched game.smc
// (CRC32 1A2B3C4D)" with the patched data's CRC32.
std::string outcome_line(const std::string& outcome,
                         const std::string& rom_name, uint32_t data_crc32);

// The window's help, told of the page: the original is never changed, so it
// is the backup. Paragraphs without line breaks of their own: the dialog
// wraps them. touch: for a phone or a tablet.
std::string help_text(bool touch);

// The patched ROM's name: the hack's, with the ROM's extension, so that it
// is not taken for the original ("Hack v1.smc" for "Hack v1.ips" on
// "EarthBound.smc").
std::string patched_rom_name(const std::string& rom_name,
                             const std::string& patch_name);
// The save button's label for that name: "Save Hack v1.smc".
std::string save_label(const std::string& result_name);
// The line that says what the result will be called, before the run: "The
// patched ROM will be saved as Hack v1.smc; the original stays as it is."
std::string saved_as_line(const std::string& result_name);

// A zip chosen as the ROM: "ROM: EarthBound.sfc in EarthBound.zip", and
// the refusals of one with no ROM in it or more than one.
std::string rom_in_zip_line(const std::string& entry,
                            const std::string& archive);
std::string zip_without_rom_text();
std::string zip_with_roms_text();

// "Make a patch": the made patch's name, the hack's with the patch's
// extension ("Hack v1.bps" for "Hack v1.smc"), and what the view says when
// a file is missing.
std::string made_patch_name(const std::string& hack_name,
                            const std::string& extension);
inline constexpr const char* MAKE_NO_ORIGINAL =
    "Choose the clean ROM first: the game as it was before the hack.";
inline constexpr const char* MAKE_NO_HACK =
    "Choose the hack first: the ROM with the hack applied.";
inline constexpr const char* MAKE_NO_MEMORY =
    "There is not enough memory to make this patch.  Close some tabs or "
    "programs, then try again.";
