// The page's raw inflate: the browser's own DecompressionStream
// ('deflate-raw'), so that the module carries no inflater of its own. The
// run waits for it through Asyncify, as it waits for a box.
#include <emscripten.h>

#include "engine/raw_inflate.h"

namespace {

enum inflate_status : int { INFLATED = 0, TOO_LONG = 1, NOT_INFLATED = 2 };

}  // namespace

// Writes at most out_size bytes at out and how many into *produced; stops
// reading the stream the moment it holds more. The heap is looked up after
// each wait, since it may have grown meanwhile.
// clang-format off
EM_ASYNC_JS(int, inflate_in_browser, (const unsigned char* from,
                                      size_t from_size, unsigned char* out,
                                      size_t out_size, size_t* produced), {
  const packed = HEAPU8.slice(from, from + from_size);
  let written = 0;
  try {
    const reader = new Blob([packed]).stream()
        .pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const room = out_size - written;
      HEAPU8.set(value.subarray(0, Math.min(room, value.length)),
                 out + written);
      if (value.length > room) {
        written = out_size;
        HEAPU32[produced >> 2] = written;
        reader.cancel().catch(() => {});
        return 1;
      }
      written += value.length;
    }
  } catch (error) {
    HEAPU32[produced >> 2] = written;
    return 2;
  }
  HEAPU32[produced >> 2] = written;
  return 0;
});
// clang-format on

raw_inflate_result inflate_raw(const unsigned char* in, size_t in_size,
                               unsigned char* out, size_t out_size,
                               size_t& produced) {
  produced = 0;
  switch (inflate_in_browser(in, in_size, out, out_size, &produced)) {
    case INFLATED: return raw_inflate_result::ok;
    case TOO_LONG: return raw_inflate_result::too_long;
    default: return raw_inflate_result::damaged;
  }
}
