#!/usr/bin/env bash
# Games of ten computer players (all five kinds) under extreme settings for
# SECONDS: gravity, wind, crumbling, rebounds, borders, speed and counts at
# and past their limits, from settings files the Options dialog could never
# write, played by gorvanta-headless built with AddressSanitizer and UBSan.
# Each game runs until its input is used up or for 30 minutes of virtual
# time. A run that ends with none of the game's own exit codes (0, 1, 3, 4)
# -- a sanitizer's report (99), a crash, a hang past five minutes -- is a
# fault: its files stay in build/soak/computer-faults/ with the command that
# plays it again.
#
#   tools/soak_computers.sh SECONDS [HEADLESS] [SEED]
#
# HEADLESS defaults to build/test-sanitize/gorvanta-headless (scripts/test.sh
# builds it). A long soak: tools/soak_computers.sh 3600.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: tools/soak_computers.sh SECONDS [HEADLESS] [SEED]}"
headless="${2:-$root/build/test-sanitize/gorvanta-headless}"
seed="${3:-$$}"
[ -x "$headless" ] || { echo "soak computers: no program $headless" >&2; exit 2; }
faults="$root/build/soak/computer-faults"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="exitcode=99${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="exitcode=99:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# Ten players of every computer kind, as the full-game benchmark sets them
# up, then Enter for every statistics screen and whatever follows.
setup="$(sed '/^key Enter$/,$d' "$root/bench/full_game.script" | grep -v '^#')"

pick() { local choices=("$@"); echo "${choices[$((RANDOM % ${#choices[@]}))]}"; }
byte() { printf "\\x$(printf '%02x' $(($1 & 255)))"; }
word() { byte "$1"; byte $(($1 >> 8)); }

# One settings file: each field at a limit, past it, or anywhere.
settings() {
  byte "$(pick 0 1 2 3 4 200 $((RANDOM % 256)))"        # time of day
  byte "$(pick 0 10 5 128 255 $((RANDOM % 256)))"       # slope
  word "$(pick 32 164 0 200 65535 $((RANDOM % 65536)))" # upper border
  word "$(pick 32 164 0 200 65535 $((RANDOM % 65536)))" # lower border
  byte 5                                                # players: the set-up steps to 10
  byte "$(pick 1 1 2 3 0 101 255)"                      # rounds
  word "$(pick 0 1 99 100 1000 32767 65535 $((RANDOM % 100)))"  # gravity
  word "$(pick 0 100 101 65535 $((RANDOM % 101)))"      # crumbling
  word "$(pick 0 100 101 65535 $((RANDOM % 101)))"      # rebounds
  byte "$(pick 0 20 21 127 128 255)"                    # wind
  byte "$(pick 0 1 255 $((RANDOM % 256)))"              # speed
  byte "$(pick 0 1)"                                    # sound
}

RANDOM=$seed
end=$((SECONDS + seconds))
runs=0
declare -A codes=()
while [ $SECONDS -lt $end ]; do
  run=$((seed * 100000 + runs))
  dir="$work/$run"
  mkdir -p "$dir"
  settings >"$dir/GORVANTA.CFG"
  { echo "$setup"; for _ in $(seq 40); do echo "wait 20000"; echo "key Enter"; done; } >"$dir/script"
  clock="$(printf '%02d:%02d:%02d.%02d' $((RANDOM % 24)) $((RANDOM % 60)) $((RANDOM % 60)) $((RANDOM % 100)))"
  cmd=(timeout -s KILL 300 "$headless" --clock "$clock" --dir "$dir" --dump-dir "$dir" --script "$dir/script"
       --max-ms 1800000)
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
      echo "soak computers: FAULT, exit code $code: $faults/$run (command in $faults/$run/command)"
      grep -E "ERROR|SUMMARY|runtime error" "$faults/$run/err" | head -3 | sed 's/^/  /' || true
      ;;
  esac
done
summary=""
for code in $(printf '%s\n' "${!codes[@]}" | sort -n); do summary+=" exit $code: ${codes[$code]},"; done
faulty=$((runs - ${codes[0]:-0} - ${codes[1]:-0} - ${codes[3]:-0} - ${codes[4]:-0}))
echo "soak computers: $runs games in $seconds s (seed $seed;${summary%,}), $faulty faults"
[ "$faulty" -eq 0 ]
