#!/usr/bin/env bash
# One game through a relay on 127.0.0.1, played as the README's "Through a
# relay" starts it: gorvanta-relay, a host window and a guest window (slot
# 2) on an X display of its own (Xvfb), and the page in headless Chromium
# joining as slot 3, both by the invite code the host shows. Three human
# players, one round; keys go to each window (xdotool) and to the page
# (playwright-core) in their player's turn. Screenshots of the three during
# play go to WORK/shots/.
#
#   tools/demo_relay_game.sh [BUILD_DIR [SITE_DIR [WORK_DIR]]]
#
# BUILD_DIR: build/test-plain; SITE_DIR: build/web/site (scripts/web.sh
# --build); WORK_DIR: BUILD_DIR/demo-relay-game. Exit 0 when the programs
# all end with 0, the guest window's recording is the host's byte for byte,
# the host's recording replays bit-exact and the page's last picture is the
# replay's end; 1 when a check fails or the run takes over three minutes;
# 77 (skipped, with the reason) when Chromium, the page's site, Xvfb,
# xdotool, xwd or playwright-core (npm ci in tests/web) is missing. Every
# process it starts ends with it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/test-plain}")"
site="$(realpath -m "${2:-$root/build/web/site}")"
work="$(realpath -m "${3:-$build/demo-relay-game}")"
if [ ! -d "$root/tests/web/node_modules/playwright-core" ]; then
  echo "SKIPPED: playwright-core is not installed (cd tests/web && npm ci)"
  exit 77
fi
command -v node >/dev/null || { echo "SKIPPED: node is not installed"; exit 77; }
# In a session of its own, so that whatever is left of it at the end (a
# window, Xvfb, Chromium) goes with its process group.
setsid timeout -k 10 180 node "$root/tests/web/relay_game.mjs" "$build" "$site" "$work" &
pid=$!
# shellcheck disable=SC2317  # called by the trap
end() {
  kill -0 -- "-$pid" 2>/dev/null || return 0
  kill -TERM -- "-$pid" 2>/dev/null || true
  sleep 2
  kill -KILL -- "-$pid" 2>/dev/null || true
}
trap end EXIT
trap 'exit 1' INT TERM HUP
status=0
wait "$pid" || status=$?
[ "$status" -eq 124 ] && echo "FAIL: not done within 180 s"
exit "$status"
