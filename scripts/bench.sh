#!/usr/bin/env bash
# Builds dovrel and the two reference programs (the physical limit and the
# whole-file rewrite) and times them as whole processes, in turns, on the
# same files in /dev/shm; prints the table of medians and ratios, the cost of
# each added record and the peak memory, and fails when a target is missed.
#   scripts/bench.sh [ROUNDS]    (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
# The patch reader's block as the project ships it, not as an older
# configure left it in the cache.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDOVREL_BENCH=ON \
  -DDOVREL_TESTS=OFF -UDOVREL_PATCH_BLOCK_SIZE >/dev/null
cmake --build build-bench -j "$(nproc)" --target dovrel_bench
echo "== $(git rev-parse --short HEAD 2>/dev/null || echo 'no commit'), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "== $(uname -srm); $(nproc) CPUs; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
build-bench/bench/dovrel_bench "$@"
