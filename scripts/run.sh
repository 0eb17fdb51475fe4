#!/usr/bin/env bash
# Installs what the build needs, builds the terminal front end and runs it.
#   scripts/run.sh [OPTIONS] ROM PATCH   patch your own ROM (see --help)
#   scripts/run.sh                       a sample run
# The sample is a made-up 3 MiB image (not the game) in sample/, with a patch
# that reaches past 4 MiB of ROM data, so the run shows the 6 MiB expansion
# (scripts/make_sample.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null; then
  source scripts/lib.sh
  export DEBIAN_FRONTEND=noninteractive
  sudo_if_needed apt-get update -q
  sudo_if_needed apt-get install -y -q --no-install-recommends build-essential cmake
fi
# Only the program: the tests need more (scripts/install_deps.sh).
cmake --preset release >/dev/null
cmake --build --preset release --target dovrel -j "$(nproc)" >/dev/null

if [ $# -gt 0 ]; then
  exec build-release/dovrel "$@"
fi

bash scripts/make_sample.sh sample
echo "\$ build-release/dovrel --backup sample/sample.smc sample/sample.ips"
build-release/dovrel --backup sample/sample.smc sample/sample.ips
