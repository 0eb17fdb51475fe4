#!/usr/bin/env bash
# Builds the native engine, command, terminal front end and unit tests, and
# runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmarks are built too, so that they keep building; they run apart.
cmake --preset tests
cmake --build --preset tests -j "$(nproc)"
ctest --preset tests -j "$(nproc)"
