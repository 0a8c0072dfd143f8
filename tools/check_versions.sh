#!/usr/bin/env bash
# The release is said once, in the top CMakeLists.txt; everything else that
# names it must agree: CHANGELOG.md (newest first), the metainfo's releases
# (the same versions and dates, in the same order), debian/changelog, and
# the --version of every program given (its name, the release, and the
# recordings' versions of src/replay/codec.h). Prints what disagrees and
# exits 1 when something does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bad=0
fail() {
  echo "check_versions: $*"
  bad=1
}

version="$(sed -nE 's/^project\(Gorvanta VERSION ([0-9]+\.[0-9]+\.[0-9]+)[ )].*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || fail "no project(Gorvanta VERSION X.Y.Z ...) in CMakeLists.txt"

changelog="$(sed -nE 's/^## ([0-9][^ ]*) - ([0-9]{4}-[0-9]{2}-[0-9]{2})$/\1 \2/p' "$root/CHANGELOG.md")"
[ -n "$changelog" ] || fail "CHANGELOG.md has no release (## X.Y.Z - YYYY-MM-DD)"
newest="$(head -n1 <<<"$changelog" | cut -d' ' -f1)"
[ "$newest" = "$version" ] || fail "CHANGELOG.md's newest release is $newest, CMakeLists.txt says $version"
if [ "$(sort -t' ' -k2,2r -s <<<"$changelog")" != "$changelog" ]; then
  fail "CHANGELOG.md is not newest first"
fi

metainfo="$root/dist/io.github.gorvanta.Gorvanta.metainfo.xml"
releases="$(grep -oE '<release version="[^"]*" date="[^"]*"' "$metainfo" |
  sed -E 's/<release version="([^"]*)" date="([^"]*)"/\1 \2/')"
if [ "$releases" != "$changelog" ]; then
  fail "the metainfo's releases differ from CHANGELOG.md's:"
  diff <(echo "$changelog") <(echo "$releases") | sed 's/^/  /' || true
fi

debian="$(sed -nE '1s/^gorvanta \(([^)]*)\).*/\1/p' "$root/debian/changelog")"
[ "$debian" = "$version" ] || fail "debian/changelog's newest entry is '$debian', CMakeLists.txt says $version"

codec="$root/src/replay/codec.h"
format="$(sed -nE 's/^constexpr uint16_t kFormatVersion = ([0-9]+);/\1/p' "$codec")"
logic="$(sed -nE 's/^constexpr uint16_t kLogicVersion = ([0-9]+);/\1/p' "$codec")"
[ -n "$format" ] && [ -n "$logic" ] || fail "no kFormatVersion or kLogicVersion in $codec"
for program in "$@"; do
  name="$(basename "$program")"
  out="$("$program" --version 2>&1)" && rc=0 || rc=$?
  [ "$rc" -eq 0 ] || fail "$name --version exits with $rc"
  first="$(head -n1 <<<"$out")"
  [ "$first" = "$name $version" ] || fail "$name --version begins '$first', not '$name $version'"
  grep -qxF "recordings: format $format, game logic $logic" <<<"$out" ||
    fail "$name --version does not say 'recordings: format $format, game logic $logic'"
  grep -qF "GPL-3.0-or-later" <<<"$out" || fail "$name --version does not name the licence"
done
exit $bad
