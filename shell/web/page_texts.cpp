/*
 * Builds the sentences, file names and labels that the web page shows, as plain strings computed
 * from the arguments alone, with no state kept between calls. The outcome codes arrive from the
 * run in web_seam.cpp, which also passes the ROM and patch names. Naming the two kinds of result
 * rests on one helper that splits a name at its extension, and the name it yields then goes into
 * the save label.
 */
#include "shell/web/page_texts.h"

#include <cstdio>

std::string outcome_line(const std::string& outcome,
                         const std::string& rom_name, uint32_t data_crc32) {
  if (outcome == "patched") {
    // Eight hex digits and the terminating zero. The zero padding keeps the width fixed: 0x1A2B is
    // written as "00001A2B".
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(data_crc32));
    return "Patched " + rom_name + " (CRC32 " + crc + ")";
  }
  if (outcome == "already_patched")
    return "Already patched: nothing was changed";
  if (outcome == "cancelled") return "Cancelled: nothing was changed";
  // "not_patched" lands here, as does a code that matches none above, so a new outcome needs its
  // own test before this line.
  return "Not patched: see the message";
}

std::string help_text(bool touch) {
  const std::string press = touch ? "tap" : "click";
  return std::string("Dovrel ") + DOVREL_VERSION +
         " applies a hack (an IPS, BPS or UPS patch) to your EarthBound ROM, "
         "right here in your browser: your files are not uploaded anywhere.\n"
         "\n"
         "To patch your ROM, " +
         press +
         " 'Load EB ROM' and choose your EarthBound ROM (.smc or .sfc), then " +
         press +
         " 'Load Patch' and choose the hack (.ips, .bps or .ups, or the .zip "
         "it "
         "came in)" +
         (touch ? ""
                : ", or drop the ROM and the patch on this page together") +
         ". Then " + press +
         " 'Patch the ROM': Dovrel checks the whole patch first.\n"
         "\n"
         "A ROM without a 512-byte copier header (exactly 3, 4 or 6 MB) gets a "
         "question: add one first? So does a ROM with one, when the patch "
         "looks made for a ROM without it: remove it first? The hack's notes "
         "say which ROM it needs; Enter picks the answer the patch points to, "
         "or Cancel when it can't tell.\n"
         "\n"
         "Then save the patched ROM. The original file on your device stays as "
         "it was, so it is your backup: keep it.\n"
         "\n"
         "To make a patch of your own hack for others, open 'Make a patch' "
         "below, choose the clean ROM and your hack, and the format (BPS "
         "unless you need another), then save the patch.\n"
         "\n"
         "'Help?' shows this again; if something goes wrong, a box says "
         "what.\n"
         "\n"
         " - Valdrin";
}

namespace {

// Where a name's extension starts (its last dot, not a leading one), or
// its end when it has none.
size_t extension_at(const std::string& name) {
  const size_t dot = name.rfind('.');
  // "Hack v1.ips" gives 7. ".ips" gives 4, its length: the callers' substr(0, 4) then keeps the
  // whole name and substr(4) is empty, which is valid at the end of a string.
  return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

}  // namespace

std::string patched_rom_name(const std::string& rom_name,
                             const std::string& patch_name) {
  // A zip chosen as the patch lends its own name: "Hack.zip" on "game.sfc" gives "Hack.sfc". A ROM
  // name without an extension leaves the result without one.
  return patch_name.substr(0, extension_at(patch_name)) +
         rom_name.substr(extension_at(rom_name));
}

std::string made_patch_name(const std::string& hack_name,
                            const std::string& extension) {
  // The extension must bring its dot, as in ".bps", since none is added here.
  return hack_name.substr(0, extension_at(hack_name)) + extension;
}

std::string save_label(const std::string& result_name) {
  return "Save " + result_name;
}

std::string saved_as_line(const std::string& result_name) {
  return "The patched ROM will be saved as " + result_name +
         "; the original stays as it is.";
}

std::string rom_in_zip_line(const std::string& entry,
                            const std::string& archive) {
  // STATUS_ROM is a plain char pointer, so it becomes a std::string first for + to join the parts.
  return std::string(STATUS_ROM) + entry + " in " + archive;
}

std::string zip_without_rom_text() {
  return "This zip holds no ROM... aborting.\nChoose the game's .smc or .sfc "
         "file, or a zip with one in it, as the ROM.  Nothing was changed.";
}

std::string zip_with_roms_text() {
  return "This zip holds more than one ROM... aborting.\nUnzip it, then "
         "choose the .smc or .sfc file to patch.  Nothing was changed.";
}
