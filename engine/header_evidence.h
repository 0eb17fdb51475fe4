// What an IPS patch says about the ROM it was made for: with or without a
// 512-byte copier header. The header question offers the answer it points
// to as the default.
#pragma once

#include <cstdint>

#include "engine/ips_patch.h"

enum class header_evidence { none, headered, unheadered };

// Why the patch points where it does.
enum class evidence_reason {
  none,
  internal_header,  // it writes the game's internal header where that kind has
                    // it
  ends_at_4mib,     // its last byte ends a 4 MiB ROM of that kind
  ends_at_6mib,     // likewise 6 MiB
};

struct header_clue {
  header_evidence points_to = header_evidence::none;
  evidence_reason reason = evidence_reason::none;
};

// The patch writes the internal header at file 0x101C0..0x101DF (headered)
// or 0xFFC0..0xFFDF (unheadered) and not the other, or its last written byte
// + 1 is exactly 0x400200 / 0x600200 (headered) or 0x400000 / 0x600000
// (unheadered). Signs both ways, or none: none.
header_clue header_clue_of(const ips_study& study);
header_evidence evidence_of(const ips_study& study);
