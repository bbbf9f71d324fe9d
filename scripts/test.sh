#!/bin/sh
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (the "asan" preset, in build/test), runs every
# test but the benchmarks offscreen, the quotation walk-through and the
# settings dialogs' Tab walk once more on Xvfb, fuzzes each decoder of outside
# bytes for a few seconds (scripts/fuzz.sh, build/fuzz), then lints the C++
# files that the last commit changed.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
jobs=$(nproc 2>/dev/null || echo 4)
ctest --preset asan -j "$jobs"
# The quotation walk-through and the settings dialogs' Tab walk once more on
# an X server: its window-system timing and window activation show layout
# and focus faults that the offscreen platform hides.
xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb \
  sh tests/support/with_temp_xdg.sh build/test/tests/shell/test_shell_quote
xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb \
  sh tests/support/with_temp_xdg.sh build/test/tests/shell/test_shell_tab_order
sh scripts/fuzz.sh
sh scripts/lint.sh
