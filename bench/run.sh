#!/usr/bin/env bash
# Builds the benchmarks and runs them in a 1600 x 1200 Xvfb display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/bench"
if [ "${1:-}" = page ]; then
  # The browser page in headless Chromium: what it costs while the menu waits.
  [ -d "$root/build/web/site" ] || "$root/scripts/web.sh" --build
  [ -d "$root/tests/web/node_modules/playwright-core" ] ||
    (cd "$root/tests/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
  exec node "$root/bench/page_idle.mjs" "$root/build/web/site"
fi
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DGORVANTA_BENCH=ON -DGORVANTA_TESTS=OFF >/dev/null
if [ "${1:-}" = replay ]; then
  # Recordings need no display.
  cmake --build "$dir" -j4 --target gorvanta-bench-replay
  exec "$dir/bench/gorvanta-bench-replay"
fi
if [ "${1:-}" = script ]; then
  # Reading scripts needs no display either.
  cmake --build "$dir" -j4 --target gorvanta-bench-script
  exec "$dir/bench/gorvanta-bench-script"
fi
if [ "${1:-}" = headless ]; then
  # Nor does the headless game (and a display starting up beside it would
  # take the processor from it).
  cmake --build "$dir" -j4 --target gorvanta-bench gorvanta-headless
  exec "$dir/bench/gorvanta-bench" headless
fi
if [ "${1:-}" = relay ]; then
  # The relay on loopback (bench/bench_relay.cpp): rooms, then seconds.
  cmake --build "$dir" -j3 --target gorvanta-bench-relay
  exec "$dir/src/relay/gorvanta-bench-relay" "${@:2}"
fi
if [ "${1:-}" = net ]; then
  # Network play on loopback needs no display either.
  cmake --build "$dir" -j4 --target gorvanta-bench-net gorvanta-bench-net-live gorvanta-bench-net-lag
  "$dir/bench/gorvanta-bench-net-live"
  "$dir/bench/gorvanta-bench-net"
  # Two real windows need a display.
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "$dir/bench/gorvanta-bench-net-lag"
fi
cmake --build "$dir" -j4 --target gorvanta-bench gorvanta-bench-replay gorvanta-bench-net \
  gorvanta-bench-net-live
[ $# -eq 0 ] && "$dir/bench/gorvanta-bench-replay" && "$dir/bench/gorvanta-bench-net-live" &&
  "$dir/bench/gorvanta-bench-net"
# -noreset: a display server on a desktop stays up between programs; Xvfb
# would otherwise start itself afresh (its keyboard map compiled again, its
# screen cleared) each time the last program leaves, between the start-up
# runs, and the next start would wait for that.
xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$dir/bench/gorvanta-bench" "$@"
