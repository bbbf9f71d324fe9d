#!/bin/sh
# Installs every Debian package that building, running and testing need.
# Idempotent: packages already present are left alone. libclang-rt-16-dev
# carries the sanitizer runtimes and libFuzzer (scripts/fuzz.sh).
set -eu
packages="clang-16 libclang-rt-16-dev cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-httpserver-dev qt6-image-formats-plugins
  qt6-qpa-plugins qt6-translations-l10n libqt6svg6 qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev libssl-dev
  zlib1g-dev libisal-dev libharfbuzz-dev libboost-dev libgl-dev ffmpeg fonts-noto-cjk xvfb xauth poppler-utils librsvg2-bin
  dbus dbus-x11 gnome-keyring libsecret-tools xdg-utils clang-tidy-19 clang-format-19"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
