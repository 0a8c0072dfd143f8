#!/usr/bin/env bash
# The layers of src/ as src/layers.txt lists them (the list the build reads
# too): every folder of src/ is a layer, each builds only on layers listed
# before it, each includes only itself and the layers below it (directly or
# further down), no include climbs out with "../", and the README's layout
# table says what the list says. Prints every fault and exits 1 when there is
# one. With --table, prints the README's table made from the list instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
list="$root/src/layers.txt"
declare -A below=()
order=()
table="| Folder | Builds on | What |"$'\n'"|---|---|---|"
bad=0
fault() {
  echo "$1"
  bad=1
}
trim() {
  local s="$1"
  s="${s#"${s%%[![:space:]]*}"}"
  echo "${s%"${s##*[![:space:]]}"}"
}
while IFS= read -r line; do
  [[ -z "$(trim "$line")" || "$line" == \#* ]] && continue
  IFS='|' read -r name deps what <<<"$line"
  name="$(trim "$name")"
  what="$(trim "$what")"
  [[ "$name" =~ ^[a-z_]+$ ]] || { fault "src/layers.txt: bad folder name '$name'"; continue; }
  [ -n "${below[$name]+x}" ] && fault "src/layers.txt: $name is listed twice"
  all=""
  for dep in $deps; do
    if [ -z "${below[$dep]+x}" ]; then
      fault "src/layers.txt: $name builds on $dep, which is not listed before it"
      continue
    fi
    all="$all $dep ${below[$dep]}"
  done
  below[$name]="$(tr ' ' '\n' <<<"$all" | sed '/^$/d' | sort -u | tr '\n' ' ')"
  order+=("$name")
  on="$(for dep in $deps; do printf '`%s`, ' "$dep"; done)"
  on="${on%, }"
  table+=$'\n'"| \`src/$name\` | ${on:-—} | $what |"
done <"$list"
if [ "${1:-}" = "--table" ]; then
  echo "$table"
  exit $bad
fi
cd "$root/src"
for folder in */; do
  folder="${folder%/}"
  [ -n "${below[$folder]+x}" ] || fault "src/$folder is not a layer of src/layers.txt"
done
for folder in "${order[@]}"; do
  [ -d "$folder" ] || continue
  allowed=" $folder ${below[$folder]} "
  while IFS= read -r hit; do
    file="${hit%%:*}"
    [[ "$hit" =~ include[[:space:]]*\"([^\"]*)\" ]] || continue
    path="${BASH_REMATCH[1]}"
    target="${path%%/*}"
    if [[ "$path" == *..* ]]; then
      fault "include climbs out: src/$file includes $path"
    elif [[ "$path" == */* && "$allowed" != *" $target "* ]]; then
      fault "upward include: src/$file includes $target/"
    fi
  done < <(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" --include='*.h' --include='*.cpp' || true)
done
# The README's layout table is the list's.
readme="$(sed -n '/^| Folder | Builds on | What |$/,/^$/p' "$root/README.md" | sed '/^$/d')"
if [ "$readme" != "$table" ]; then
  fault "README.md's layout table differs from src/layers.txt; tools/check_layers.sh --table prints it:"
  diff <(echo "$readme") <(echo "$table") || true
fi
exit $bad
