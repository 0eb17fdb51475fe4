#!/usr/bin/env bash
# Installs what the build needs, builds the terminal front end and runs it.
#   scripts/run.sh [OPTIONS] ROM PATCH   patch your own ROM (see --help)
#   scripts/run.sh                       a sample run
# The sample is a made-up 3 MiB image (not the game) in sample/, with a patch
# that reaches past 4 MiB of ROM data, so the run shows the 6 MiB expansion.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null; then
  source scripts/lib.sh
  export DEBIAN_FRONTEND=noninteractive
  sudo_if_needed apt-get update -q
  sudo_if_needed apt-get install -y -q --no-install-recommends build-essential cmake
fi
# Only the program: the tests need more (scripts/install_deps.sh).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDOVREL_TESTS=OFF >/dev/null
cmake --build build --target dovrel -j "$(nproc)" >/dev/null

if [ $# -gt 0 ]; then
  exec build/dovrel "$@"
fi

mkdir -p sample
# 0x300200 bytes: a 512-byte copier header and 3 MiB of ROM data.
head -c 3146240 /dev/zero | tr '\0' '\377' > sample/sample.smc
# "PATCH", a record of 5 bytes at 0x8210, a run of 16 bytes 0xEA at 0x400300,
# then the end marker.
printf 'PATCH\x00\x82\x10\x00\x05Hello\x40\x03\x00\x00\x00\x00\x10\xEAEOF' > sample/sample.ips
echo "\$ build/dovrel --backup sample/sample.smc sample/sample.ips"
build/dovrel --backup sample/sample.smc sample/sample.ips
