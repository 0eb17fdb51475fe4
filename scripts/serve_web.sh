#!/usr/bin/env bash
# Serves the web page from build-web/web on this computer only, at
# http://127.0.0.1:8000/ (PORT=8080 for another port), building it first when
# it is not built. Any static web server does as well: the page needs no
# server of its own, and nothing leaves the browser.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build-web/web/dovrel.wasm ] || bash scripts/build_web.sh
port="${PORT:-8000}"
echo "Open http://127.0.0.1:$port/ in a browser (Ctrl+C stops the server)."
exec python3 -m http.server --directory build-web/web --bind 127.0.0.1 "$port"
