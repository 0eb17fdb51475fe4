#!/usr/bin/env bash
# Runs every test: the native unit tests, the sanitizer run, the fuzzer for a
# bounded time, the Windows program under Wine and the web page in Chromium.
# Exits non-zero on any failure. Set DOVREL_SKIP to a list of stages to leave
# out, e.g. DOVREL_SKIP="fuzz wine".
set -uo pipefail
cd "$(dirname "$0")/.."

stages=(native sanitizers fuzz wine web)
failed=()
for stage in "${stages[@]}"; do
  case " ${DOVREL_SKIP:-} " in *" $stage "*) echo "== $stage: skipped"; continue;; esac
  script="scripts/test_$stage.sh"
  echo "== $stage"
  if [ ! -f "$script" ]; then
    echo "$stage: $script is missing"
    failed+=("$stage")
  elif ! bash "$script"; then
    failed+=("$stage")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED stages: ${failed[*]}"
  exit 1
fi
echo "All test stages passed."
