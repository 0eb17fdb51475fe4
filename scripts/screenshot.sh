#!/usr/bin/env bash
# Takes docs/screenshot.png: Dovrel's main window as Wine shows it, in a
# virtual X display (scripts/wine_display.sh), with a ROM, a patch and a
# readme named on its command line, as an unzipped hack's folder dropped on
# it gives them, so the status lines show all three. Needs Wine, Xvfb,
# ImageMagick and x11-utils (scripts/install_deps.sh --all) and a built
# build-win/Dovrel.exe.
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

# Inside the display, in the work folder: start Dovrel, wait for its window
# and cut it out of the screen.
if [ "${1:-}" = "--inside-display" ]; then
  head -c 3146240 /dev/zero >"EarthBound (USA).smc"
  printf 'PATCHEOF' >"Halloween Hack (v1.1).ips"
  : >README.txt
  wine Dovrel.exe README.txt "EarthBound (USA).smc" \
    "Halloween Hack (v1.1).ips" >/dev/null 2>&1 &
  geometry=""
  for _ in $(seq 100); do
    sleep 0.2
    line=$(xwininfo -root -tree 2>/dev/null | grep '"Dovrel"' | head -1) || true
    if [ -n "$line" ]; then
      geometry=$(echo "$line" | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -1)
      break
    fi
  done
  [ -n "$geometry" ] || { echo "no Dovrel window appeared" >&2; exit 1; }
  sleep 1  # let it finish painting
  import -window root -crop "$geometry" +repage screenshot.png
  exit 0
fi

cd "$(dirname "$self")/.."
for tool in import xwininfo; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is missing (scripts/install_deps.sh --all)" >&2; exit 1; }
done
[ -f build-win/Dovrel.exe ] || { echo "build build-win/Dovrel.exe first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build-win/Dovrel.exe "$self" "$work/"
bash scripts/wine_display.sh --screen 640x480x24 --seconds 300 "$work" \
  bash "$(basename "$self")" --inside-display
cp "$work/screenshot.png" docs/screenshot.png
echo "wrote docs/screenshot.png"
