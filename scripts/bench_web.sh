#!/usr/bin/env bash
# Measures the web page: its 6 MiB run beside the native dovrel's on the
# same files, its load time and its weight (tests/web/page_speed.mjs), then
# the renderer's memory over twelve runs of a 48 MiB patch in one tab
# (bench/web_memory.mjs). Builds what it needs as the web stage does, prints
# the figures and keeps them in build-web/web_speed.json and
# build-web/web_memory.json. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build_web.sh
cmake --preset tests >/dev/null
cmake --build --preset tests -j "$(nproc)" --target dovrel web_fixtures web_memory_files
npm ci --no-audit --no-fund
echo "at $(git rev-parse --short HEAD), $(date -u '+%Y-%m-%d %H:%M UTC')"
node tests/web/page_speed.mjs
memory_files="$(mktemp -d /dev/shm/dovrel-web-memory-XXXXXX)"
trap 'rm -rf "$memory_files"' EXIT
build/bench/web_memory_files "$memory_files" >/dev/null
node bench/web_memory.mjs "$memory_files"
