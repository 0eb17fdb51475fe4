#!/usr/bin/env bash
# Builds dovrel and the physical limits of its runs and times them as whole
# processes, in turns, on the same files: in /dev/shm (memory) and in a
# folder on the disk the checkout is on. Prints the tables of medians and
# ratios, then what a zip bomb costs the zip reader, then the patch makers'
# times, sizes and memory, and fails when a target is missed.
#   scripts/bench.sh [ROUNDS]    (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench -j 6
echo "== $(git rev-parse --short HEAD 2>/dev/null || echo 'no commit'), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "== $(uname -srm); $(nproc) CPUs; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
on_disk=build-bench/on-disk
mkdir -p "$on_disk"
status=0
for folder in /dev/shm "$on_disk"; do
  echo
  echo "== $folder: $(df -T "$folder" | awk 'NR == 2 { print $2 " on " $1 }')"
  build-bench/bench/dovrel_bench "${1:-15}" "$folder" || status=1
done
echo
build-bench/bench/dovrel_zip_memory || status=1
echo
build-bench/bench/dovrel_maker_bench || status=1
exit "$status"
