#!/bin/sh
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test offscreen, then fuzzes each
# decoder of outside bytes for a few seconds (scripts/fuzz.sh, build/fuzz).
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Debug \
  -DZELVANOR_SANITIZE=ON >/dev/null
cmake --build build/test
jobs=$(nproc 2>/dev/null || echo 4)
QT_QPA_PLATFORM=offscreen ctest --test-dir build/test --output-on-failure -j "$jobs" -LE benchmark
sh scripts/fuzz.sh
