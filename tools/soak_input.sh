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
#   tools/soak_input.sh --script-of RUN     prints the script of run RUN
#
# HEADLESS defaults to build/test-sanitize/gorvanta-headless (scripts/test.sh
# builds it). A long soak: tools/soak_input.sh 3600.
set -euo pipefail
# shellcheck source=tools/soak_common.sh
. "$(dirname "$0")/soak_common.sh"

# One random script: a few hundred lines of input, weighted towards keys the
# dialogs answer to. awk's generator takes seeds up to 2^31 - 1 and treats
# every larger one as that (and 0 as 1): the run's number is brought into
# 1 .. 2^31 - 2.
make_script() {
  awk -v seed="$((1 + 10#$1 % 2147483646))" 'BEGIN {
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

soak_prepare() {
  make_script "$1" >"$2/script"
  case $((RANDOM % 4)) in
    0 | 1) ;;  # no settings file
    2) head -c 17 /dev/urandom >"$2/GORVANTA.CFG" ;;
    3) head -c $((RANDOM % 41)) /dev/urandom >"$2/GORVANTA.CFG" ;;
  esac
}

if [ "${1:-}" = --script-of ]; then
  soak_number "${2:-}" RUN 18
  make_script "$2"
  exit 0
fi
soak_begin input input-faults "$@"
soak_run 120 1200000 runs
