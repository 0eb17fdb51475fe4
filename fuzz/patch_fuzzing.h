// What the BPS and UPS fuzz targets share: a finding, and the input read a
// byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A check that fails aborts, which libFuzzer reports as a finding.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "dovrel fuzz check failed: %s\n", what);
  std::abort();
}

// The input a byte at a time; past its end, zeros.
struct input_reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  unsigned char next() { return at < size ? data[at++] : 0; }
  size_t left() const { return size - at; }
};

// Bytes that do not repeat, for sources and inputs the input does not give.
inline unsigned char filler_byte(size_t at) {
  return static_cast<unsigned char>((at * 2654435761u) >> 13);
}
