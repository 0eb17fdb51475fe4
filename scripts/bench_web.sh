#!/usr/bin/env bash
# Times the web page beside the native dovrel on the same 6 MiB run, the
# page's load time, and weighs the page (tests/web/page_speed.mjs): builds
# what it needs as the web stage does, prints the figures and keeps them in
# build-web/web_speed.json. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build_web.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDOVREL_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target dovrel web_fixtures
npm ci --no-audit --no-fund
echo "at $(git rev-parse --short HEAD), $(date -u '+%Y-%m-%d %H:%M UTC')"
node tests/web/page_speed.mjs
