#!/usr/bin/env bash
# Runs a command under Wine in a virtual X display, with a fresh Wine prefix:
#
#   scripts/wine_display.sh [--screen WxHxD] [--seconds N] WORK COMMAND...
#
# WORK is an existing folder of the caller's; the prefix and a HOME are made
# in it, and COMMAND runs there (it calls wine itself for each Windows
# program). No window manager runs, so Wine draws the window frames
# itself. The Wine programs COMMAND runs in turn share one Wine server,
# started before COMMAND. Run as root, Wine runs as the user nobody, who is
# given WORK: root may write to read-only files, which would defeat the tests
# that need one.
# The whole run is bounded by --seconds (default 900). Exits with COMMAND's
# exit code, or non-zero when the display or Wine can't be set up.
set -uo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

# The part inside the display, as the user Wine runs as.
if [ "${1:-}" = "--inside-display" ]; then
  shift
  cd "$1" || exit 1
  shift
  # One server for every Wine program COMMAND runs, one after another: it
  # stays up to 30 s with none running (3 s by default), so it is always the
  # server started here, and it gets this shell's limits, not a program's.
  mkdir -p "$WINEPREFIX" && timeout 30 wineserver -p30 ||
    { echo "could not start the Wine server" >&2; exit 1; }
  timeout 120 wineboot -i >/dev/null 2>&1 || echo "wineboot did not finish" >&2
  timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    >/dev/null 2>&1 || { echo "could not set up the Wine prefix" >&2; exit 1; }
  # The caption buttons are drawn in Marlett, which a fresh prefix lacks.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" ||
    { echo "Wine's Marlett font is missing" >&2; exit 1; }
  "$@"
  rc=$?
  timeout 30 wineserver -k 2>/dev/null
  exit $rc
fi

screen=1024x768x24 seconds=900
while [ $# -gt 0 ]; do
  case $1 in
    --screen) screen=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { echo "usage: $0 [--screen WxHxD] [--seconds N] WORK COMMAND..." >&2; exit 2; }
work=$(cd "$1" && pwd) || exit 2
shift
for tool in wine wineboot wineserver xvfb-run; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is missing (scripts/install_deps.sh --all)" >&2; exit 1; }
done

mkdir -p "$work/home"
cp "$self" "$work/wine_display.sh"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$work"
  # Where the X server puts its socket; made here, since nobody can't make
  # it with the right owner on a fresh machine.
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# Wine takes its system locale from the Unix one: C gives English (United
# States) and the ANSI code page 1252 that the tests count on.
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
timeout -k 10 "$seconds" "${as_user[@]}" \
  xvfb-run -a -s "-screen 0 $screen" \
  bash "$work/wine_display.sh" --inside-display "$work" "$@" 2>&1 |
  grep -v '^ALSA lib'
exit "${PIPESTATUS[0]}"
