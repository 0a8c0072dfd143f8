#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test: once in
# a normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
jobs="$(nproc)"
echo "== layers"
"$root/tools/check_layers.sh"
for config in plain sanitize; do
  dir="$root/build/test-$config"
  flags=(-DCMAKE_BUILD_TYPE=Debug)
  [ "$config" = sanitize ] && flags+=(-DGORVANTA_SANITIZE=ON)
  [ "$config" = plain ] && flags+=(-DGORVANTA_BENCH=ON)  # built, not run: figures come from bench/run.sh
  echo "== $config build"
  cmake -S "$root" -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $config tests"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
done
