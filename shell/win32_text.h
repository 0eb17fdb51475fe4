// Text at the Windows edge: the program keeps paths and box texts in UTF-8,
// and the system's wide ("W") calls take and give UTF-16.
//
// The engine turns paths into UTF-16 by a conversion of its own, which
// refuses invalid UTF-8 where these replace it: a mangled path must open no
// file at all, while a text that is only shown may carry a U+FFFD.
#pragma once

#include <string>

// Invalid sequences become U+FFFD rather than ending the text.
std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);
