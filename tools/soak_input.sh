#!/usr/bin/env bash
# Random input through every dialog for SECONDS: keys, typed text, clicks,
# holds, pointer moves, waits, keys at a retrace and now and then Ctrl-Break,
# from random clocks and random (or no, or short) settings files, played by
# gorvanta-headless built with AddressSanitizer and UBSan. A run that ends
# with none of the game's own exit codes (0 farewell, 1 memory report, 3
# input ran out, 4 time limit) -- a sanitizer's report (99), a crash, a
# usage error, a hang past two minutes -- is a fault: its files stay in
# build/soak/input-faults/ with the command that plays it again.
#
#   tools/soak_input.sh SECONDS [HEADLESS] [SEED]
#
# HEADLESS defaults to build/test-sanitize/gorvanta-headless (scripts/test.sh
# builds it). A long soak: tools/soak_input.sh 3600.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: tools/soak_input.sh SECONDS [HEADLESS] [SEED]}"
headless="${2:-$root/build/test-sanitize/gorvanta-headless}"
seed="${3:-$$}"
[ -x "$headless" ] || { echo "soak input: no program $headless" >&2; exit 2; }
faults="$root/build/soak/input-faults"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="exitcode=99${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="exitcode=99:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# One random script: a few hundred lines of input, weighted towards keys the
# dialogs answer to.
make_script() {
  awk -v seed="$1" 'BEGIN {
    srand(seed)
    n = split("Enter Esc Tab shift+Tab Up Down Left Right PgUp PgDn Home End Ins Del Backspace " \
              "F1 F2 F10 S O I P Q Y N A C R T B E M 1 2 5 9 0 - + alt+S s o i p q y n e m a z", keys, " ")
    chars = "abcXYZ0189 .-+!?#"
    lines = 100 + int(rand() * 400)
    for (i = 0; i < lines; i++) {
      r = rand()
      if (r < 0.45) print "key " keys[1 + int(rand() * n)]
      else if (r < 0.48) print "key  "
      else if (r < 0.53) {
        t = ""; m = 1 + int(rand() * 12)
        for (j = 0; j < m; j++) t = t substr(chars, 1 + int(rand() * length(chars)), 1)
        print "type " t
      }
      else if (r < 0.68) print "click " int(rand() * 320) " " int(rand() * 200)
      else if (r < 0.74) print "hold " int(rand() * 320) " " int(rand() * 200) " " int(rand() * 3000)
      else if (r < 0.80) print "mouse " (int(rand() * 340) - 10) " " (int(rand() * 220) - 10)
      else if (r < 0.91) print "wait " int(rand() * rand() * 20000)
      else if (r < 0.9985) print "now key " keys[1 + int(rand() * n)]
      else if (r < 0.9995) print "key x"
      else print "break"
    }
  }'
}

RANDOM=$seed
end=$((SECONDS + seconds))
runs=0
declare -A codes=()
while [ $SECONDS -lt $end ]; do
  run=$((seed * 100000 + runs))
  dir="$work/$run"
  mkdir -p "$dir"
  make_script "$run" >"$dir/script"
  case $((RANDOM % 4)) in
    0 | 1) ;;  # no settings file
    2) head -c 17 /dev/urandom >"$dir/GORVANTA.CFG" ;;
    3) head -c $((RANDOM % 41)) /dev/urandom >"$dir/GORVANTA.CFG" ;;
  esac
  clock="$(printf '%02d:%02d:%02d.%02d' $((RANDOM % 24)) $((RANDOM % 60)) $((RANDOM % 60)) $((RANDOM % 100)))"
  cmd=(timeout -s KILL 120 "$headless" --clock "$clock" --dir "$dir" --dump-dir "$dir" --script "$dir/script"
       --max-ms 1200000)
  set +e
  "${cmd[@]}" >"$dir/out" 2>"$dir/err"
  code=$?
  set -e
  runs=$((runs + 1))
  codes[$code]=$((${codes[$code]:-0} + 1))
  case $code in
    0 | 1 | 3 | 4) rm -rf "$dir" ;;
    *)
      mkdir -p "$faults"
      rm -rf "${faults:?}/$run"
      mv "$dir" "$faults/$run"
      printf '%q ' "${cmd[@]:3}" | sed "s|$dir|$faults/$run|g" >"$faults/$run/command"
      echo "soak input: FAULT, exit code $code: $faults/$run (command in $faults/$run/command)"
      grep -E "ERROR|SUMMARY|runtime error" "$faults/$run/err" | head -3 | sed 's/^/  /' || true
      ;;
  esac
done
summary=""
for code in $(printf '%s\n' "${!codes[@]}" | sort -n); do summary+=" exit $code: ${codes[$code]},"; done
faulty=$((runs - ${codes[0]:-0} - ${codes[1]:-0} - ${codes[3]:-0} - ${codes[4]:-0}))
echo "soak input: $runs runs in $seconds s (seed $seed;${summary%,}), $faulty faults"
[ "$faulty" -eq 0 ]
