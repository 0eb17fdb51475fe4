// Inflating a raw deflate stream (no zlib or gzip wrapper), as zip entries
// hold them. The one call the zip reader needs from an inflater: zlib's
// natively and in the Windows program; the web page can give its own
// (the browser's deflate-raw decompression), so the reader needs no zlib
// there.
#pragma once

#include <cstddef>

enum class raw_inflate_result {
  ok,         // the stream ended; produced bytes were written
  too_long,   // the stream holds more than out_size bytes: out is full and
              // nothing more was inflated
  damaged,    // not a whole deflate stream (bad codes, or cut short)
  no_memory,  // no memory for the inflater's own state
};

// Inflates the stream at in (in_size bytes; bytes after its end are left
// alone) into out, which has room for out_size bytes. Never writes past
// out_size and never allocates for the output: memory is the caller's.
raw_inflate_result inflate_raw(const unsigned char* in, size_t in_size,
                               unsigned char* out, size_t out_size,
                               size_t& produced);
