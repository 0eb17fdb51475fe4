#!/usr/bin/env bash
# Builds Dovrel.exe and its test driver with MinGW-w64, then runs the driver
# under Wine in a virtual X display: it works the real window, pickers and
# message boxes the way a person would and checks the files on disk.
#
# Each run uses a fresh Wine prefix in a temporary folder. Every step has a
# time limit, so a hung Wine ends the stage rather than the CI job. Pictures
# of the screen at each failure are left in build-win/wine-failures/.
# Exits non-zero on any failure; the last line says how many cases passed.
set -uo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

# The part that runs inside the virtual display, in the temporary folder.
if [ "${1:-}" = "--inside-display" ]; then
  cd "$2" || exit 1
  timeout 120 wineboot -i >/dev/null 2>&1 || echo "wineboot did not finish"
  # No window manager runs, so Wine draws the window frames itself.
  timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    >/dev/null 2>&1
  # The caption buttons are drawn in Marlett, which a fresh prefix lacks.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" \
    2>/dev/null || true
  timeout 600 wine dovrel_wine_driver.exe Dovrel.exe failures
  rc=$?
  timeout 30 wineserver -k 2>/dev/null
  exit $rc
fi

cd "$(dirname "$self")/.."
build=build-win
summary() { echo "wine: $1"; }

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null ||
  { summary "0 passed, 1 failed (configure)"; exit 1; }
cmake --build "$build" -j "$(nproc)" ||
  { summary "0 passed, 1 failed (build)"; exit 1; }

# What Wine can't tell: the program file itself and the zip for users.
build_passed=0 build_failed=0
build_check() {  # description, then the command that must succeed
  local what=$1; shift
  if "$@" >/dev/null 2>&1; then
    echo "PASS $what"; build_passed=$((build_passed + 1))
  else
    echo "FAIL $what"; build_failed=$((build_failed + 1))
  fi
}
only_system_dlls() {
  local dlls
  dlls=$(i686-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ {print toupper($3)}')
  [ -n "$dlls" ] && ! echo "$dlls" |
    grep -vxE 'KERNEL32.DLL|USER32.DLL|GDI32.DLL|COMDLG32.DLL|WINMM.DLL|MSVCRT.DLL'
}
zip_holds_program_and_how_to() {
  (cd "$build" && rm -f Dovrel-*.zip && cpack >/dev/null) &&
    [ "$(cmake -E tar tf "$build"/Dovrel-*-win32.zip | sort | tr '\n' ' ')" = \
      "Dovrel.exe HOW_TO_USE.txt " ]
}
build_check "Dovrel.exe is a 32-bit GUI program" \
  sh -c "i686-w64-mingw32-objdump -p '$build/Dovrel.exe' |
    grep -q 'file format pei-i386' &&
    i686-w64-mingw32-objdump -p '$build/Dovrel.exe' | grep -q 'Subsystem.*Windows GUI'"
build_check "Dovrel.exe imports only system DLLs" only_system_dlls "$build/Dovrel.exe"
build_check "cpack zip holds Dovrel.exe and HOW_TO_USE.txt" zip_holds_program_and_how_to

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/Dovrel.exe" "$build/dovrel_wine_driver.exe" "$self" "$work/"
mkdir -p "$work/failures" "$work/home"

# Root may write to a read-only file, which would defeat the read-only ROM
# case: as root, run Wine as the unprivileged user nobody.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$work"
  # Where the X server puts its socket; made here, since nobody can't make
  # it with the right owner on a fresh machine.
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml="
timeout -k 10 900 "${as_user[@]}" xvfb-run -a -s "-screen 0 1024x768x24" \
  bash "$work/$(basename "$self")" --inside-display "$work" 2>&1 |
  grep -v '^ALSA lib' | tee "$work/log"
rc=${PIPESTATUS[0]}

rm -rf "$build/wine-failures"
if compgen -G "$work/failures/*.bmp" >/dev/null; then
  mkdir -p "$build/wine-failures"
  for shot in "$work"/failures/*.bmp; do
    name=$(basename "$shot" .bmp)
    convert "$shot" "$build/wine-failures/$name.png" 2>/dev/null ||
      cp "$shot" "$build/wine-failures/"
  done
  echo "screenshots of the failures: $build/wine-failures/"
fi

result=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$work/log" | tail -1)
if [ -z "$result" ]; then
  summary "$build_passed passed, $((build_failed + 1)) failed (the driver did not finish, exit code $rc)"
  exit 1
fi
read -r driver_passed _ driver_failed _ <<<"$result"
summary "$((build_passed + driver_passed)) passed, $((build_failed + driver_failed)) failed"
[ "$rc" -eq 0 ] && [ "$build_failed" -eq 0 ]
