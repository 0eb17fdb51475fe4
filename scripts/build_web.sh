#!/usr/bin/env bash
# Builds the web page into build-web/web: the engine and the command compiled
# to WebAssembly with Emscripten (dovrel.js, dovrel.wasm) beside the page's
# HTML, CSS, scripts, icon and closing sound. Serve that folder as it is
# (scripts/serve_web.sh). Needs Debian's emscripten (scripts/install_deps.sh
# --all).
set -euo pipefail
cd "$(dirname "$0")/.."
# emcmake names Emscripten's toolchain for the preset.
emcmake cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)"
echo "The page is in build-web/web: bash scripts/serve_web.sh serves it."
