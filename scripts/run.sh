#!/bin/sh
# Installs what is missing, builds the Release program and starts it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Release \
  -DZELVANOR_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target Zelvanor
exec build/release/runner/Zelvanor "$@"
