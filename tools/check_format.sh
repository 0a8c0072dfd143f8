#!/usr/bin/env bash
# Checks that every C++ file git tracks is formatted as .clang-format says;
# with --fix, formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format not installed: skipped"; exit 0; }
if [ "${1:-}" = --fix ]; then
  git ls-files '*.cpp' '*.h' | xargs clang-format -i
  exit 0
fi
bad="$(git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 | grep -E "^[^ ].*: (warning|error):" |
  sed -E 's/:[0-9]+:[0-9]+: .*//' | sort -u || true)"
if [ -n "$bad" ]; then
  sed 's/^/not formatted: /' <<<"$bad"
  echo "clang-format: run tools/check_format.sh --fix"
  exit 1
fi
echo "clang-format: clean"
