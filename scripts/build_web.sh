#!/usr/bin/env bash
# Builds the web page into build-web/web: the engine and the command compiled
# to WebAssembly with Emscripten (dovrel.js, dovrel.wasm) beside the page's
# HTML, CSS, scripts, icon and closing sound. Serve that folder as it is
# (scripts/serve_web.sh). Needs Debian's emscripten (scripts/install_deps.sh
# --all).
set -euo pipefail
cd "$(dirname "$0")/.."
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DDOVREL_TESTS=OFF >/dev/null
cmake --build build-web -j "$(nproc)"
echo "The page is in build-web/web: bash scripts/serve_web.sh serves it."
