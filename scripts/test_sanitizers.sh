#!/usr/bin/env bash
# Builds the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/ and runs them; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang's sanitizers where clang is installed (scripts/install_deps.sh --all),
# else GCC's; the log says which.
compiler=clang++
command -v "$compiler" >/dev/null || compiler=g++
echo "sanitizers: built with $compiler"
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"

cmake -S . -B build-asan -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="$flags" -DDOVREL_TESTS=ON
cmake --build build-asan -j "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$(nproc)"
