#!/usr/bin/env bash
# Runs tests/wine/cross_build_lock.py: the native jetsql and the Windows ones
# under Wine deleting from one file at once.
# Usage: tests/wine/run_cross_build_lock.sh NATIVE_BUILD_DIR WINDOWS_BUILD_DIR...
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 NATIVE_BUILD_DIR WINDOWS_BUILD_DIR..." >&2; exit 2; }
. "$ROOT/scripts/lib.sh"
wine_env
command -v wine >/dev/null || die "run_cross_build_lock: wine is missing (scripts/lib.sh: ensure_wine)"
ensure_wine_prefix
python3 "$ROOT/tests/wine/cross_build_lock.py" --native "$1" "${@:2}"
