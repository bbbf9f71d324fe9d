#!/bin/sh
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (the "asan" preset, in build/test), runs every
# test but the benchmarks offscreen, fuzzes each decoder of outside bytes for
# a few seconds (scripts/fuzz.sh, build/fuzz), then lints the C++ files that
# the last commit changed.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
jobs=$(nproc 2>/dev/null || echo 4)
ctest --preset asan -j "$jobs"
sh scripts/fuzz.sh
sh scripts/lint.sh
