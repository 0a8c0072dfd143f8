#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test: once in
# a normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the browser page in headless Chromium against the headless runner.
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
  # Benchmarks are built, not run: figures come from bench/run.sh.
  [ "$config" = plain ] && flags+=(-DGORVANTA_BENCH=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  echo "== $config build"
  cmake -S "$root" -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $config tests"
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
  if [ "$config" = plain ]; then
    echo "== clang-tidy"
    "$root/tools/check_tidy.sh" "$dir"
  fi
done
echo "== web page"
GORVANTA_JOBS="$jobs" "$root/scripts/web.sh" --build
# playwright-core from npm, as locked; it drives the system's Chromium and
# downloads no browser.
if [ ! -d "$root/tests/web/node_modules/playwright-core" ]; then
  (cd "$root/tests/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi
echo "== web tests"
(cd "$root/tests/web" && node web_test.mjs "$root/build/web/site" "$root/build/test-plain/gorvanta-headless")
