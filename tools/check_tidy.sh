#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the sources of src/ that a build
# directory's compile_commands.json names; exits 1 on any finding.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: check_tidy.sh BUILD_DIR}"
command -v clang-tidy >/dev/null || { echo "clang-tidy not installed: skipped"; exit 0; }
cd "$root"
# Only what the build compiles: the page's own glue (the browser host, its
# main) is built by emscripten alone and is not in a native database.
compiled="$(sed -nE 's/^ *"file": "(.*)",?$/\1/p' "$build/compile_commands.json")"
sources=()
while IFS= read -r f; do
  if grep -qxF "$root/$f" <<<"$compiled"; then sources+=("$f"); else echo "clang-tidy: $f is not built here: skipped"; fi
done < <(git ls-files 'src/*.cpp')
# clang-tidy exits non-zero on its findings (warnings are errors), and so
# does xargs then: the findings themselves decide, read from the report.
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet >"$build/clang-tidy.txt" 2>/dev/null || true
if grep -E "(warning|error):" "$build/clang-tidy.txt"; then
  echo "clang-tidy: findings above"
  exit 1
fi
echo "clang-tidy: clean"
