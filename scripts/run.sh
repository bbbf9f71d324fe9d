#!/bin/sh
# Installs what is missing, builds the Release program and starts it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Zelvanor
exec build/release/runner/Zelvanor "$@"
