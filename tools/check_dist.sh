#!/usr/bin/env bash
# The files that tie the game into a desktop are sound and agree with each
# other: the desktop entry (desktop-file-validate), the metainfo
# (appstreamcli validate), the type of recordings' files (update-mime-database
# takes it silently, *.gvr and the recordings' first bytes find it), and one
# id for the entry, the metainfo and the icon, one type for the entry, the
# metainfo and the type's file; the relay's systemd unit (systemd-analyze
# verify takes it without a word, and its exposure, by systemd-analyze
# security, stays at 2.0 or below: "hardened"). Exits 77 (skipped) when a tool is missing,
# 1 with what is wrong when something is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
id=io.github.gorvanta.Gorvanta
desktop="$root/dist/$id.desktop"
metainfo="$root/dist/$id.metainfo.xml"
mime="$root/dist/$id.mime.xml"
for tool in desktop-file-validate appstreamcli update-mime-database systemd-analyze; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check_dist: $tool is not installed (scripts/deps.sh installs it); skipped"
    exit 77
  fi
done
bad=0
fail() {
  echo "check_dist: $*"
  bad=1
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

out="$(desktop-file-validate "$desktop" 2>&1)" || true
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$metainfo" >"$work/as" 2>&1 || fail "appstreamcli validate: $(cat "$work/as")"

mkdir -p "$work/mime/packages"
cp "$mime" "$work/mime/packages/$id.xml"
out="$(XDG_DATA_DIRS="$work" XDG_DATA_HOME="$work" update-mime-database "$work/mime" 2>&1)" ||
  fail "update-mime-database fails: $out"
[ -z "$out" ] || fail "update-mime-database: $out"
type="$(sed -nE 's/.*<mime-type type="([^"]*)".*/\1/p' "$mime")"
[ -f "$work/mime/${type}.xml" ] || fail "no type $type in the database made from $(basename "$mime")"
grep -qxF "50:$type:*.gvr" "$work/mime/globs2" || fail "*.gvr does not lead to $type"
# The magic must be the recordings' own first eight bytes.
recording="$(ls "$root"/tests/replays/*.gvr | head -n1)"
head -c 8 "$recording" >"$work/first"
# In the database's magic file: "[priority:type]", a newline, ">0=", the
# length (two bytes, big-endian), the bytes.
at="$(grep -boaF ":$type]" "$work/mime/magic" | head -n1 | cut -d: -f1)"
if [ -z "$at" ]; then
  fail "no magic for $type"
else
  { printf '>0=\000\010'; cat "$work/first"; } >"$work/expected"
  tail -c +"$((at + ${#type} + 4))" "$work/mime/magic" | head -c 13 >"$work/rule"
  cmp -s "$work/rule" "$work/expected" || fail "the magic of $type is not the first bytes of a recording"
fi

key() { sed -nE "s/^$1=(.*)/\\1/p" "$desktop"; }
[ "$(key Icon)" = "$id" ] || fail "the desktop entry's Icon is '$(key Icon)', not $id"
[ "$(key MimeType)" = "$type;" ] || fail "the desktop entry's MimeType is '$(key MimeType)', not '$type;'"
[[ "$(key Exec)" == *" %f" ]] || fail "the desktop entry's Exec does not pass a file (%f)"
grep -qF "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $id.desktop"
grep -qF "<mediatype>$type</mediatype>" "$metainfo" || fail "the metainfo does not provide $type"

# The unit as installed, starting a stand-in program (verify wants its
# command to exist); its manual page is checked with the program's help.
unit="$root/dist/gorvanta-relay.service"
grep -q '^ExecStart=/usr/local/bin/gorvanta-relay ' "$unit" ||
  fail "$(basename "$unit")'s ExecStart does not start /usr/local/bin/gorvanta-relay (CMake puts the installed path there)"
printf '#!/bin/sh\n' >"$work/gorvanta-relay"
chmod +x "$work/gorvanta-relay"
mkdir -p "$work/unit"
sed "s#^ExecStart=/usr/local/bin/gorvanta-relay #ExecStart=$work/gorvanta-relay #" "$unit" >"$work/unit/gorvanta-relay.service"
out="$(systemd-analyze verify --man=no "$work/unit/gorvanta-relay.service" 2>&1)" && rc=0 || rc=$?
[ "$rc" -eq 0 ] && [ -z "$out" ] || fail "systemd-analyze verify (exit $rc): $out"
if ! out="$(systemd-analyze security --offline=true --threshold=20 "$work/unit/gorvanta-relay.service" 2>&1)"; then
  fail "the relay's unit is exposed more than 2.0: $(tail -n1 <<<"$out")"
fi
exit $bad
