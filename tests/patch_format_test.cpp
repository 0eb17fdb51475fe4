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
    file_kind kind;
  };
  // The s suffix keeps the zero bytes in the string and in its size; as a plain C string
  // "PK\5\6\0\0" would end after four bytes. Each known kind has a near miss beside it, cut short
  // or with another byte, that must come out as unknown.
  const sniffed cases[] = {
      {"PATCH\x00\x00\x10"s, file_kind::ips_patch},
      {"PATCHEOF"s, file_kind::ips_patch},
      {"PATC"s, file_kind::unknown},
      {"BPS1\x80\x80\x80"s, file_kind::bps_patch},
      {"BPS2"s, file_kind::unknown},
      {"UPS1"s, file_kind::ups_patch},
      {"UPS"s, file_kind::unknown},
      {"PK\3\4\x14\x00"s, file_kind::zip_archive},
      {"PK\5\6\0\0"s, file_kind::zip_archive},
      {"PK\7\x08"s, file_kind::unknown},
      {"7z\xBC\xAF\x27\x1C\x00\x04"s, file_kind::seven_zip_archive},
      {"7z\xBC\xAF\x27"s, file_kind::unknown},
      {"Rar!\x1A\x07\x00"s, file_kind::rar_archive},
      {"Rar!\x1A\x07\x01\x00"s, file_kind::rar_archive},
      {"Rar!\x1A"s, file_kind::unknown},
      {"\x1F\x8B\x08"s, file_kind::gzip_archive},
      {"\x1F"s, file_kind::unknown},
      {"\0\0\0\0\0\0"s, file_kind::unknown},
      {""s, file_kind::unknown},
  };
  // The size goes along with the pointer, so the empty case passes a length of 0. PrintToString
  // keeps unprintable bytes readable in a failure message.
  for (const sniffed& c : cases)
    EXPECT_EQ(sniff_file_kind(
                  reinterpret_cast<const unsigned char*>(c.first_bytes.data()),
                  c.first_bytes.size()),
              c.kind)
        << testing::PrintToString(c.first_bytes);
}

}  // namespace
