#!/usr/bin/env bash
# Builds Dovrel.exe and its test driver with MinGW-w64, then runs the driver
# under Wine in a virtual X display: it works the real window, pickers and
# message boxes the way a person would and checks the files on disk.
#
# Each run uses a fresh Wine prefix in a temporary folder
# (scripts/wine_display.sh). Every step has a time limit, so a hung Wine ends
# the stage rather than the CI job. Pictures
# of the screen at each failure are left in build-win/wine-failures/.
# The driver is a GoogleTest program (tests/wine/, built by the wine-tests
# preset); its results, and the checks of the program file, are reported as
# ctest reports tests. Exits non-zero on any failure; the last line says how
# many cases passed.
set -uo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

# The driver's two runs, inside the display, in the work folder: every case
# but one, then that one alone under a file size limit (RLIMIT_FSIZE, 8 MiB)
# that its ROM, patch and backup fit under and only the write of the patched
# ROM's new file crosses. SIGXFSZ is ignored, so that write fails instead of
# killing the program. The Wine server, started before either run, keeps no
# limit. Each run's own output goes to its own log.
# The driver is a GoogleTest program; its cases under UnderFileSizeLimit run
# only when named.
if [ "${1:-}" = "--driver-runs" ]; then
  timeout 540 wine dovrel_wine_driver.exe Dovrel.exe failures | tee main.log
  main_rc=${PIPESTATUS[0]}
  (
    trap '' XFSZ
    ulimit -f 8192 &&
      exec timeout 120 wine dovrel_wine_driver.exe Dovrel.exe failures-limit \
        --gtest_filter='UnderFileSizeLimit.*'
  ) | tee limited.log
  limited_rc=${PIPESTATUS[0]}
  [ "$main_rc" -eq 0 ] && [ "$limited_rc" -eq 0 ]
  exit
fi

cd "$(dirname "$self")/.."
build=build-win
summary() { echo "wine: $1"; }

cmake --preset wine-tests >/dev/null ||
  { summary "0 passed, 1 failed (configure)"; exit 1; }
cmake --build --preset wine-tests -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))" ||
  { summary "0 passed, 1 failed (build)"; exit 1; }

# Every case's result, in order, as "name passed|failed seconds", for the
# report at the end.
results=()

# What Wine can't tell: the program file itself and the zip for users.
build_passed=0 build_failed=0
build_check() {  # description, then the command that must succeed
  local what=$1; shift
  if "$@" >/dev/null 2>&1; then
    echo "PASS $what"; build_passed=$((build_passed + 1))
    results+=("Build.$what|Passed|0")
  else
    echo "FAIL $what"; build_failed=$((build_failed + 1))
    results+=("Build.$what|Failed|0")
  fi
}
only_system_dlls() {
  local dlls
  dlls=$(i686-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ {print toupper($3)}')
  [ -n "$dlls" ] && ! echo "$dlls" |
    grep -vxE 'KERNEL32.DLL|USER32.DLL|GDI32.DLL|COMCTL32.DLL|COMDLG32.DLL|SHELL32.DLL|WINMM.DLL|MSVCRT.DLL'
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
  "$self" "$work/"
mkdir -p "$work/failures" "$work/failures-limit"

# The driver's own time limits are the inner ones, so it can report first.
bash scripts/wine_display.sh --seconds 840 "$work" \
  bash "$(basename "$self")" --driver-runs
rc=$?

rm -rf "$build/wine-failures"
if compgen -G "$work/failures*/*.bmp" >/dev/null; then
  mkdir -p "$build/wine-failures"
  for shot in "$work"/failures*/*.bmp; do
    name=$(basename "$shot" .bmp)
    case $shot in */failures-limit/*) name="limit-$name" ;; esac
    convert "$shot" "$build/wine-failures/$name.png" 2>/dev/null ||
      cp "$shot" "$build/wine-failures/$name.bmp"
  done
  echo "screenshots of the failures: $build/wine-failures/"
fi

# Both runs' results, reported as ctest reports its tests; a run that never
# finished counts as one failure.
unfinished=""
for run in main limited; do
  log="$work/$run.log"
  if ! grep -qE '^\[==========\] [0-9]+ tests? from .* ran' "$log" 2>/dev/null; then
    unfinished+=" $run"
    results+=("$run run of the driver|Failed|0")
    continue
  fi
  while read -r status name ms; do
    results+=("$name|$status|$ms")
  done < <(tr -d '\r' <"$log" | sed -nE 's/^\[ +(OK|FAILED) +\] ([^ ]+) \(([0-9]+) ms\)$/\1 \2 \3/p' |
    sed -E 's/^OK /Passed /; s/^FAILED /Failed /')
done
total=${#results[@]} passed=0 failed=0 number=0 failed_names=()
echo
for result in "${results[@]}"; do
  IFS='|' read -r name status ms <<<"$result"
  number=$((number + 1))
  if [ "$status" = Passed ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)) failed_names+=("$(printf '%3d - %s (Failed)' "$number" "$name")")
  fi
  dots=$(printf '%*s' $(( ${#name} < 64 ? 64 - ${#name} : 3 )) '' | tr ' ' '.')
  printf '%3d/%d Test #%d: %s %s %7s   %d.%02d sec\n' "$number" "$total" "$number" \
    "$name" "$dots" "$status" $((ms / 1000)) $((ms % 1000 / 10))
done
echo
if [ "$total" -gt 0 ]; then
  echo "$((passed * 100 / total))% tests passed, $failed tests failed out of $total"
fi
if [ "$failed" -gt 0 ]; then
  echo
  echo "The following tests FAILED:"
  printf '\t%s\n' "${failed_names[@]}"
fi
if [ -n "$unfinished" ]; then
  summary "$passed passed, $failed failed (the driver's run did not finish:$unfinished; exit code $rc)"
  exit 1
fi
summary "$passed passed, $failed failed"
[ "$rc" -eq 0 ] && [ "$failed" -eq 0 ]
