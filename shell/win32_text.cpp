/*
 * Converts whole strings between UTF-8 and UTF-16 with two system calls, the first to measure the
 * result and the second to fill a string of that length.
 */
#include "shell/win32_text.h"

#include <windows.h>

std::wstring utf8_to_wide(const std::string& text) {
  // The system call treats a zero size as an error, so empty text returns first.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
  return wide;
}

std::string wide_to_utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0,
                                   nullptr, nullptr);
  std::string utf8(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &utf8[0], length, nullptr,
                      nullptr);
  return utf8;
}
