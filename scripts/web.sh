#!/usr/bin/env bash
# Builds the game's browser page into build/web/site/ (index.html,
# gorvanta.js, gorvanta.wasm, the page's script, style, manifest, offline
# worker and icons: publish the folder as it is) and serves it on
# 127.0.0.1 for a local try.
#
#   scripts/web.sh [PORT]     build, then serve on http://127.0.0.1:PORT/ (8080)
#   scripts/web.sh --build    build only
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
emroot="$(dirname "$(readlink -f "$(command -v emcc)")")"
# emcc's optimizers run under node and need Debian's node modules (acorn).
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
build="$root/build/web"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$emroot/cmake/Modules/Platform/Emscripten.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" >/dev/null
cmake --build "$build" -j"${GORVANTA_JOBS:-$(nproc)}" --target gorvanta-web
# The icons (favicon, install icons) from the game's icon art, drawn by the
# native icongen.
icongen="$build/tools/icongen"
if [ ! -x "$icongen" ] || [ "$root/tools/icongen.cpp" -nt "$icongen" ]; then
  mkdir -p "$build/tools"
  c++ -std=c++17 -O1 -o "$icongen" "$root/tools/icongen.cpp" $(pkg-config --cflags --libs libpng)
fi
for size in 32 192 512; do
  out="$build/site/icon-$size.png"
  [ "$out" -nt "$root/dist/icon.txt" ] && [ "$out" -nt "$icongen" ] || "$icongen" "$root/dist/icon.txt" "$out" $((size / 16))
done
[ "${1:-}" = "--build" ] && exit 0
port="${1:-8080}"
echo "Gorvanta: http://127.0.0.1:$port/  (?clock=HH:MM:SS.CC, ?replay=URL; Ctrl+C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$build/site" "$port"
