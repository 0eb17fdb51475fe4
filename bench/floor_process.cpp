// The whole-process floor for `dovrel --backup`: a program that moves the
// bytes the patch run moves, and nothing else.
//   dovrel_floor_process ROM PATCH DATA_BYTES FIRST END SEED ROM_LENGTH GROWN
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench_files.h"
#include "floors.h"

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fputs(
        "usage: dovrel_floor_process ROM PATCH DATA_BYTES FIRST END "
        "SEED ROM_LENGTH GROWN\n",
        stderr);
    return 2;
  }
  auto number = [&](int i) { return std::strtoull(argv[i], nullptr, 0); };
  try {
    patch_shape shape{number(3), static_cast<uint32_t>(number(4)),
                      static_cast<uint32_t>(number(5)),
                      static_cast<uint32_t>(number(6))};
    floor_whole_command(argv[1], argv[2], plan_patch(shape), number(7),
                        number(8));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dovrel_floor_process: %s\n", e.what());
    return 1;
  }
  return 0;
}
