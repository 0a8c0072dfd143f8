#!/usr/bin/env bash
# A program's --help and its manual page agree: --help prints on standard
# output and exits 0 (5 when standard output cannot be written), the manual
# page documents exactly the options --help lists, man reads the page without
# a warning, and help2man (when installed) makes a page of every option.
# Usage: check_help.sh PROGRAM MANUAL_PAGE. Prints what disagrees and exits 1
# when something does.
set -euo pipefail
program="$1"
page="$2"
name="$(basename "$program")"
bad=0
fail() {
  echo "check_help: $name: $*"
  bad=1
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$program" --help >"$work/out" 2>"$work/err" && rc=0 || rc=$?
[ "$rc" -eq 0 ] || fail "--help exits with $rc"
[ ! -s "$work/err" ] || fail "--help writes to standard error: $(head -n1 "$work/err")"
head -n1 "$work/out" | grep -q "^Usage: $name " || fail "--help does not begin with 'Usage: $name '"
"$program" -h >"$work/short" 2>/dev/null || fail "-h fails"
cmp -s "$work/out" "$work/short" || fail "-h and --help differ"
if [ -w /dev/full ]; then
  "$program" --help >/dev/full 2>/dev/null && rc=0 || rc=$?
  [ "$rc" -eq 5 ] || fail "--help into a full disk exits with $rc, not 5"
fi

# Every long option named anywhere in the text.
options() { grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u; }
help_options="$(options <"$work/out")"
# The page's OPTIONS section; its synopsis names none that --help lacks.
page_text="$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page")"
page_options="$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' <<<"$page_text" | options)"
if [ "$help_options" != "$page_options" ]; then
  fail "--help and the OPTIONS of $(basename "$page") name different options (< help, > page):"
  diff <(echo "$help_options") <(echo "$page_options") | grep '^[<>]' | sed 's/^/  /' || true
fi
synopsis_options="$(sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' <<<"$page_text" | options)"
extra="$(comm -13 <(echo "$help_options") <(echo "$synopsis_options"))"
[ -z "$extra" ] || fail "the SYNOPSIS of $(basename "$page") names options --help lacks: $extra"

if command -v man >/dev/null 2>&1; then
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)" || true
  [ -z "$warnings" ] || fail "man warns about $(basename "$page"): $warnings"
fi

if command -v help2man >/dev/null 2>&1; then
  if help2man -N -s 6 -o "$work/made.6" "$program" 2>"$work/h2m"; then
    made="$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$work/made.6")"
    grep -q '^\.SH SYNOPSIS' <<<"$made" || fail "help2man finds no usage line"
    # help2man makes an entry (.TP, then the option's line) of each option.
    entries="$(grep -A1 '^\.TP' <<<"$made" | grep -v '^\.TP\|^--$' | options)"
    if [ "$entries" != "$help_options" ]; then
      fail "help2man makes entries of other options than --help lists (< help, > entries):"
      diff <(echo "$help_options") <(echo "$entries") | grep '^[<>]' | sed 's/^/  /' || true
    fi
  else
    fail "help2man fails: $(cat "$work/h2m")"
  fi
fi
exit $bad
