#!/usr/bin/env bash
# Builds Dovrel.exe and its test driver with MinGW-w64, then runs the driver
# under Wine in a virtual X display: it works the real window, pickers and
# message boxes the way a person would and checks the files on disk.
#
# Each run uses a fresh Wine prefix in a temporary folder
# (scripts/wine_display.sh). Every step has a time limit, so a hung Wine ends
# the stage rather than the CI job. Pictures
# of the screen at each failure are left in build-win/wine-failures/.
# Exits non-zero on any failure; the last line says how many cases passed.
set -uo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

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
    grep -vxE 'KERNEL32.DLL|USER32.DLL|GDI32.DLL|COMDLG32.DLL|SHELL32.DLL|WINMM.DLL|MSVCRT.DLL'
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
cp "$build/Dovrel.exe" "$build/dovrel_wine_driver.exe" "$build/dovrel_hooks.dll" \
  "$work/"
mkdir -p "$work/failures"

# The driver's own time limit is the inner one, so it can report first.
bash scripts/wine_display.sh --seconds 840 "$work" \
  timeout 780 wine dovrel_wine_driver.exe Dovrel.exe failures |
  tee "$work/log"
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
