#!/usr/bin/env bash
# Installs the native build into a scratch root and makes its Debian package,
# and checks that both hold dovrel in bin/ and its manual page in
# share/man/man1/, that the page names every option --help lists, and that
# the versions agree.
#   tests/native_package_test.sh BUILD_DIR INSTALL_PREFIX VERSION
set -uo pipefail
build=$1 prefix=$2 version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in cmake cpack dpkg-deb; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is missing (scripts/install_deps.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What `cmake --install` puts down.
DESTDIR="$work/root" cmake --install "$build" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
root="$work/root$prefix"
program="$root/bin/dovrel" page="$root/share/man/man1/dovrel.1"
[ -x "$program" ] || fail "no program at $program"
[ -f "$page" ] || fail "no manual page at $page"
if [ -x "$program" ]; then
  [ "$("$program" --version)" = "dovrel $version" ] ||
    fail "--version printed '$("$program" --version)', not 'dovrel $version'"
fi
if [ -x "$program" ] && [ -f "$page" ]; then
  grep -q "Dovrel $version" "$page" || fail "the manual page does not name version $version"
  ! grep -q '@' "$page" || fail "the manual page has an unfilled placeholder"
  # The page writes a dash as \-; each option of --help must be there.
  text=$(sed 's/\\-/-/g' "$page")
  for option in $("$program" --help | grep -oE -- '(^| )--?[a-z][a-z-]*' | sort -u); do
    grep -qe "$option" <<<"$text" || fail "the manual page does not name $option"
  done
  for status in 0 1 2; do
    grep -qx "\.B $status" "$page" || fail "the manual page does not give exit status $status"
  done
  grep -q '\[y/n/c\]' "$page" || fail "the manual page does not describe the header guard"
fi

# What cpack makes: one .deb that installs the same two files under /usr.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single .deb: $(ls "$work/package" 2>/dev/null | tr '\n' ' ')"
else
  deb=${debs[0]}
  contents=$(dpkg-deb -c "$deb" | awk '{print $1, $NF}')
  grep -qx -- '-rwxr-xr-x ./usr/bin/dovrel' <<<"$contents" ||
    fail "the package has no executable ./usr/bin/dovrel: $contents"
  grep -qx -- '-rw-r--r-- ./usr/share/man/man1/dovrel.1' <<<"$contents" ||
    fail "the package has no ./usr/share/man/man1/dovrel.1: $contents"
  [ "$(dpkg-deb -f "$deb" Package)" = dovrel ] || fail "the package is not named dovrel"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "the package's version is '$(dpkg-deb -f "$deb" Version)', not $version"
  dpkg-deb -f "$deb" Depends | grep -q libc6 ||
    fail "the package does not depend on the C library"
  dpkg-deb -x "$deb" "$work/unpacked"
  [ "$("$work/unpacked/usr/bin/dovrel" --version)" = "dovrel $version" ] ||
    fail "the packaged program does not print its version"
fi

[ "$failures" -eq 0 ] && echo "install and package: dovrel and dovrel.1, version $version"
[ "$failures" -eq 0 ]
