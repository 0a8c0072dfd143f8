#!/usr/bin/env bash
# Shows that the build itself keeps the layers apart: in a scratch copy of
# the sources, an include of a folder that is not below the including layer
# fails to compile, case by case; the untouched copy builds the same
# libraries. Usage: check_layers_build.sh SCRATCH_DIR [C++ COMPILER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="${1:?usage: check_layers_build.sh SCRATCH_DIR [CXX]}"
cxx="${2:-c++}"
rm -rf "$scratch"
mkdir -p "$scratch/tools"
cp -r "$root/src" "$root/CMakeLists.txt" "$scratch/"
cp "$root/tools/fontgen.cpp" "$scratch/tools/"
cmake -S "$scratch" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" \
  -DGORVANTA_SDL=OFF -DGORVANTA_TESTS=OFF -DGORVANTA_BENCH=OFF >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }

# layer, file of that layer, the header it must not reach
cases=(
  "core core/random.cpp ui/graphics.h"
  "data data/tables.cpp host/host.h"
  "panel panel/fields.cpp battlefield/terrain.h"
  "replay replay/checksum.cpp game/startup.h"
  "net net/protocol.cpp headless/headless_host.h"
)
bad=0
targets=()
for c in "${cases[@]}"; do
  read -r layer file header <<<"$c"
  targets+=("gorvanta_$layer")
  source="$scratch/src/$file"
  [ -f "$source" ] && [ -f "$scratch/src/$header" ] || { echo "case $c: no such file"; bad=1; continue; }
  cp "$source" "$source.orig"
  printf '#include "%s"\n' "$header" >>"$source"
  if cmake --build "$scratch/build" --target "gorvanta_$layer" -j3 >"$scratch/$layer.log" 2>&1; then
    echo "FAULT: src/$file includes $header and still builds"
    bad=1
  elif ! grep -q "$header: No such file" "$scratch/$layer.log"; then
    echo "FAULT: src/$file with $header failed for another reason:"
    tail -20 "$scratch/$layer.log"
    bad=1
  else
    echo "ok: src/$file cannot include $header"
  fi
  mv "$source.orig" "$source"
done
for target in "${targets[@]}"; do
  if ! cmake --build "$scratch/build" --target "$target" -j3 >"$scratch/clean.log" 2>&1; then
    echo "FAULT: the untouched copy does not build $target:"
    tail -20 "$scratch/clean.log"
    bad=1
  fi
done
[ "$bad" = 0 ] && echo "every upward include fails to build; the untouched layers build"
exit $bad
