/*
 * Checks the engine's copier header test, its growth of an image with filler, and the adding and
 * removing of the header. The tables hold literal expectations, while the grow_image layout test
 * takes its expected image from model_grown, so a failure there means that engine and model
 * disagree. No test shares state with another.
 */
#include "engine/rom_image.h"

#include "tests/test_files.h"

namespace {

TEST(copier_header, is_there_when_the_length_is_0x200_past_a_bank) {
  // 0x300600 and 0x300A00 pin the bank size: they lie 0x200 past a multiple of 0x400 and of 0x800,
  // yet neither counts as headered.
  const struct {
    uint64_t length;
    bool headered;
  } cases[] = {
      {0, false},        {0x200, true},     {0x8200, true},
      {0x300000, false}, {0x300200, true},  {0x3001FF, false},
      {0x300201, false}, {0x400200, true},  {0x600200, true},
      {0x600000, false}, {0x1000200, true}, {0x8000, false},
      {0x300600, false}, {0x300A00, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_copier_header(c.length), c.headered) << std::hex << c.length;
}

TEST(expansion_filler, marks_page_ends_up_to_4mib_of_rom_data) {
  // These are file offsets, so the header comes off first: behind 0x200, 0x4001FF is ROM offset
  // 0x3FFFFF, the last page end marked, while 0x4002FF is ROM offset 0x4000FF and stays 0x00.
  const struct {
    uint32_t offset;
    uint32_t header_size;
    unsigned char byte;
  } cases[] = {
      {0x0, 0x200, 0x00},        {0xFF, 0x200, 0x02},
      {0x100, 0x200, 0x00},      {0x2FF, 0x200, 0x02},
      {0x300200, 0x200, 0x00},   {0x3002FF, 0x200, 0x02},
      {0x4001FF, 0x200, 0x02},   {0x4002EE, 0x200, 0x00},
      {0x4002FF, 0x200, 0x00},   {0x5FFFFF, 0x200, 0x00},
      {0xFFFFFFFF, 0x200, 0x00}, {0x0, 0, 0x00},
      {0xFF, 0, 0x02},           {0x1FF, 0, 0x02},
      {0x300000, 0, 0x00},       {0x3000FF, 0, 0x02},
      {0x3FFFFF, 0, 0x02},       {0x4000EE, 0, 0x00},
      {0x4000FF, 0, 0x00},       {0xFFFFFFFF, 0, 0x00},
  };
  // The bytes a growth from nothing to the 6 MiB layout lays down.
  for (uint32_t header_size : {0u, 0x200u}) {
    byte_vector grown(header_size, 0);
    ASSERT_TRUE(grow_image(grown, 0x600000 + header_size, false, header_size));
    for (const auto& c : cases) {
      // Offsets inside the header hold the zeros grown began with, not filler, and offsets past
      // its end can't be indexed, so neither is compared.
      if (c.header_size == header_size && c.offset >= header_size &&
          c.offset < grown.size()) {
        EXPECT_EQ(grown[c.offset], c.byte)
            << std::hex << c.offset << " behind a header of " << c.header_size;
      }
    }
  }
}

// Each growth against the rule as the tests state it: from the game's own
// lengths, from lengths that end mid-page (page ends are counted from the
// ROM's data, not from where it ended), and from nothing.
TEST(grow_image, fills_and_lays_out_as_the_rule_says) {
  // From length 0x3002FF behind 0x200 the very first byte added is a page end and must be 0x02;
  // from 0x300210 that byte comes 0xEF bytes later.
  const struct {
    size_t length;
    size_t header;
    size_t target;
    bool to_exhirom;
  } cases[] = {
      {0x300200, 0x200, 0x400200, false}, {0x300000, 0, 0x400000, false},
      {0x300210, 0x200, 0x400200, false}, {0x300010, 0, 0x400000, false},
      {0x3002FF, 0x200, 0x400200, false}, {0x300200, 0x200, 0x600200, true},
      {0x400200, 0x200, 0x600200, true},  {0x300000, 0, 0x600000, true},
      {0x400000, 0, 0x600000, true},      {0x100, 0x200, 0x400200, false},
      {0, 0x200, 0x600200, true},         {0, 0, 0x400000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.length << " to "
                                      << c.target << " behind " << c.header);
    const bytes original = fixture_bytes(c.length, 5);
    bytes image = original;
    ASSERT_TRUE(grow_image(image, c.target, c.to_exhirom,
                           static_cast<uint32_t>(c.header)));
    ASSERT_EQ(image.size(), c.target);
    EXPECT_TRUE(image ==
                model_grown(original, c.target, c.to_exhirom, c.header));
  }
}

TEST(grow_image, never_cuts_an_image_already_as_long) {
  const bytes original = fixture_bytes(0x400300);
  bytes image = original;
  ASSERT_TRUE(grow_image(image, 0x400200, false, 0x200));
  EXPECT_TRUE(image == original);
}

TEST(copier_header, is_added_in_front_and_removed_from_there) {
  // 0x1234 is no headered length, nor is 0x1434 after the add, so both calls must work whatever
  // the length suggests.
  const bytes original = fixture_bytes(0x1234, 9);
  bytes image = original;
  ASSERT_TRUE(add_copier_header(image));
  EXPECT_TRUE(image == model_with_header(original, model_header::add));
  ASSERT_TRUE(remove_copier_header(image));
  EXPECT_TRUE(image == original);

  // One byte short of a header, so the removal must refuse and change nothing.
  bytes too_short(0x1FF, 0x11);
  EXPECT_FALSE(remove_copier_header(too_short));
  EXPECT_EQ(too_short, bytes(0x1FF, 0x11));
}

}  // namespace
