#!/bin/sh
# Builds the fuzz targets of the decoders of outside bytes with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer (a build of its own in
# build/fuzz) and runs each one from its seed corpus for a few seconds
# (FUZZ_SECONDS, default 5, and at most FUZZ_RUNS inputs, default 5000,
# from a fixed seed, so that a run repeats the inputs an earlier run tried).
# New inputs go to a scratch folder; a finding is
# kept in build/fuzz/findings/ and fails the run: add it to the target's
# corpus in tests/fuzz/corpus/ with the fix.
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-5}
runs=${FUZZ_RUNS:-5000}
# -O1: builds quickly and still fuzzes at speed.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DZELVANOR_FUZZ=ON -DZELVANOR_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz --target fuzz_targets
mkdir -p build/fuzz/findings
status=0
for corpus in tests/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  scratch=$(mktemp -d)
  if QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "build/fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="build/fuzz/findings/$name-" "$scratch" "$corpus" >"build/fuzz/fuzz_$name.log" 2>&1; then
    echo "fuzz $name: $(grep -o 'cov: [0-9]*' "build/fuzz/fuzz_$name.log" | tail -1), no finding in ${seconds} s"
  else
    echo "fuzz $name: FINDING (build/fuzz/fuzz_$name.log)"
    tail -30 "build/fuzz/fuzz_$name.log"
    status=1
  fi
  rm -rf "$scratch"
done
exit $status
