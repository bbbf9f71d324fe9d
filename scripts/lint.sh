#!/bin/sh
# clang-tidy (.clang-tidy) over the C++ sources that the last commit changed,
# or over the files given, with the compile commands of build/test. A header
# is checked through the sources that include it.
set -eu
cd "$(dirname "$0")/.."
tidy=$(command -v run-clang-tidy-19 || true)
if [ -z "$tidy" ]; then
  echo "lint: run-clang-tidy-19 not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [ "$#" -gt 0 ]; then
  files="$*"
else
  files=$(git diff --name-only --diff-filter=d HEAD~1 -- 'app/*.cpp' 'runner/*.cpp' 'tests/*.cpp' 2>/dev/null || true)
fi
[ -z "$files" ] && exit 0
# Each name is a pattern for run-clang-tidy; anchor it at the source folder.
patterns=""
for f in $files; do patterns="$patterns $PWD/$f\$"; done
jobs=$(nproc 2>/dev/null || echo 4)
exec "$tidy" -p build/test -j "$jobs" -quiet $patterns
