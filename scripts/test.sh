#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test: once in
# a normal build, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then builds the Debian package and checks it with lintian, then the browser
# page in headless Chromium against the headless runner;
# last the fuzz targets (scripts/fuzz.sh, 30 s each) and a short pass of the
# two soaks of tools/ (30 s each, under the sanitizers), all at once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
jobs="$(nproc)"
echo "== layers"
"$root/tools/check_layers.sh"
echo "== format"
"$root/tools/check_format.sh"
# The page and playwright-core come first: the ctests' demo of a game
# through a relay plays it in two windows and the page.
echo "== web page"
GORVANTA_JOBS="$jobs" "$root/scripts/web.sh" --build
# playwright-core from npm, as locked; it drives the system's Chromium and
# downloads no browser.
if [ ! -d "$root/tests/web/node_modules/playwright-core" ]; then
  (cd "$root/tests/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi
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
# The Debian package, checked by lintian (errors and warnings fail); where
# Debian's tools are not installed, skipped.
echo "== Debian package"
if command -v dpkg-buildpackage >/dev/null 2>&1 && command -v lintian >/dev/null 2>&1; then
  GORVANTA_JOBS="$jobs" "$root/scripts/package.sh"
else
  echo "no dpkg-buildpackage or lintian: skipped"
fi
echo "== web tests"
(cd "$root/tests/web" && node web_test.mjs "$root/build/web/site" "$root/build/test-plain/gorvanta-headless")
echo "== fuzz and soak"
hunt_passed=0
hunt_failed=0
"$root/tools/soak_input.sh" 30 "$root/build/test-sanitize/gorvanta-headless" &
soak_input=$!
"$root/tools/soak_computers.sh" 30 "$root/build/test-sanitize/gorvanta-headless" &
soak_computers=$!
fuzz_out="$("$root/scripts/fuzz.sh" 30)" && true
echo "$fuzz_out"
if [[ "$fuzz_out" =~ fuzz:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
  hunt_passed=$((hunt_passed + BASH_REMATCH[1]))
  hunt_failed=$((hunt_failed + BASH_REMATCH[2]))
elif [[ "$fuzz_out" != *"no fuzzing"* ]]; then
  hunt_failed=$((hunt_failed + 1))
fi
for pid in $soak_input $soak_computers; do
  if wait "$pid"; then hunt_passed=$((hunt_passed + 1)); else hunt_failed=$((hunt_failed + 1)); fi
done
echo "fuzz and soak: $hunt_passed passed, $hunt_failed failed"
[ "$hunt_failed" -eq 0 ]
