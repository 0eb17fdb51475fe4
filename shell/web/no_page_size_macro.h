// Emscripten's <limits.h> defines PAGE_SIZE (WebAssembly's 64 KiB memory
// page), a name the engine gives a constant of its own. The web build reads
// this first in every engine file: <limits.h> is then read only once, here,
// and the macro is gone before the engine's code.
#include <limits.h>
#undef PAGE_SIZE
