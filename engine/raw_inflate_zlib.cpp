// The raw inflate through zlib (a negative window size: no wrapper).
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "engine/raw_inflate.h"

namespace {

// zlib counts in unsigned int; larger buffers are given in pieces.
uInt piece(size_t left) {
  return static_cast<uInt>(std::min<size_t>(left, UINT_MAX));
}

}  // namespace

raw_inflate_result inflate_raw(const unsigned char* in, size_t in_size,
                               unsigned char* out, size_t out_size,
                               size_t& produced) {
  produced = 0;
  z_stream stream{};
  const int opened = inflateInit2(&stream, -MAX_WBITS);
  if (opened == Z_MEM_ERROR) return raw_inflate_result::no_memory;
  if (opened != Z_OK) return raw_inflate_result::damaged;

  size_t in_left = in_size, out_left = out_size;
  // One byte past out: written only when the stream is longer than out.
  unsigned char probe = 0;
  bool probing = false;
  stream.next_in = const_cast<Bytef*>(in);
  raw_inflate_result result = raw_inflate_result::damaged;
  for (;;) {
    if (stream.avail_in == 0 && in_left > 0) {
      stream.avail_in = piece(in_left);
      in_left -= stream.avail_in;
    }
    if (stream.avail_out == 0) {
      if (out_left > 0) {
        stream.next_out = out + (out_size - out_left);
        stream.avail_out = piece(out_left);
        out_left -= stream.avail_out;
      } else if (!probing) {
        produced = out_size;
        probing = true;
        stream.next_out = &probe;
        stream.avail_out = 1;
      } else {
        result = raw_inflate_result::too_long;
        break;
      }
    }
    const uInt out_before = stream.avail_out, in_before = stream.avail_in;
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      if (probing && stream.avail_out == 0) {
        result = raw_inflate_result::too_long;
      } else {
        if (!probing) produced = out_size - out_left - stream.avail_out;
        result = raw_inflate_result::ok;
      }
      break;
    }
    if (status == Z_MEM_ERROR) {
      result = raw_inflate_result::no_memory;
      break;
    }
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT ||
        status == Z_STREAM_ERROR)
      break;
    // No progress with all input given: the stream is cut short.
    const bool stuck =
        stream.avail_out == out_before && stream.avail_in == in_before;
    if (stuck && stream.avail_in == 0 && in_left == 0) break;
  }
  inflateEnd(&stream);
  return result;
}
