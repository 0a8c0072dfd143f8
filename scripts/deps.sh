#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
# "deps.sh package": only what building the Debian package takes
# (scripts/package.sh).
set -euo pipefail
# The game's build, and the tools that make and check the Debian package,
# its desktop entry, metainfo, type of files and manual pages.
packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev nlohmann-json3-dev libenet-dev libwebsockets-dev libx11-dev
          debhelper lintian appstream desktop-file-utils shared-mime-info man-db)
if [ "${1:-}" != package ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth emscripten chromium clang-tidy clang-format
             help2man libssl-dev nginx openssl  # the relay's tests: TLS in front of it
             openbox  # a window manager for the window tests
             xdotool x11-apps  # keys to and pictures of windows (tools/demo_relay_game.sh)
             clang libclang-rt-14-dev)  # clang and libFuzzer: the fuzz targets
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm: whichever the machine lacks (a node from elsewhere brings
# its own npm, which Debian's npm package would conflict with).
if [ "${1:-}" != package ]; then
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
