#!/bin/sh
# Runs one test program against a throwaway Secret Service keyring on a
# private session bus, so the real credential-store code is exercised without
# touching the user's keyring.
set -eu
root=$(mktemp -d "${TMPDIR:-/tmp}/zelvanor-keyring.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/data" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime"
exec dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@"
