#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
packages=(build-essential cmake pkg-config libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev
          libpng-dev nlohmann-json3-dev libenet-dev libwebsockets-dev libssl-dev nginx openssl libx11-dev xvfb xauth
          emscripten chromium clang-tidy clang-format
          clang libclang-rt-14-dev  # clang and libFuzzer: the fuzz targets
          openbox)  # a window manager for the window tests
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm: whichever the machine lacks (a node from elsewhere brings
# its own npm, which Debian's npm package would conflict with).
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
