#!/usr/bin/env bash
# tools/soak_input.sh plays a different script for every run of every seed:
# run numbers (seed * 100000 + run) beyond what awk's generator takes once
# all played one and the same script. Each pair below must differ, and the
# same run must give the same script again.
set -euo pipefail
soak="$(dirname "$0")/../tools/soak_input.sh"
script_of() { "$soak" --script-of "$1" | md5sum; }
fail=0
while read -r a b; do
  if [ "$(script_of "$a")" = "$(script_of "$b")" ]; then
    echo "runs $a and $b play the same script"
    fail=1
  fi
done <<'PAIRS'
2147400000 2147500000
2147500000 2147600000
2147500000 2147500001
2147483647 2147483648
999999999900000 999999999900001
0 1
PAIRS
[ "$(script_of 2147500000)" = "$(script_of 2147500000)" ] || { echo "one run, two scripts"; fail=1; }
if "$soak" --script-of 12x >/dev/null 2>&1; then echo "a seed that is no number was taken"; fail=1; fi
exit $fail
