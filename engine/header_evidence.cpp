/*
 * Weighs two independent signs from a studied IPS patch, the internal header position it writes
 * and where its last byte lands, into one clue about a copier header. Either sign alone decides,
 * and two that contradict cancel out.
 */
#include "engine/header_evidence.h"

#include "engine/rom_image.h"

namespace {

// Where the patch's last byte ends, as a clue: the end of a 4 or 6 MiB ROM
// with or without its header.
header_clue clue_of_end(const ips_study& study) {
  if (!study.writes_anything) return {};
  // last_written is inclusive: a last byte at 0x4001FF gives 0x400200, which is 4 MiB plus 512, so
  // headered.
  const uint64_t end = study.last_written + 1;
  const struct {
    uint64_t end;
    header_evidence kind;
    evidence_reason reason;
  } ends[] = {
      {ROM_4MIB + COPIER_HEADER_SIZE, header_evidence::headered,
       evidence_reason::ends_at_4mib},
      {ROM_6MIB + COPIER_HEADER_SIZE, header_evidence::headered,
       evidence_reason::ends_at_6mib},
      {ROM_4MIB, header_evidence::unheadered, evidence_reason::ends_at_4mib},
      {ROM_6MIB, header_evidence::unheadered, evidence_reason::ends_at_6mib},
  };
  for (const auto& e : ends)
    if (end == e.end) return {e.kind, e.reason};
  return {};
}

header_clue clue_of_internal_header(const ips_study& study) {
  const bool headered = study.writes_internal_header_headered;
  const bool unheadered = study.writes_internal_header_unheadered;
  // Equal flags mean both places are written, as by one long run across them, or neither is; that
  // favours no kind.
  if (headered == unheadered) return {};
  return {headered ? header_evidence::headered : header_evidence::unheadered,
          evidence_reason::internal_header};
}

}  // namespace

header_clue header_clue_of(const ips_study& study) {
  const header_clue by_header = clue_of_internal_header(study);
  const header_clue by_end = clue_of_end(study);
  if (by_header.points_to == header_evidence::none) return by_end;
  // Where both signs agree, the reason given is the internal header, not the end.
  if (by_end.points_to == header_evidence::none ||
      by_end.points_to == by_header.points_to)
    return by_header;
  return {};  // the two signs disagree
}

header_evidence evidence_of(const ips_study& study) {
  return header_clue_of(study).points_to;
}
