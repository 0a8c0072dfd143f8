#!/usr/bin/env bash
# The comments that keep a quirk in place and docs/quirks.md agree: every
#   // Kept as it was: docs/quirks.md, "NAME".
# in src/ names an entry (a bold title, or a section for a group of places),
# and every entry is named by at least one place. Prints what disagrees and
# exits 1 when something does.
set -euo pipefail
cd "$(dirname "$0")/.."
doc=docs/quirks.md
entries="$(sed -nE 's/^- \*\*(.*)\.\*\*.*/\1/p' "$doc" | sort -u)"
sections="$(sed -nE 's/^## (.*)/\1/p' "$doc" | sort -u)"
pointers="$(grep -rhoE 'Kept as it was: docs/quirks\.md, "[^"]*"' src | sed -E 's/.*, "(.*)"$/\1/' | sort -u)"
bad=0
while IFS= read -r name; do
  [ -n "$name" ] || continue
  if ! grep -qxF -- "$name" <<<"$entries" && ! grep -qxF -- "$name" <<<"$sections"; then
    echo "no entry in $doc for: $name ($(grep -rlF "docs/quirks.md, \"$name\"" src | tr '\n' ' '))"
    bad=1
  fi
done <<<"$pointers"
while IFS= read -r name; do
  [ -n "$name" ] || continue
  if ! grep -qxF -- "$name" <<<"$pointers"; then
    echo "no place in src/ points to the entry: $name"
    bad=1
  fi
done <<<"$entries"
exit $bad
