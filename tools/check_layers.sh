#!/usr/bin/env bash
# The folders of src/ include only downward: each may include itself and the
# folders listed for it. Prints every include that runs the other way and
# exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"
declare -A below=(
  [host]=""
  [core]=""
  [data]="core"
  [ui]="data core host"
  [battlefield]="ui data core host"
  [panel]="ui data core host"
  [ballistics]="panel battlefield ui data core host"
  [computer]="ballistics panel battlefield ui data core host"
  [shop]="ballistics panel battlefield ui data core host"
  [setup]="battlefield ui data core host"
  [game]="computer shop setup ballistics panel battlefield ui data core host"
  [replay]="core host"
  [relay]="net replay game computer shop setup ballistics panel battlefield ui data core host"
  [headless]="relay net replay game computer shop setup ballistics panel battlefield ui data core host"
  [net]="replay game computer shop setup ballistics panel battlefield ui data core host"
  [window]="relay net replay game computer shop setup ballistics panel battlefield ui data core host"
  [page]="replay game computer shop setup ballistics panel battlefield ui data core host"
)
# The folder an include line reaches: its first folder.
target_of() {
  local path
  path="$(sed -E 's/.*#include "([^"]*)".*/\1/' <<<"$1")"
  echo "${path%%/*}"
}
bad=0
for folder in "${!below[@]}"; do
  [ -d "$folder" ] || continue
  allowed=" $folder ${below[$folder]} "
  while IFS= read -r line; do
    file="${line%%:*}"
    target="$(target_of "$line")"
    if [[ "$allowed" != *" $target "* ]]; then
      echo "upward include: $file includes $target/"
      bad=1
    fi
  done < <(grep -rn '#include "[a-z_]*/' "$folder" --include='*.h' --include='*.cpp' | grep -v '^[^:]*:[0-9]*://' || true)
done
exit $bad
