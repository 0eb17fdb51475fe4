#!/usr/bin/env bash
# Builds the IPS walk's libFuzzer target with clang and runs it for a bounded
# time over a copy of the seed corpus (the repository is never written).
# Fails on any finding and prints the executions and coverage reached.
#   DOVREL_FUZZ_SECONDS   how long to fuzz (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${DOVREL_FUZZ_SECONDS:-120}"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DDOVREL_FUZZ=ON -DDOVREL_TESTS=OFF
cmake --build build-fuzz --target ips_patch_fuzzer -j "$(nproc)"

work="$(mktemp -d)"
# The ROM and patch of each input go to memory when /dev/shm is there: most
# of an execution is spent creating and truncating those two files.
scratch="$(mktemp -d -p /dev/shm dovrel-fuzz.XXXXXX 2>/dev/null || mktemp -d)"
trap 'rm -rf "$work" "$scratch"' EXIT
cp -r fuzz/corpus "$work/corpus"

# Findings land in the work folder too; on failure the log names them and the
# crashing input is printed in full by libFuzzer.
status=0
TMPDIR="$scratch" build-fuzz/fuzz/ips_patch_fuzzer \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" \
  "$work/corpus" >"$work/log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log"
  for finding in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -f "$finding" ] || continue
    echo "finding $(basename "$finding"), base64: $(base64 -w0 "$finding")"
  done
  echo "fuzz: FAILED (libFuzzer exit $status)"
  exit 1
fi

# The last status line has the coverage; the final stats the executions.
grep -E '^#[0-9]+' "$work/log" | tail -n 1
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/log"
echo "fuzz: passed"
