#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang's libFuzzer (in build/fuzz) and
# runs each for SECONDS (default 30) on the corpus kept in fuzz/corpus/<target>/,
# all at once. New inputs it finds go to build/fuzz/found/<target>/ (the kept
# corpus is not changed); a crash leaves its input in build/fuzz/crashes/.
# Without clang and libFuzzer it says so and does nothing.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: startup script recording net_message
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(startup script recording net_message)

probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! command -v clang++ >/dev/null 2>&1 || ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "fuzz: clang++ with libFuzzer not found: no fuzzing"
  exit 0
fi

dir="$root/build/fuzz"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DGORVANTA_FUZZ=ON -DGORVANTA_SDL=OFF -DGORVANTA_TESTS=OFF >/dev/null
cmake --build "$dir" -j4 --target "${targets[@]/#/fuzz_}" >/dev/null

# A sanitizer's report is 99 here too (src/sanitizer_exit.h is not in the targets).
export ASAN_OPTIONS="exitcode=99${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="exitcode=99:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
mkdir -p "$dir/crashes"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/found/$t"
  "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/crashes/$t-" "$dir/found/$t" "$root/fuzz/corpus/$t" >"$dir/$t.log" 2>&1 &
  pids+=($!)
done
passed=0
failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/$t.log" | grep -o '[0-9]*$' || true)"
    echo "fuzz $t: ${runs:-?} inputs in ${seconds} s, no fault"
    passed=$((passed + 1))
  else
    echo "fuzz $t: FAULT (log: $dir/$t.log; input: $dir/crashes/$t-*)"
    echo "  again: $dir/fuzz/fuzz_$t $dir/crashes/$t-<name>"
    grep -E "ERROR|SUMMARY|runtime error" "$dir/$t.log" | head -5 | sed 's/^/  /'
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
