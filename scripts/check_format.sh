#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from .clang-format. The layout
# is what clang-format 14 writes (Debian 12's); another major version formats a
# few constructs differently, so the check runs that one only.
# Usage: scripts/check_format.sh [--fix]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$MARLOVENT_ROOT"

apt_install clang-format-14
tool=clang-format-14
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  "$tool" -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  "$tool" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  note "These files differ from .clang-format ($("$tool" --version | head -1)):"
  printf '  %s\n' "${bad[@]}" >&2
  note "scripts/check_format.sh --fix formats them."
  exit 1
fi
note "Every C++ file is as .clang-format lays it out."
