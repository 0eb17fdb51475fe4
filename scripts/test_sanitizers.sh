#!/usr/bin/env bash
# Builds the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/ and runs them, the fuzz corpus replays among them; any
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang's sanitizers where clang is installed (scripts/install_deps.sh --all),
# else GCC's (in build-asan-gcc/); the log says which.
preset=sanitizers
command -v clang++ >/dev/null || preset=sanitizers-gcc
echo "sanitizers: the $preset preset"

cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
