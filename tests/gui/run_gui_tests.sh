#!/usr/bin/env bash
# GUI tests: the real Marlovent.exe under Wine on a private Xvfb screen, driven
# from outside by gui_driver.exe. Each case gets a fresh folder with the
# program and, as the case needs, a database beside it.
#
# Usage: tests/gui/run_gui_tests.sh BUILD_DIR...
#   Each BUILD_DIR holds shell/win32/Marlovent.exe, tests/gui/gui_driver.exe and tests/gui/icon_check.exe
#   (build/win64, build/win32). The first one's driver drives every build.
# Environment:
#   MAKE_GUI_DB    the native make_gui_db, which makes the test databases
#   GOOD_DB        a good client database to use instead (else a shared one)
#   NO_TRABACLI3_DB  a database with trabajos but without TrabaCLI3 (case skipped without one)
#   WINEPREFIX     defaults to build/wine; made here when missing (scripts/lib.sh)
#   GUI_CASES      a regular expression: run only the cases whose name matches
# Screenshots go to build/gui-shots/. Ends with "N passed, N failed".
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR..." >&2; exit 2; }

. "$ROOT/scripts/lib.sh"
wine_env
WORK=$ROOT/build/gui-tests
SHOTS=$ROOT/build/gui-shots
rm -rf "$WORK"
mkdir -p "$WORK" "$SHOTS"

for tool in wine Xvfb; do
  command -v "$tool" >/dev/null || die "run_gui_tests: $tool is missing (scripts/lib.sh: ensure_wine)"
done

# A private X screen, whatever display the caller has.
cleanup() {
  end_wine_session
  rm -f "$WINEPREFIX/dosdevices/m:"
}
trap cleanup EXIT
start_wine_session

# The databases: made by make_gui_db where it can, else the shared ones.
good_db=${GOOD_DB:-}
no_trabacli3_db=${NO_TRABACLI3_DB:-}
no_trabajos_db=""
if [ -n "${MAKE_GUI_DB:-}" ] && [ -x "$MAKE_GUI_DB" ]; then
  # The databases of the refusals, and one whose purge takes a while (the
  # number of jobs it deletes goes to big.count).
  for kind in good-jet3 no-clies text-code invoiced big power-cut changed-in-place long-or huge-space; do
    "$MAKE_GUI_DB" "$kind" "$WORK/$kind.mdb" >"$WORK/$kind.count" 2>"$WORK/$kind.log" ||
      echo "note: make_gui_db could not make the $kind database: $(cat "$WORK/$kind.log")"
  done
  for kind in good no-trabacli3 no-trabajos; do
    if "$MAKE_GUI_DB" "$kind" "$WORK/$kind.mdb" 2>"$WORK/$kind.log"; then
      case $kind in
        good) [ -n "$good_db" ] || good_db=$WORK/$kind.mdb ;;
        no-trabacli3) [ -n "$no_trabacli3_db" ] || no_trabacli3_db=$WORK/$kind.mdb ;;
        no-trabajos) no_trabajos_db=$WORK/$kind.mdb ;;
      esac
    else
      echo "note: make_gui_db could not make the $kind database: $(cat "$WORK/$kind.log")"
    fi
  done
fi
fixtures=${MARLOVENT_FIXTURES:-$ROOT/../shared/fixtures}
if [ -z "$good_db" ] && [ -f "$fixtures/clientes/clientes-edge-v2000.mdb" ]; then
  good_db=$fixtures/clientes/clientes-edge-v2000.mdb
fi
if [ -z "$no_trabajos_db" ] && [ -f "$fixtures/access/testV2000.mdb" ]; then
  no_trabajos_db=$fixtures/access/testV2000.mdb
fi

driver=$(realpath "$1/tests/gui/gui_driver.exe")
passed=0
failed=0
skipped=0

# report OK NAME LOG: counts a case (OK 1: passed) and says so; a failed
# case shows its log.
report() {
  if [ "$1" -eq 1 ]; then
    passed=$((passed + 1))
    echo "PASS $2"
  else
    failed=$((failed + 1))
    echo "FAIL $2"
    sed 's/^/    /' "$3"
  fi
}

# The Windows spelling of an absolute path: Wine's drive Z: is the root
# folder. (winepath stops at 260 characters.)
winpath() {
  local p
  p=$(realpath -m "$1")
  printf 'Z:%s' "${p//\//\\}"
}

# case NAME BUILD DB|- [--cwd-db] [--root] [--long] [--dpi120] [--ldb] [--ro-file] [--ro-folder]
#   [--unchanged] [--poked] [--checks-clean] -- STEP...
# --ldb puts a lock file beside the database that names the computer
# OFICINA-PC and the user Admin; --ro-file and --ro-folder take the write
# permission from the database or from its folder; --unchanged checks that
# the database is byte for byte what it was, --poked that it is byte for
# byte what it was with the bytes of the poke steps on @DB@ written into it
# (and nothing else), --checks-clean that it passes the checker (make_gui_db).
# In the steps, @SHOT@ names the build's screenshot, @DB@ the database and
# @FOLDER@ the program's folder.
run_case() {
  local name=$1 build=$2 db=$3
  shift 3
  if [ -n "${GUI_CASES:-}" ] && ! [[ $name =~ $GUI_CASES ]]; then return 0; fi
  local cwd_db=0 root=0 long=0 dpi120=0 ldb=0 ro_file=0 ro_folder=0 unchanged=0 poked=0 checks_clean=0
  while [ "$1" != "--" ]; do
    case $1 in
      --cwd-db) cwd_db=1 ;; --root) root=1 ;; --long) long=1 ;; --dpi120) dpi120=1 ;;
      --ldb) ldb=1 ;; --ro-file) ro_file=1 ;; --ro-folder) ro_folder=1 ;; --unchanged) unchanged=1 ;;
      --poked) poked=1 ;; --checks-clean) checks_clean=1 ;;
    esac
    shift
  done
  shift
  local arch dir folder workdir exe
  arch=$(basename "$build")
  dir=$WORK/$arch/$name
  folder=$dir/program
  if [ $long -eq 1 ]; then
    # Accented, and as long as Wine still starts a program from: its
    # CreateProcess fails from 260 characters on, even with the \\?\ prefix.
    # (Longer database paths are covered by the unit tests of the path spelling.)
    local i=1
    while [ $(( ${#folder} + 40 + 14 )) -lt 250 ]; do
      folder="$folder/Año $i ñandú acentuación carpeta"
      i=$((i + 1))
    done
  fi
  mkdir -p "$folder" "$dir/cwd"
  cp "$build/shell/win32/Marlovent.exe" "$folder/"
  if [ "$db" != "-" ]; then
    local target=$folder/clientes.mdb
    [ $cwd_db -eq 1 ] && target=$dir/cwd/clientes.mdb
    cp "$db" "$target"
    chmod u+w "$target" # shared databases come read-only
    # Access's lock file: 64 bytes per holder, computer then user, each in
    # 32 bytes padded with blanks.
    [ $ldb -eq 1 ] && printf '%-32s%-32s' OFICINA-PC Admin >"${target%.mdb}.ldb"
    [ $ro_file -eq 1 ] && chmod a-w "$target"
    [ $ro_folder -eq 1 ] && chmod a-w "$folder"
  fi
  if [ $root -eq 1 ]; then
    ln -sfn "$folder" "$WINEPREFIX/dosdevices/m:"
    exe='M:\Marlovent.exe'
  else
    exe=$(winpath "$folder/Marlovent.exe")
  fi
  workdir=$(winpath "$dir/cwd")
  local steps=() s
  local shot db_path folder_path
  shot="$(winpath "$SHOTS")\\marlovent-$arch.bmp"
  db_path=$(winpath "$folder/clientes.mdb")
  folder_path=$(winpath "$folder")
  for s in "$@"; do
    s=${s//@SHOT@/$shot}
    s=${s//@FOLDER@/$folder_path}
    steps+=("${s//@DB@/$db_path}")
  done
  # Programs read the screen's resolution from the registry as they start.
  [ $dpi120 -eq 1 ] && wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
  local ok=0 attempt
  for attempt in 1 2; do
    timeout 90 wine "$driver" "$exe" "$workdir" "${steps[@]}" >"$dir.log" 2>&1 && ok=1
    # Wine now and then fails to create a process (the driver, or the program
    # from the driver) right after the previous one ended: nothing ran, so
    # it is tried once more.
    if [ $ok -eq 0 ] && [ $attempt -eq 1 ] &&
      grep -qE 'ShellExecuteEx failed|FAIL: cannot start' "$dir.log"; then
      sleep 2
      continue
    fi
    break
  done
  [ $dpi120 -eq 1 ] && wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
  chmod u+w "$folder"
  if [ $ok -eq 1 ] && [ $unchanged -eq 1 ] && ! cmp -s "$db" "$folder/clientes.mdb"; then
    ok=0
    echo "FAIL: the database changed" >>"$dir.log"
  fi
  if [ $ok -eq 1 ] && [ $poked -eq 1 ]; then
    local pokes=()
    for s in "$@"; do
      [[ $s == poke=@DB@\|* ]] && pokes+=("${s#poke=@DB@|}")
    done
    cp "$db" "$dir/expected.mdb"
    python3 -c 'import sys
with open(sys.argv[1], "r+b") as f:
    for p in sys.argv[2:]:
        at, data = p.split("|")
        f.seek(int(at))
        f.write(bytes.fromhex(data))' "$dir/expected.mdb" "${pokes[@]}"
    if ! cmp -s "$dir/expected.mdb" "$folder/clientes.mdb"; then
      ok=0
      echo "FAIL: the database holds more than the damage" >>"$dir.log"
    fi
  fi
  if [ $ok -eq 1 ] && [ $checks_clean -eq 1 ] && ! "$MAKE_GUI_DB" check "$folder/clientes.mdb" >>"$dir.log" 2>&1; then
    ok=0
    echo "FAIL: the database does not check clean" >>"$dir.log"
  fi
  report $ok "$arch $name" "$dir.log"
  [ $root -eq 1 ] && rm -f "$WINEPREFIX/dosdevices/m:"
  return 0
}

skip() {
  skipped=$((skipped + 1))
  echo "SKIP $*"
}

# The lines of the refusal messages.
refused='No se pudo borrar el registro actual de la tabla «trabajos».\n'
in_use='Motivo: la base de datos está en uso por otro usuario.\n'
read_only='Motivo: la base de datos es de solo lectura y no se puede cambiar.\n'
read_only_folder='Motivo: la carpeta de la base de datos es de solo lectura y no se puede cambiar.\nCarpeta: @FOLDER@\n'
kept='\n\nLo ya hecho se conserva y el programa sigue en marcha.'

damaged=$WORK/damaged.mdb
head -c 8192 /dev/urandom >"$damaged"

for build in "$@"; do
  build=$(realpath "$build")
  arch=$(basename "$build")
  [ -f "$build/shell/win32/Marlovent.exe" ] || { echo "no $build/shell/win32/Marlovent.exe" >&2; exit 1; }
  # The window's own icons, big and small, as WM_GETICON gives them.
  if [ -z "${GUI_CASES:-}" ] || [[ icons =~ $GUI_CASES ]]; then
    ok=0
    timeout 60 wine "$build/tests/gui/icon_check.exe" >"$WORK/icons-$arch.log" 2>&1 && ok=1
    report $ok "$arch icons" "$WORK/icons-$arch.log"
  fi
  run_case no-database "$build" - -- failure-box
  run_case damaged "$build" "$damaged" -- failure-box
  if [ -n "$good_db" ]; then
    run_case database-only-in-working-folder "$build" "$good_db" --cwd-db -- failure-box
  else
    skip "$arch database-only-in-working-folder (no good database)"
  fi
  if [ -n "$no_trabajos_db" ]; then
    run_case without-trabajos "$build" "$no_trabajos_db" -- failure-box
  else
    skip "$arch without-trabajos (no database without trabajos)"
  fi
  if [ -n "$no_trabacli3_db" ]; then
    run_case without-TrabaCLI3 "$build" "$no_trabacli3_db" -- failure-box
  else
    skip "$arch without-TrabaCLI3 (no database without TrabaCLI3)"
  fi
  # TrabaCLI3 beyond Jet's limits: refused like any record source that cannot be run.
  for kind in long-or huge-space; do
    if [ -s "$WORK/$kind.mdb" ]; then
      run_case "trabacli3-$kind" "$build" "$WORK/$kind.mdb" --unchanged -- failure-box
    else
      skip "$arch trabacli3-$kind (no make_gui_db)"
    fi
  done
  if [ -z "$good_db" ]; then
    skip "$arch window cases (no good database)"
    continue
  fi
  run_case window-keys "$build" "$good_db" -- window layout focus=Command1 shot=@SHOT@ \
    key=TAB focus=Command6 key=TAB focus=Text7 key=TAB focus=Command1 \
    key=SHIFT+TAB focus=Text7 key=SHIFT+TAB focus=Command6 key=SHIFT+TAB focus=Command1 \
    key=ESC alive focus=Command1 key=SHIFT+TAB focus=Text7 key=ENTER key=ESC alive focus=Text7 \
    key=ALT+S exits
  run_case notice "$build" "$good_db" -- window key=SHIFT+TAB focus=Text7 notice-readonly focus=Text7 \
    switch-away focus=Text7 key=TAB focus=Command1 close exits
  run_case close-box "$build" "$good_db" -- window close exits
  if [ "$good_db" = "$WORK/good.mdb" ]; then
    # make_gui_db's TrabaCLI3 starts with client 1's pending job AV-1.
    run_case bound-boxes "$build" "$good_db" -- window text1='1|AV-1|0' close exits
    # Its one pending job of an inactive client goes at the first click. After
    # each message box the focus is back on the button, and the bound boxes
    # show where Data1 stands: on no row of the purge selection, now empty.
    run_case purge-and-focus "$build" "$good_db" -- window focus=Command1 key=ENTER \
      message='1 trabajos borrados' focus=Command1 text1='||' key=SPACE message='No hay trabajos para borrar' \
      focus=Command1 alive key=SHIFT+TAB focus=Text7 close exits
    # Another user writing the file: the deletion is refused, the error is
    # reported, wholly in Spanish, and the program goes on.
    run_case untrapped-error "$build" "$good_db" -- window hold=@DB@ key=ENTER \
      message="${refused}${in_use}Archivo: @DB@${kept}" focus=Command1 alive close exits
    run_case in-use-lock-file "$build" "$good_db" --ldb -- window hold=@DB@ key=ENTER \
      message="${refused}${in_use}En uso por: OFICINA-PC (usuario Admin)\nArchivo: @DB@${kept}" \
      focus=Command1 alive close exits
    # A database the program can only read: the window opens, and each click
    # says so, deleting nothing.
    for ro in file folder; do
      for jet in 4 3; do
        db=$good_db
        [ $jet = 3 ] && db=$WORK/good-jet3.mdb
        [ -f "$db" ] || { skip "$arch read-only-$ro-jet$jet (no database)"; continue; }
        said=$read_only
        [ $ro = folder ] && said=$read_only_folder
        run_case "read-only-$ro-jet$jet" "$build" "$db" --ro-$ro --unchanged -- window key=ENTER \
          message="${refused}${said}Archivo: @DB@${kept}" focus=Command1 key=ENTER \
          message="${refused}${said}Archivo: @DB@${kept}" close exits
      done
    done
    if [ -f "$WORK/invoiced.mdb" ]; then
      run_case invoiced-job "$build" "$WORK/invoiced.mdb" --unchanged -- window key=ENTER \
        message="${refused}Motivo: hay registros de la tabla «facturas» que dependen de este por la relación «trabajosfacturas».\nArchivo: @DB@${kept}" \
        focus=Command1 alive close exits
    fi
    if [ -f "$WORK/no-clies.mdb" ]; then
      run_case missing-field "$build" "$WORK/no-clies.mdb" --unchanged -- window key=ENTER \
        message="No se pudo abrir «TrabaCLI3» en la base de datos.\nMotivo: el campo «clies» no existe en la base de datos.\nArchivo: @DB@${kept}" \
        focus=Command1 alive close exits
    fi
    if [ -f "$WORK/text-code.mdb" ]; then
      run_case client-code-not-a-number "$build" "$WORK/text-code.mdb" --unchanged -- window key=ENTER \
        message="No se pudo completar la operación con la base de datos.\nMotivo: el valor «abc» del campo «CLICOD» no es un número.${kept}" \
        focus=Command1 alive close exits
    fi
    # A job's client changed in place beside its own deletion cut off by a
    # power cut: damage no cut-off deletion leaves, refused with the file
    # kept byte for byte.
    if [ -f "$WORK/changed-in-place.mdb" ]; then
      run_case changed-in-place "$build" "$WORK/changed-in-place.mdb" --unchanged -- window key=ENTER \
        message="${refused}Motivo: el archivo de la base de datos está dañado.\nArchivo: @DB@${kept}" \
        focus=Command1 alive close exits
    fi
    # A data page of trabajos damaged while the program runs.
    if offset=$("$MAKE_GUI_DB" row-count-offset "$good_db" 2>/dev/null) && [ -n "$offset" ]; then
      page=$((offset / 4096))
      run_case damaged-page "$build" "$good_db" -- window poke="@DB@|$offset|FF7F" key=ENTER \
        message="No se pudo abrir «TrabaCLI3» en la base de datos.\nMotivo: el archivo de la base de datos está dañado (página $page).\nArchivo: @DB@${kept}" \
        focus=Command1 alive close exits
    fi
    # The catalog, or every data page, damaged while the window is open (a
    # row count beyond the page, or every page made to look empty): every
    # click is refused alike, with one message (closing it activates the
    # window again, which says nothing), and nothing is written.
    for what in catalog data; do
      damage=$("$MAKE_GUI_DB" "$what-damage" "$good_db" 2>/dev/null) && [ -n "$damage" ] || {
        skip "$arch damaged-$what (make_gui_db could not say where)"
        continue
      }
      pokes=()
      count=$(sed -n 2p <<<"$damage")
      for offset in $(tail -n +3 <<<"$damage"); do pokes+=("poke=@DB@|$offset|$count"); done
      said="No se pudo abrir «TrabaCLI3» en la base de datos.\nMotivo: el archivo de la base de datos está dañado (página $(head -n 1 <<<"$damage")).\nArchivo: @DB@${kept}"
      run_case "damaged-$what" "$build" "$good_db" --poked -- window "${pokes[@]}" \
        key=ENTER message="$said" no-message focus=Command1 key=ENTER message="$said" no-message focus=Command1 \
        key=ENTER message="$said" no-message focus=Command1 alive close exits
    done
    # A file that a power cut left in the middle of a purge: opening the
    # window, activating it again and leaving by Salir write nothing; the
    # next click on Borrar repairs the file and finishes the purge.
    if [ -s "$WORK/power-cut.count" ]; then
      run_case power-cut-untouched "$build" "$WORK/power-cut.mdb" --unchanged -- window switch-away switch-away \
        no-message key=ALT+S exits
      run_case power-cut-heals "$build" "$WORK/power-cut.mdb" --checks-clean -- window switch-away key=ENTER \
        message="$(cat "$WORK/power-cut.count") trabajos borrados" no-message focus=Command1 close exits
    fi
    # Enter pressed again while a long purge runs is typed ahead: it must
    # neither close the report nor start another purge.
    if [ -s "$WORK/big.count" ]; then
      run_case typed-ahead "$build" "$WORK/big.mdb" -- window focus=Command1 key=ENTER busy key=ENTER busy \
        message-stays="$(cat "$WORK/big.count") trabajos borrados" focus=Command1 no-message alive close exits
      # A close that comes as a message while the purge runs (the taskbar's
      # "Close window", taskkill without /F) is discarded like a click on the
      # close box: the report is shown and stays, and the program goes on.
      run_case close-message-during-purge "$build" "$WORK/big.mdb" -- window focus=Command1 key=ENTER busy \
        wm-close close busy message-stays="$(cat "$WORK/big.count") trabajos borrados" focus=Command1 \
        no-message alive wm-close exits
    fi
  fi
  run_case space-on-salir "$build" "$good_db" -- window key=TAB focus=Command6 key=SPACE exits
  run_case enter-on-salir "$build" "$good_db" -- window key=TAB focus=Command6 key=ENTER exits
  run_case alt-s-on-borrar "$build" "$good_db" -- window focus=Command1 key=ALT+S exits
  run_case drive-root "$build" "$good_db" --root -- window layout close exits
  run_case accented-folder "$build" "$good_db" --long -- window focus=Command1 close exits
  run_case dpi-120 "$build" "$good_db" --dpi120 -- dpi=120 window layout focus=Command1 close exits
done

for bmp in "$SHOTS"/*.bmp; do
  [ -f "$bmp" ] && python3 "$ROOT/tests/gui/bmp_to_png.py" "$bmp" "${bmp%.bmp}.png"
done
[ -n "$good_db" ] && echo "Screenshots: $SHOTS"
echo "gui: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
