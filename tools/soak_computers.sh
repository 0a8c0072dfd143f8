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
# shellcheck source=tools/soak_common.sh
. "$(dirname "$0")/soak_common.sh"
soak_begin computers computer-faults "$@"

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

soak_prepare() {
  settings >"$2/GORVANTA.CFG"
  { echo "$setup"; for _ in $(seq 40); do echo "wait 20000"; echo "key Enter"; done; } >"$2/script"
}

soak_run 300 1800000 games
