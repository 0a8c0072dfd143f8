#!/usr/bin/env bash
# Builds the Debian packages build/package/gorvanta_VERSION_ARCH.deb (the
# game) and gorvanta-relay_VERSION_ARCH.deb (the relay server) with
# debhelper (dpkg-buildpackage, from debian/) on a copy of the tree, so the
# tree itself stays clean, then checks them with lintian --pedantic. Exits 1
# when lintian reports an error or a warning (its pedantic and info notes
# are shown, not counted). GORVANTA_JOBS sets the build's parallel jobs
# (default 3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" package
out="$root/build/package"
copy="$out/work/gorvanta"
rm -rf "$out/work"
mkdir -p "$copy"

# The tree as it stands: tracked and new files, nothing that git ignores (no
# build/, no node_modules/).
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z -co --exclude-standard) |
    (cd "$root" && while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
    (cd "$root" && tar --null -T - -cf -) | tar -xf - -C "$copy"
else
  tar -C "$root" --exclude=./build --exclude=./tests/web/node_modules -cf - . | tar -xf - -C "$copy"
fi

echo "== building the package"
(cd "$copy" && DEB_BUILD_OPTIONS="parallel=${GORVANTA_JOBS:-3}" dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log"
  echo "package: the build failed; the whole log is $out/build.log"
  exit 1
}
version="$(cd "$copy" && dpkg-parsechangelog -S Version)"
arch="$(dpkg --print-architecture)"
rm -f "$out"/*.deb
debs=()
for package in $(cd "$copy" && dh_listpackages); do
  deb="${package}_${version}_${arch}.deb"
  mv "$out/work/$deb" "$out/$deb"
  debs+=("$out/$deb")
  echo "package: $out/$deb"
done
rm -rf "$out/work"

echo "== lintian --pedantic"
lintian --pedantic --display-info --fail-on error,warning "${debs[@]}" && status=0 || status=$?
[ "$status" -eq 0 ] && echo "lintian: no error, no warning"
exit "$status"
