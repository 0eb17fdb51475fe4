// "Make a patch": an IPS, BPS or UPS patch made from the clean game and a
// hack, and what the made patch says of itself, from the two files' bytes
// alone: no file access, so the terminal's --create and the web page share
// it (command/patch_file.h writes the patch to a disk).
#pragma once

#include <string>

#include "command/plan.h"
#include "engine/bps_maker.h"
#include "engine/byte_block.h"

enum class patch_format { ips, bps, ups };

struct made_patch {
  bool made = false;
  std::string refusal;  // why not, when not made
  byte_vector bytes;
  std::string summary;  // "BPS patch, 208,647 bytes, 3,923 actions"
  std::string lines;    // the two files' lines, then any notes, each ended
};

// The names are as the texts show them (escaped by the caller as it needs);
// metadata goes into a BPS patch only; progress is told how far a BPS
// patch is (the others are quick).
made_patch make_patch_from(patch_format format, byte_span original,
                           byte_span modified, byte_span metadata,
                           const std::string& original_name,
                           const std::string& modified_name,
                           const std::string& metadata_name,
                           bps_progress progress = {});
