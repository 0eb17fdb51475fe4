#!/usr/bin/env bash
# Builds the native engine, command, terminal front end and unit tests, and
# runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmarks are built too, so that they keep building; they run apart.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDOVREL_TESTS=ON -DDOVREL_BENCH=ON
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"
