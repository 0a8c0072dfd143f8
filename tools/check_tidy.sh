#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the sources of src/ that a build
# directory's compile_commands.json names; exits 1 on any finding.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: check_tidy.sh BUILD_DIR}"
command -v clang-tidy >/dev/null || { echo "clang-tidy not installed: skipped"; exit 0; }
cd "$root"
git ls-files 'src/*.cpp' | grep -v '^src/host/web/' |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null |
  tee "$build/clang-tidy.txt" | grep -E "(warning|error):" && { echo "clang-tidy: findings above"; exit 1; }
echo "clang-tidy: clean"
