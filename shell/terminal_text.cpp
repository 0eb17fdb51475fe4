// Text the terminal prints safely: a file name may hold any byte but "/" and
// NUL, and an escape sequence in one must reach the terminal as text.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/terminal_front_end.h"

namespace {

void append_hex_escape(std::string& out, unsigned char byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  out += escape;
}

// The length of the well-formed UTF-8 sequence at text[at] (1 to 4), or 0
// when the bytes there are none (stray continuation, overlong, surrogate,
// beyond U+10FFFF, cut short).
size_t utf8_sequence_length(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// Escapes what could drive the terminal; keep_line_breaks leaves "\n" as it
// is (a box's own lines), escape_backslash makes an escape in a name
// unambiguous.
std::string escaped(const std::string& text, bool keep_line_breaks,
                    bool escape_backslash) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    const size_t length = utf8_sequence_length(text, at);
    const bool c0_or_del = byte < 0x20 || byte == 0x7F;
    // U+0080 to U+009F: C2 80 to C2 9F.
    const bool c1 = length == 2 && byte == 0xC2 &&
                    static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if (length == 0 || c1 ||
        (c0_or_del && !(keep_line_breaks && byte == '\n'))) {
      for (size_t i = 0; i < (c1 ? 2 : 1); ++i)
        append_hex_escape(out, static_cast<unsigned char>(text[at + i]));
      at += c1 ? 2 : 1;
      continue;
    }
    if (escape_backslash && byte == '\\') out += '\\';
    out.append(text, at, length);
    at += length;
  }
  return out;
}

}  // namespace

std::string escaped_name(const std::string& name) {
  return escaped(name, false, true);
}

std::string printable_text(const std::string& text,
                           const std::vector<std::string>& names) {
  // One pass: at each place the longest name that starts there is escaped
  // as a name, anything else as a box's text. A name is never looked for in
  // what was escaped already, so none is escaped twice.
  std::vector<std::string> longest_first;
  for (const std::string& name : names)
    if (!name.empty()) longest_first.push_back(name);
  std::stable_sort(longest_first.begin(), longest_first.end(),
                   [](const std::string& a, const std::string& b) {
                     return a.size() > b.size();
                   });
  std::string out, plain;
  for (size_t at = 0; at < text.size();) {
    const std::string* found = nullptr;
    for (const std::string& name : longest_first)
      if (text.compare(at, name.size(), name) == 0) {
        found = &name;
        break;
      }
    if (!found) {
      plain += text[at++];
      continue;
    }
    out += escaped(plain, true, false);
    plain.clear();
    out += escaped_name(*found);
    at += found->size();
  }
  return out + escaped(plain, true, false);
}
