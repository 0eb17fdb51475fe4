// What a file's first bytes say it is: the patch formats and the archives a
// patch or a ROM comes packed in.
#include "engine/patch_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(FileKind, ComesFromTheFirstBytes) {
  struct sniffed {
    std::string first_bytes;
    int32_t kind;
  };
  // The s suffix takes each length from its literal, so zero bytes count: the row of six zeros has
  // size 6, where a plain char pointer would make an empty string. The rows cut short, such as
  // PATC, UPS and the five-byte starts of 7z and Rar!, expect FILE_KIND_UNKNOWN, so part of a
  // signature must not match.
  const sniffed cases[] = {
      {"PATCH\x00\x00\x10"s, PATCH_KIND_IPS},
      {"PATCHEOF"s, PATCH_KIND_IPS},
      {"PATC"s, FILE_KIND_UNKNOWN},
      {"BPS1\x80\x80\x80"s, PATCH_KIND_BPS},
      {"BPS2"s, FILE_KIND_UNKNOWN},
      {"UPS1"s, PATCH_KIND_UPS},
      {"UPS"s, FILE_KIND_UNKNOWN},
      {"PK\3\4\x14\x00"s, ARCHIVE_KIND_ZIP},
      {"PK\5\6\0\0"s, ARCHIVE_KIND_ZIP},
      {"PK\7\x08"s, FILE_KIND_UNKNOWN},
      {"7z\xBC\xAF\x27\x1C\x00\x04"s, ARCHIVE_KIND_7Z},
      {"7z\xBC\xAF\x27"s, FILE_KIND_UNKNOWN},
      {"Rar!\x1A\x07\x00"s, ARCHIVE_KIND_RAR},
      {"Rar!\x1A\x07\x01\x00"s, ARCHIVE_KIND_RAR},
      {"Rar!\x1A"s, FILE_KIND_UNKNOWN},
      {"\x1F\x8B\x08"s, ARCHIVE_KIND_GZIP},
      {"\x1F"s, FILE_KIND_UNKNOWN},
      {"\0\0\0\0\0\0"s, FILE_KIND_UNKNOWN},
      {""s, FILE_KIND_UNKNOWN},
  };
  // The size goes along with the pointer; the bytes may hold zeros, so no terminator could mark
  // their end.
  for (const sniffed& c : cases)
    EXPECT_EQ(sniff_file_kind(
                  reinterpret_cast<const unsigned char*>(c.first_bytes.data()),
                  c.first_bytes.size()),
              c.kind)
        << testing::PrintToString(c.first_bytes);
}

}  // namespace
