#!/usr/bin/env bash
# GUI tests of the purge: the real Marlovent.exe under Wine on a private Xvfb
# screen, Borrar pressed twice beside copies of the client databases, and the
# files checked afterwards (tests/gui/purge_gui.py says what is checked).
#
# Usage: tests/gui/run_purge_gui_tests.sh NATIVE_BUILD_DIR WINDOWS_BUILD_DIR...
#   NATIVE_BUILD_DIR holds tools/jetdump, tools/jetcheck and tools/mkclientes
#   (build/native); each WINDOWS_BUILD_DIR holds shell/win32/Marlovent.exe and
#   tests/gui/gui_driver.exe (build/win64, build/win32). The first one's
#   driver drives every build.
# Environment: WINEPREFIX (default build/wine), MARLOVENT_FIXTURES.
# Ends with "purge-gui: N passed, N failed".
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 NATIVE_BUILD_DIR WINDOWS_BUILD_DIR..." >&2; exit 2; }
native=$(realpath "$1")
shift

. "$ROOT/scripts/lib.sh"
wine_env
for tool in wine Xvfb; do
  command -v "$tool" >/dev/null || die "run_purge_gui_tests: $tool is missing (scripts/lib.sh: ensure_wine)"
done
for tool in jetdump jetcheck mkclientes; do
  [ -x "$native/tools/$tool" ] || die "run_purge_gui_tests: no $native/tools/$tool"
done
builds=()
for b in "$@"; do
  b=$(realpath "$b")
  [ -f "$b/shell/win32/Marlovent.exe" ] || die "run_purge_gui_tests: no $b/shell/win32/Marlovent.exe"
  builds+=("$b")
done

WORK=$ROOT/build/gui-purge
rm -rf "$WORK"
mkdir -p "$WORK"
trap end_wine_session EXIT
start_wine_session

fixtures=${MARLOVENT_FIXTURES:-$ROOT/../shared/fixtures}
[ -d "$fixtures" ] || fixtures=""
python3 "$ROOT/tests/gui/purge_gui.py" --driver "${builds[0]}/tests/gui/gui_driver.exe" \
  --jetdump "$native/tools/jetdump" --jetcheck "$native/tools/jetcheck" --mkclientes "$native/tools/mkclientes" \
  --mdb-reader "$ROOT/build/node/node_modules/mdb-reader" --fixtures "$fixtures" --work "$WORK" "${builds[@]}"
