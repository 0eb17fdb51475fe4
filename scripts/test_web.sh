#!/usr/bin/env bash
# The web stage: builds the page with Emscripten, the native dovrel and the
# tests' fixture maker, installs the browser driver from package-lock.json
# (it drives the system's Chromium, never a browser of its own), then runs
#  - the command in the WebAssembly module under Node, through the page's
#    seam, against the native dovrel on the same files, and
#  - the page in headless Chromium, worked by keyboard, pickers and drops,
#    its downloads compared with the native results, its layout at phone
#    width and 200% zoom and its accessibility checked.
# The page's screenshot goes to build-web/web_screenshot.png, or to
# DOVREL_WEB_SCREENSHOT (docs/web_screenshot.png for the README).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build_web.sh
cmake --preset tests >/dev/null
cmake --build --preset tests -j "$(nproc)" --target dovrel web_fixtures plan_boxes
npm ci --no-audit --no-fund

# Node's own fetch breaks this Emscripten's loader under Node; the browser
# driver needs it, so the two run apart. A test that hangs fails.
node --no-experimental-fetch --test --test-timeout=120000 tests/web/module_runs.test.mjs
DOVREL_WEB_SCREENSHOT="${DOVREL_WEB_SCREENSHOT:-build-web/web_screenshot.png}" \
  node --test --test-timeout=120000 tests/web/page.test.mjs
