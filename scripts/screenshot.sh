#!/usr/bin/env bash
# Takes docs/screenshot.png: Dovrel's main window as Wine shows it, in a
# virtual X display. Needs Wine, Xvfb, ImageMagick and x11-utils
# (scripts/install_deps.sh --all) and a built build-win/Dovrel.exe.
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$self")/.."
output=docs/screenshot.png

if [ "${1:-}" = "--inside-display" ]; then
  timeout 120 wineboot -i >/dev/null 2>&1 || true
  # No window manager runs, so Wine draws the window frame itself.
  timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    >/dev/null 2>&1
  # The caption buttons are drawn in Marlett, which a fresh prefix lacks.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" \
    2>/dev/null || true
  wine build-win/Dovrel.exe >/dev/null 2>&1 &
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
  import -window root -crop "$geometry" +repage "$output"
  timeout 30 wineserver -k
  exit 0
fi

[ -f build-win/Dovrel.exe ] || { echo "build build-win/Dovrel.exe first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout -k 10 300 xvfb-run -a -s "-screen 0 640x480x24" bash "$self" --inside-display
echo "wrote $output"
