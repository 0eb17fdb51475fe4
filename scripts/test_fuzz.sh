#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the IPS study and apply, the BPS
# and UPS decoders, the zip reader, the patch makers) and runs each for its share of a bounded
# time over a copy of its seed corpus (the repository is never written; the
# BPS, UPS and zip targets start from nothing, their encoders making whole
# patches and archives from any input). Fails on any finding and prints the
# executions and coverage reached by each.
#   DOVREL_FUZZ_SECONDS   how long to fuzz in all, split evenly (default 200)
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(ips_patch_fuzzer bps_patch_fuzzer ups_patch_fuzzer zip_archive_fuzzer
         patch_maker_fuzzer)
seconds="${DOVREL_FUZZ_SECONDS:-250}"
share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
cmake --preset fuzz
cmake --build --preset fuzz --target "${targets[@]}" -j "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for target in "${targets[@]}"; do
  mkdir "$work/$target"
  case "$target" in
    ips_*) cp -r fuzz/corpus "$work/$target/corpus" ;;
    *) mkdir "$work/$target/corpus" ;;
  esac
  # Findings land in the work folder too; on failure the log names them and
  # the crashing input is printed in full by libFuzzer.
  status=0
  build-fuzz/fuzz/"$target" \
    -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target/" \
    "$work/$target/corpus" >"$work/$target/log" 2>&1 || status=$?

  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/$target/log"
    for finding in "$work/$target"/crash-* "$work/$target"/leak-* \
                   "$work/$target"/timeout-* "$work/$target"/oom-*; do
      [ -f "$finding" ] || continue
      echo "finding $(basename "$finding"), base64: $(base64 -w0 "$finding")"
    done
    echo "fuzz: $target FAILED (libFuzzer exit $status)"
    exit 1
  fi

  # The last status line has the coverage; the final stats the executions.
  echo "== $target, ${share} s"
  grep -E '^#[0-9]+' "$work/$target/log" | tail -n 1
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/$target/log"
done
echo "fuzz: passed"
