#!/bin/sh
# Runs one test program with fresh XDG folders, so that no test sees the
# user's files or another run's.
root=$(mktemp -d "${TMPDIR:-/tmp}/zelvanor-test.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/data" "$root/config" "$root/cache" "$root/runtime" "$root/home"
chmod 700 "$root/runtime"
XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" \
XDG_RUNTIME_DIR="$root/runtime" HOME="$root/home" "$@"
