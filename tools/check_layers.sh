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
  [headless]="net replay game computer shop setup ballistics panel battlefield ui data core host"
  [net]="replay game computer shop setup ballistics panel battlefield ui data core host"
)
# The machines the game runs on stand on top, beside each other.
top="replay game computer shop setup ballistics panel battlefield ui data core host"
# The folder an include line reaches: its first folder, or host/NAME for a
# machine's own files (host/sdl/..., host/web/...), which count as on top.
target_of() {
  local path
  path="$(sed -E 's/.*#include "([^"]*)".*/\1/' <<<"$1")"
  case "$path" in
    host/*/*) path="${path#host/}"; echo "host/${path%%/*}" ;;
    *) echo "${path%%/*}" ;;
  esac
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
  done < <(grep -rn '#include "[a-z_]*/' "$folder" --include='*.h' --include='*.cpp' | grep -v '^[^:]*:[0-9]*://' |
           grep -v '^host/[a-z_]*/' || true)
done
# The interface is host/*.h at the bottom; the SDL window and the browser page
# in host/sdl and host/web are machines on top: only they themselves (and the
# mains, the tests and the benchmarks, outside src/) include their files.
for machine in host/*/; do
  [ -d "$machine" ] || continue
  while IFS= read -r line; do
    target="$(target_of "$line")"
    if [[ " $top net ${machine%/} " != *" $target "* ]]; then
      echo "upward include: ${line%%:*} includes $target/"
      bad=1
    fi
  done < <(grep -rn '#include "[a-z_]*/' "$machine" --include='*.h' --include='*.cpp' || true)
done
exit $bad
