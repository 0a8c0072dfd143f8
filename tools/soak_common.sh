# shellcheck shell=bash
# What the soaks of tools/ share, sourced by soak_*.sh after `set -euo
# pipefail`: their arguments, a work folder, the sanitizers' exit code 99,
# and the loop that plays run after run for SECONDS and keeps each fault's
# files with the command that plays it again.
#
#   soak_begin NAME FAULTS "$@"
#                           NAME: "input" for tools/soak_input.sh; FAULTS:
#                           the folder of build/soak/ for its faults; sets
#                           root, seconds, headless, seed, faults and work
#   soak_run TIMEOUT MAX_MS NOUN
#                           runs until SECONDS have passed: each run gets a
#                           fresh "$dir" that the soak's soak_prepare fills
#                           (settings, the script in "$dir/script"), then
#                           gorvanta-headless plays it from a random clock;
#                           ends with the summary, failing on any fault
#
# A run that ends with one of the game's own exit codes (0 farewell, 1
# memory report, 3 input ran out, 4 time limit) passes; any other -- a
# sanitizer's report (99), a crash, a usage error, a hang past TIMEOUT
# seconds -- is a fault: its files stay in build/soak/FAULTS/.

# Exits with a usage error unless $1 is a number of 1 to $3 digits (12 by
# default: the shell's arithmetic holds the run numbers made of it); $2
# names it.
soak_number() {
  local most="${3:-12}"
  [[ $1 =~ ^[0-9]{1,$most}$ ]] || { echo "soak: $2 is a number of 1 to $most digits, not '$1'" >&2; exit 2; }
}

soak_begin() {
  soak_name="$1"
  faults="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/soak/$2"
  shift 2
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  seconds="${1:?usage: tools/soak_$soak_name.sh SECONDS [HEADLESS] [SEED]}"
  headless="${2:-$root/build/test-sanitize/gorvanta-headless}"
  seed="${3:-$$}"
  soak_number "$seed" SEED
  [ -x "$headless" ] || { echo "soak $soak_name: no program $headless" >&2; exit 2; }
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  export ASAN_OPTIONS="exitcode=99${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="exitcode=99:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
}

soak_run() {
  local limit="$1" max_ms="$2" noun="$3"
  RANDOM=$((10#$seed))
  local end=$((SECONDS + seconds)) runs=0 run dir clock code cmd
  local -A codes=()
  while [ $SECONDS -lt $end ]; do
    run=$((10#$seed * 100000 + runs))
    dir="$work/$run"
    mkdir -p "$dir"
    soak_prepare "$run" "$dir"
    clock="$(printf '%02d:%02d:%02d.%02d' $((RANDOM % 24)) $((RANDOM % 60)) $((RANDOM % 60)) $((RANDOM % 100)))"
    cmd=(timeout -s KILL "$limit" "$headless" --clock "$clock" --dir "$dir" --dump-dir "$dir" --script "$dir/script"
         --max-ms "$max_ms")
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
        printf '%q ' "${cmd[@]:4}" | sed "s|$dir|$faults/$run|g" >"$faults/$run/command"
        echo "soak $soak_name: FAULT, exit code $code: $faults/$run (command in $faults/$run/command)"
        grep -E "ERROR|SUMMARY|runtime error" "$faults/$run/err" | head -3 | sed 's/^/  /' || true
        ;;
    esac
  done
  local summary="" faulty
  for code in $(printf '%s\n' "${!codes[@]}" | sort -n); do summary+=" exit $code: ${codes[$code]},"; done
  faulty=$((runs - ${codes[0]:-0} - ${codes[1]:-0} - ${codes[3]:-0} - ${codes[4]:-0}))
  echo "soak $soak_name: $runs $noun in $seconds s (seed $seed;${summary%,}), $faulty faults"
  [ "$faulty" -eq 0 ]
}
