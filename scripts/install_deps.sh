#!/usr/bin/env bash
# Installs what building and testing Dovrel needs on Debian 12.
#   scripts/install_deps.sh          the native build and its tests
#   scripts/install_deps.sh --all    also the Windows cross compiler, Wine,
#                                    Xvfb, the fuzzing toolchain, Emscripten
#                                    and Chromium
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# strace injects faults and logs the system calls for the fault tests;
# dpkg-dev gives cpack the dependencies of the Debian package, and lintian
# checks that package.
# zlib1g-dev: the zip reader's inflate, the tests' zip writer, and the
# benchmarks' reference decoder's CRC32.
# The tests use GoogleTest alone (libgtest-dev, which brings its sources:
# the Wine driver is built from them with MinGW).
packages=(build-essential cmake libgtest-dev strace dpkg-dev lintian zlib1g-dev)
if [ "${1:-}" = "--all" ]; then
  # libclang-rt-14-dev holds libFuzzer and the ASan and UBSan runtimes; clang's
  # packages only recommend it, so without recommends it must be named.
  # Wine only recommends its own fonts and the Arial look-alike that the
  # Windows program's buttons are drawn in, so they are named too.
  # libz-mingw-w64-dev: the Windows program's inflate, linked in.
  packages+=(clang libclang-rt-14-dev g++-mingw-w64-i686-posix libz-mingw-w64-dev
             wine wine32:i386 xvfb
             xauth imagemagick x11-utils fonts-wine fonts-liberation)
  # The web page: Emscripten builds it, Chromium runs its tests; Node and npm
  # (for the browser driver) from Debian unless a Node with npm is there.
  packages+=(emscripten chromium)
  command -v npm >/dev/null || packages+=(nodejs npm)
  # wine32 is an i386 package: the architecture must be known before the
  # package lists are fetched.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo_if_needed dpkg --add-architecture i386
  fi
elif [ $# -gt 0 ]; then
  echo "usage: scripts/install_deps.sh [--all]" >&2
  exit 2
fi

export DEBIAN_FRONTEND=noninteractive
sudo_if_needed apt-get update -q
sudo_if_needed apt-get install -y -q --no-install-recommends "${packages[@]}"
