#!/usr/bin/env bash
# Installs the native build into a scratch root and makes its Debian package,
# and checks what a user gets: dovrel in bin/, its manual page compressed in
# share/man/man1/ naming every option --help lists, the copyright and
# changelog in share/doc/dovrel/, one version everywhere, a package that
# lintian finds nothing wrong with.
#   tests/native_package_test.sh SOURCE_DIR BUILD_DIR INSTALL_PREFIX VERSION
set -uo pipefail
source=$1 build=$2 prefix=$3 version=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in cmake cpack dpkg-deb gzip lintian; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is missing (scripts/install_deps.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A gzip file made with -n: no file name (flag bit 3) and no time (bytes 4-7).
check_reproducible_gzip() {
  gzip -t "$1" 2>/dev/null || { fail "$1 is not gzip-compressed"; return; }
  local head
  head=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [ $((0x${head:6:2} & 8)) -eq 0 ] || fail "$1 keeps the file name it was made from"
  [ "${head:8:8}" = 00000000 ] || fail "$1 keeps the time it was made"
}

# The files of one installed tree (a scratch install or the unpacked package).
check_tree() {
  local root=$1 what=$2
  local program="$root/bin/dovrel" page="$root/share/man/man1/dovrel.1.gz"
  local docs="$root/share/doc/dovrel"
  [ -x "$program" ] || { fail "$what: no program at bin/dovrel"; return; }
  [ "$("$program" --version)" = "dovrel $version" ] ||
    fail "$what: --version printed '$("$program" --version)', not 'dovrel $version'"
  [ -f "$page" ] || { fail "$what: no manual page at share/man/man1/dovrel.1.gz"; return; }
  check_reproducible_gzip "$page"
  local text
  text=$(gzip -dc "$page")
  grep -q "Dovrel $version" <<<"$text" || fail "$what: the manual page does not name version $version"
  ! grep -q '@' <<<"$text" || fail "$what: the manual page has an unfilled placeholder"
  # The page writes a dash as \-; each option of --help must be there.
  text=$(sed 's/\\-/-/g' <<<"$text")
  for option in $("$program" --help | grep -oE -- '(^| )--?[a-z][a-z-]*' | sort -u); do
    grep -qe "$option" <<<"$text" || fail "$what: the manual page does not name $option"
  done
  for status in 0 1 2; do
    grep -qx "\.B $status" <<<"$text" || fail "$what: the manual page does not give exit status $status"
  done
  # The copyright file carries LICENSE's permission text word for word.
  if [ -f "$docs/copyright" ]; then
    diff <(sed -n '/^Permission is hereby/,$p' "$source/LICENSE") \
      <(sed -n '/^ Permission is hereby/,$p' "$docs/copyright" | sed 's/^ //; s/^\.$//') >/dev/null ||
      fail "$what: the copyright file's licence text is not LICENSE's"
    grep -qx 'License: Expat' "$docs/copyright" || fail "$what: the copyright file names no licence"
  else
    fail "$what: no share/doc/dovrel/copyright"
  fi
  if [ -f "$docs/changelog.gz" ]; then
    check_reproducible_gzip "$docs/changelog.gz"
    gzip -dc "$docs/changelog.gz" | head -1 | grep -q "^dovrel ($version)" ||
      fail "$what: the changelog's newest entry is not version $version"
  else
    fail "$what: no share/doc/dovrel/changelog.gz"
  fi
}

# What `cmake --install` puts down.
DESTDIR="$work/root" cmake --install "$build" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
check_tree "$work/root$prefix" "cmake --install"

# What cpack makes: one .deb that installs the same files under /usr.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single .deb: $(ls "$work/package" 2>/dev/null | tr '\n' ' ')"
else
  deb=${debs[0]}
  dpkg-deb -x "$deb" "$work/unpacked"
  check_tree "$work/unpacked/usr" "the package"
  contents=$(dpkg-deb -c "$deb" | awk '{print $1, $NF}')
  for entry in '-rwxr-xr-x ./usr/bin/dovrel' '-rw-r--r-- ./usr/share/man/man1/dovrel.1.gz' \
    '-rw-r--r-- ./usr/share/doc/dovrel/copyright' '-rw-r--r-- ./usr/share/doc/dovrel/changelog.gz'; do
    grep -qx -- "$entry" <<<"$contents" || fail "the package has no $entry: $contents"
  done
  [ "$(dpkg-deb -f "$deb" Package)" = dovrel ] || fail "the package is not named dovrel"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "the package's version is '$(dpkg-deb -f "$deb" Version)', not $version"
  dpkg-deb -f "$deb" Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' ||
    fail "the package's maintainer has no address: '$(dpkg-deb -f "$deb" Maintainer)'"
  # The program uses the system's C and C++ runtimes, and says so.
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libstdc++6; do
    grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
  done
  # Errors and warnings fail; lintian's informational notes do not.
  # Its scratch files in the test's own folder: lintian leaves some behind.
  TMPDIR="$work" lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian finds fault with the package"; }
fi

[ "$failures" -eq 0 ] && echo "install and package: dovrel, its manual page, copyright and changelog, version $version, lintian clean"
[ "$failures" -eq 0 ]
