#!/usr/bin/env bash
# Builds the game (installing what is missing) and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DGORVANTA_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target gorvanta
exec "$root/build/release/gorvanta"
