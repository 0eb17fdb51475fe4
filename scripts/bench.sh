#!/usr/bin/env bash
# Builds the benchmarks and runs them: each engine step, the whole command and
# the whole `dovrel` process beside its floor, then the peak memory check, and
# a closing table of medians and ratios. Files go to a scratch folder under
# TMPDIR (or /tmp). Extra arguments go to Google Benchmark, e.g.
#   scripts/bench.sh --benchmark_filter=dry_pass
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDOVREL_BENCH=ON \
  -DDOVREL_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target dovrel_bench
echo "== $(uname -srm); $(nproc) CPUs; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
build-bench/bench/dovrel_bench "$@"
