#!/usr/bin/env bash
# Makes the recorded games of this folder again: each NAME.script is played by
# gorvanta-headless in a fresh directory and recorded to NAME.gvr, which is
# then replayed and checked before it replaces the stored one.
#
#   tests/replays/record.sh [BUILD_DIR] [NAME...]
#
# BUILD_DIR holds gorvanta-headless (default: build/test-plain); without
# NAMEs every script is recorded. A script's first line gives the time of day
# the run starts at, which seeds the game's random generator:
#   # clock: HH:MM:SS.CC
# Every setting a script needs it makes in the game's own dialogs; the run
# starts without a settings file, unless its second line is
#   # settings: OTHER.script
# then OTHER.script is played first (unrecorded) in the same directory, and
# the run starts with the settings file that one saved.
#
# Checks, for every recording: the replay prints "replay OK" and its end
# dump equals the scripted run's end dump. A run ended by Ctrl-Break writes no
# end dump; its script's last lines are then `dump NAME` and `break`, and the
# dump NAME stands for it: taken at the last idle point, one retrace before
# the break, it may differ from the replay's end dump in VirtualMs and
# Retraces (they are shown); every other byte must match.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

build="$root/build/test-plain"
if [ $# -gt 0 ] && { [ -d "$1" ] || [[ "$1" == */* ]]; }; then
  [ -d "$1" ] || { echo "record.sh: no build directory $1" >&2; exit 2; }
  build="$(cd "$1" && pwd)"
  shift
fi
headless="$build/gorvanta-headless"
# A fixed recording time: the same script gives the same bytes.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-1577836800}"
[ -x "$headless" ] || { echo "record.sh: no gorvanta-headless in $build (build it first)" >&2; exit 2; }

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for s in "$here"/*.script; do names+=("$(basename "$s" .script)"); done
fi

# The ten-computer game is the benchmark's script, line for line.
if ! diff -q <(grep -v '^#' "$root/bench/full_game.script") <(grep -v '^#' "$here/full_game.script") >/dev/null; then
  echo "record.sh: full_game.script no longer matches bench/full_game.script" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

for name in "${names[@]}"; do
  script="$here/$name.script"
  [ -f "$script" ] || { echo "$name: no script $script" >&2; failed=1; continue; }
  clock="$(sed -n '1s/^# clock: *\([0-9:.]*\) *$/\1/p' "$script")"
  [ -n "$clock" ] || { echo "$name: the first line must be '# clock: HH:MM:SS.CC'" >&2; failed=1; continue; }

  dir="$work/$name"
  mkdir -p "$dir/run" "$dir/dumps" "$dir/replay" "$dir/before"
  before="$(sed -n '2s/^# settings: *\([^ ]*\) *$/\1/p' "$script")"
  if [ -n "$before" ]; then
    bclock="$(sed -n '1s/^# clock: *\([0-9:.]*\) *$/\1/p' "$here/$before")"
    rc=0
    (cd "$dir/run" && "$headless" --clock "${bclock:-12:00:00.00}" --script "$here/$before" \
       --dump-dir "$dir/before" >/dev/null 2>&1) || rc=$?
    if { [ "$rc" -ne 0 ] && [ "$rc" -ne 3 ]; } || [ ! -f "$dir/run/GORVANTA.CFG" ]; then
      echo "$name: $before (exit code $rc) saved no settings file" >&2
      failed=1
      continue
    fi
  fi
  rc=0
  (cd "$dir/run" && "$headless" --clock "$clock" --script "$script" --record "$dir/$name.gvr" \
     --dump-dir "$dir/dumps" >"$dir/stdout" 2>"$dir/stderr") || rc=$?
  # 3: the script ran out with the game waiting for input; 0: Ctrl-Break.
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 3 ]; then
    echo "$name: the scripted run ended with exit code $rc" >&2
    cat "$dir/stderr" >&2
    failed=1
    continue
  fi
  if [ -s "$dir/stderr" ]; then
    echo "$name: the scripted run wrote to standard error:" >&2
    cat "$dir/stderr" >&2
    failed=1
    continue
  fi

  out="$("$headless" --replay "$dir/$name.gvr" --dump-dir "$dir/replay" 2>&1)" || true
  out="$(tail -n 1 <<<"$out")"  # after what the game itself writes (the farewell)
  if ! [[ "$out" =~ ^replay\ OK:\ [0-9]+\ rounds,\ [0-9]+\ answers,\ checksum\ [0-9A-F]{8}$ ]]; then
    echo "$name: $out" >&2
    failed=1
    continue
  fi

  end=end
  if [ ! -f "$dir/dumps/end.scr" ]; then
    last="$(grep -v '^#' "$script" | sed '/^[[:space:]]*$/d' | tail -n 2)"
    if [ "$(sed -n 2p <<<"$last")" != "break" ] || [[ "$(sed -n 1p <<<"$last")" != dump\ * ]]; then
      echo "$name: the run wrote no end dump and the script does not end with 'dump NAME' and 'break'" >&2
      failed=1
      continue
    fi
    end="$(sed -n '1s/^dump //p' <<<"$last")"
  fi
  same=1
  for ext in scr pal png; do
    cmp -s "$dir/dumps/$end.$ext" "$dir/replay/end.$ext" || { echo "$name: end.$ext differs from the run's $end.$ext" >&2; same=0; }
  done
  timing='VirtualMs|Retraces'
  if ! diff -q <(grep -Ev "\"($timing)\"" "$dir/dumps/$end.json") <(grep -Ev "\"($timing)\"" "$dir/replay/end.json") >/dev/null; then
    echo "$name: end.json differs from the run's $end.json" >&2
    same=0
  fi
  [ "$same" -eq 1 ] || { failed=1; continue; }
  note=""
  if ! cmp -s "$dir/dumps/$end.json" "$dir/replay/end.json"; then
    run_t="$(grep -E "\"($timing)\"" "$dir/dumps/$end.json" | tr -d ' \n')"
    rep_t="$(grep -E "\"($timing)\"" "$dir/replay/end.json" | tr -d ' \n')"
    note=" (run's $end: $run_t, replay: $rep_t)"
  fi

  cp "$dir/$name.gvr" "$here/$name.gvr"
  echo "$name.gvr: $(stat -c %s "$here/$name.gvr") bytes, $out; end dump equal$note"
done

exit "$failed"
