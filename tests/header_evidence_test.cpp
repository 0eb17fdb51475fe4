/*
 * Runs small IPS patches built in memory through study_ips_patch and then header_clue_of, to check
 * whether a patch points to a ROM with a copier header, to one without, or to neither. Two signs
 * count: a write into the game's internal header, and a highest written byte that is the last one
 * of a 4 or 6 MiB ROM. Signs that contradict each other cancel out to none.
 */
#include "engine/header_evidence.h"

#include "tests/test_files.h"

namespace {

TEST(header_evidence, points_where_the_patch_says_and_nowhere_when_torn) {
  using e = header_evidence;
  using why = evidence_reason;
  // Behind a copier header offsets lie 0x200 higher. So 0x10 bytes at 0x4001F0 end on 0x4001FF,
  // the last byte of a headered 4 MiB ROM, while 0x3FFFFF is the last byte without a header.
  // Writes at 0x3FFFFE and 0x400200 miss those ends by one and point nowhere.
  const struct {
    const char* name;
    bytes patch;
    header_evidence points_to;
    evidence_reason reason;
  } cases[] = {
      {"nothing to go by", ips_builder().record(0x8000, {1}).end().data,
       e::none, why::none},
      {"PATCHEOF", ips_builder().end().data, e::none, why::none},
      {"internal header behind a copier header",
       ips_builder().record(0x101D5, {0x31}).end().data, e::headered,
       why::internal_header},
      {"internal header without one",
       ips_builder().record(0xFFD5, {0x31}).end().data, e::unheadered,
       why::internal_header},
      {"both internal headers",
       ips_builder().record(0xFFD5, {1}).record(0x101D5, {1}).end().data,
       e::none, why::none},
      {"ends at 4 MiB behind a header",
       ips_builder().record(0x4001F0, bytes(0x10, 1)).end().data, e::headered,
       why::ends_at_4mib},
      {"ends at 6 MiB behind a header",
       ips_builder().run(0x600000, 0x200, 0xFF).end().data, e::headered,
       why::ends_at_6mib},
      {"ends at 4 MiB without one",
       ips_builder().record(0x3FFFFF, {1}).end().data, e::unheadered,
       why::ends_at_4mib},
      {"ends at 6 MiB without one, an earlier record past it no",
       ips_builder()
           .record(0x5FFFF0, bytes(0x10, 2))
           .record(0x100, {1})
           .end()
           .data,
       e::unheadered, why::ends_at_6mib},
      {"one byte short of 4 MiB",
       ips_builder().record(0x3FFFFE, {1}).end().data, e::none, why::none},
      {"one byte past 4 MiB behind a header",
       ips_builder().record(0x400200, {1}).end().data, e::none, why::none},
      {"a run of zero length at the end counts for nothing",
       ips_builder().record(0x3FFFFF, {1}).run(0x600000, 0, 0).end().data,
       e::unheadered, why::ends_at_4mib},
      {"both signs one way",
       ips_builder()
           .record(0x101C0, {1})
           .record(0x5FFFFF, {1, 2, 3})
           .end()
           .data,
       e::headered, why::internal_header},
      {"the two signs disagree",
       ips_builder().record(0x101C0, {1}).record(0x5FFFFF, {1}).end().data,
       e::none, why::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ips_study study;
    ASSERT_EQ(study_ips_patch(c.patch.data(), c.patch.size(), study),
              ips_result::ok);
    const header_clue clue = header_clue_of(study);
    EXPECT_EQ(clue.points_to, c.points_to);
    EXPECT_EQ(clue.reason, c.reason);
    // The short form has to agree with the clue's direction, so both are held to the same column.
    EXPECT_EQ(evidence_of(study), c.points_to);
  }
}

}  // namespace
