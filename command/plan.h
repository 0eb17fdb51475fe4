// The run's whole judgement, made once from the two files' bytes before
// anything is asked: what each file is, the ROM's copier header and whether
// it is the clean game, the patch's format and its whole check, the questions
// the run must ask (each with its default and the evidence for it), and for
// the answers given the patched image, its CRC32s and the notices after it.
// No file access, no globals, nothing of any platform: the terminal, the
// window and the web page all read the same plan, and the apply step does
// the disk work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/patch_result.h"
#include "command/question.h"
#include "engine/byte_block.h"
#include "engine/ips_patch.h"
#include "engine/patch_format.h"
#include "engine/rom_recognition.h"

// Bytes the plan reads and never changes.
struct byte_span {
  const unsigned char* data = nullptr;
  size_t size = 0;
};
inline byte_span span_of(const byte_vector& bytes) {
  return {bytes.data(), bytes.size()};
}

struct plan_input {
  byte_span rom;
  byte_span patch;
  std::string rom_name;  // as the texts name it: the path the user chose
  std::string patch_name;
  // The clean game's data CRC32; tests give a stand-in, since the game is
  // not theirs to ship.
  uint32_t clean_crc32 = CLEAN_EARTHBOUND_CRC32;
};

// Whether a file chosen as the ROM can be an EarthBound ROM at all: its data
// (after a copier header, when its length says it has one) is at least
// 0x300000 bytes, and its first bytes are neither text (no NUL byte in the
// first 64 KiB) nor the signature of a patch, archive, document or picture.
enum class rom_plausibility {
  plausible,
  too_short,   // less than 3 MB of data: a readme, a save file
  text,        // no NUL byte in its first 64 KiB
  other_kind,  // a patch, an archive, a document or a picture
};
// How much of a file's start the judgement needs.
constexpr size_t ROM_HEAD_NEEDED = 0x10000;
// head: the file's first bytes, ROM_HEAD_NEEDED of them when it has that
// many; length: the whole file's.
rom_plausibility rom_plausibility_of(uint64_t length, byte_span head);

// For the front ends, which see the engine only through the plan: whether a
// file's length says it has a copier header, and whether its first bytes are
// a zip archive's.
bool length_shows_copier_header(uint64_t length);
bool is_zip_archive(byte_span file);

// What the ROM is, for the boxes, the status lines and --info.
struct rom_facts {
  uint64_t length = 0;
  rom_plausibility plausibility = rom_plausibility::plausible;
  file_kind kind = file_kind::unknown;  // what it is when other_kind
  bool headered = false;                // its length says it has a header
  uint32_t data_crc32 = 0;              // of its data, the header left out
  bool clean = false;                   // the clean EarthBound (USA) data
  // The ROM's status line: "clean, no header", "clean, with header",
  // "CRC32 1A2B3C4D", or "not a ROM".
  std::string status;
};
rom_facts examine_rom(byte_span rom,
                      uint32_t clean_crc32 = CLEAN_EARTHBOUND_CRC32);

// One line of what the plan found: --info prints them as "label  value".
struct plan_fact {
  std::string label;
  std::string value;
};

enum class plan_verdict {
  refused,          // only_box says why; nothing is asked or written
  already_applied,  // only_box says so; nothing is asked or written
  ready,            // the questions, then the result
};

// The answer to the header question, or not_asked when there is none.
enum class header_answer { not_asked, yes, no };

struct patch_plan {
  plan_verdict verdict = plan_verdict::refused;
  // refused and already_applied: the one box the run shows.
  question only_box;

  rom_facts rom;
  file_kind patch_format = file_kind::unknown;
  std::vector<plan_fact> rom_lines;    // what --info says of the ROM
  std::vector<plan_fact> patch_lines;  // of the patch, and of the two
  // What the patch needs, for the patch's status line: "fits this ROM",
  // "made for another ROM (CRC32 1A2B3C4D)", "already applied", "damaged",
  // "needs a copier header", "made for a ROM without one", "grows the ROM
  // to 6 MB" (joined by ", "); empty when the files show nothing.
  std::string patch_status;

  // ready: the boxes, in the order the run shows them.
  question looks_fine;                      // a message, or go_on
  std::optional<question> header_question;  // add_header or remove_header
  question backup_question;

  // What the result is built from; the front ends need none of it.
  ips_study study;
  header_question_kind header_kind = header_question_kind::none;
  // Results already built while judging (an image equal in length to the
  // ROM is built to be compared), kept so that none is built twice.
  struct built_image {
    header_step step;
    byte_vector image;
    growth_plan growth;
  };
  std::vector<built_image> built;
  // A BPS or UPS patch's checked result, whether a kept copier header
  // stands in front of it, and the CRC32 its check found of what follows a
  // kept header (of the whole result without one).
  byte_vector checked_image;
  bool checked_header_kept = false;
  uint32_t checked_crc32 = 0;
};

// Judges the two files. Never fails: a file that can't be patched gives a
// refused plan with its box.
patch_plan plan_patch(const plan_input& input);

// The patched image for the answer to the header question (not_asked when
// there was none), with what the run says after the swap.
struct planned_result {
  bool built = false;  // false: no memory; failure is the box
  question failure;
  byte_vector image;
  bool headered = false;       // a copier header stands in front of the data
  uint32_t data_crc32 = 0;     // of the data, as hack readmes quote it
  uint32_t file_crc32 = 0;     // of the whole file, header included
  int grown_to_megabytes = 0;  // 0, 4 or 6
  // After the swap, in order: the growth notice (when grown), then
  // "Congratulations!" with the CRC32s.
  std::vector<question> notices;
};
// Takes the images the plan built (it is left without them).
planned_result build_result(const plan_input& input, patch_plan& plan,
                            header_answer answer);
