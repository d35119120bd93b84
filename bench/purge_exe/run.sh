#!/usr/bin/env bash
# The purge as users run it: the real Marlovent.exe under Wine, started and
# driven by the GUI tests' driver (Enter on "Borrar" until the report
# appears), beside bench_purge (the same window logic headless, native) on
# the very same file in the same run; then jetsql.exe under Wine beside the
# native jetsql on the same DELETE. Prints both times, their ratio, and the
# system calls per walked row of the program under Wine (strace -c -f on its
# process during the click, in a run of its own, since tracing slows it).
# Also the bytes the program reads and writes in the click, and its
# read and write calls: the kernel's counts for its process
# (/proc/PID/io: rchar, wchar, syscr, syscw; Wine reads and writes a file
# in the program's own process), sampled until the process ends, in a run
# with the click less those of a run that only starts and ends (which reads
# as much at start-up); and its flushes (fsync and fdatasync in the traced
# run). bench_purge prints the same figures of the native click.
#
# Goals: the program under Wine at most 3x the native headless click;
# jetsql.exe under Wine at most 2x the native jetsql.
#
# Usage: bench/purge_exe/run.sh [--jobs N] [--walk W] [--format jet3|jet4|both]
#                               [--runs R] [--arch win64|win32] [--no-strace] [--no-jetsql]
#                               [--exe Marlovent.exe] [--jetsql-exe jetsql.exe]
# Defaults: the databases of bench_purge (1,000,000 jobs, about 100,000
# rows walked, a client for every ten jobs), both formats, 2 runs, win64.
# --exe and --jetsql-exe measure other builds of the two programs (an older
# one, for figures before and after a change) in place of those built here.
# Needs wine, Xvfb and strace (Debian: wine, xvfb, strace). Exits non-zero
# when a run fails or gives the wrong report; a missed goal is printed.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
cd "$MARLOVENT_ROOT"

jobs=1000000
walk=100000
formats=(jet4 jet3)
runs=2
arch=win64
trace=1
jetsql=1
exe_file=""
jetsql_exe=""
while [ $# -gt 0 ]; do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    --walk) walk=$2; shift 2 ;;
    --format)
      case $2 in jet3 | jet4) formats=("$2") ;; both) formats=(jet4 jet3) ;; *) die "--format jet3|jet4|both" ;; esac
      shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --arch) arch=$2; shift 2 ;;
    --no-strace) trace=0; shift ;;
    --no-jetsql) jetsql=0; shift ;;
    --exe) exe_file=$(realpath "$2"); shift 2 ;;
    --jetsql-exe) jetsql_exe=$(realpath "$2"); shift 2 ;;
    *) die "usage: bench/purge_exe/run.sh [--jobs N] [--walk W] [--format jet3|jet4|both] [--runs R] [--arch win64|win32] [--no-strace] [--no-jetsql] [--exe EXE] [--jetsql-exe EXE]" ;;
  esac
done
[ "$arch" = win64 ] || [ "$arch" = win32 ] || die "--arch win64|win32"
for tool in wine Xvfb; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/lib.sh: ensure_wine)"
done
if [ $trace -eq 1 ] && ! command -v strace >/dev/null; then
  note "strace is missing (Debian: strace): no system call counts"
  trace=0
fi

section "Build"
# Quietly, only what is measured; the log is shown when a build fails.
build_targets() {
  local preset=$1
  shift
  local log
  if ! log=$( (cmake --preset "$preset" && cmake --build --preset "$preset" -j "$JOBS" --target "$@") 2>&1); then
    printf '%s\n' "$log" | tail -n 30
    die "could not build $* ($preset)"
  fi
}
build_targets native bench_purge mkclientes jetsql
build_targets "$arch" Marlovent jetsql gui_driver
native=$MARLOVENT_ROOT/build/native
win=$MARLOVENT_ROOT/build/$arch
exe_file=${exe_file:-$win/shell/win32/Marlovent.exe}
jetsql_exe=${jetsql_exe:-$win/tools/jetsql.exe}

wine_env
tmp=$(mktemp -d)
cleanup() {
  end_wine_session
  rm -rf "$tmp"
}
trap cleanup EXIT
start_wine_session

winpath() { printf 'Z:%s' "$(realpath "$1" | tr / '\\')"; }
seconds() { date +%s.%N; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { awk "BEGIN { print ($1 <= $2) ? \"met\" : \"MISSED\" }"; }

# The program beside a fresh copy of DB in its own folder; prints the folder.
place() {
  local dir=$tmp/run-$1
  rm -rf "$dir"
  mkdir -p "$dir/program" "$dir/cwd"
  cp "$exe_file" "$dir/program/Marlovent.exe"
  cp "$2" "$dir/program/clientes.mdb"
  printf '%s' "$dir"
}

# The last /proc/PID/io of process PID before it ends, into FILE.
sample_io() {
  local pid=$1 file=$2
  while [ -e "/proc/$pid/io" ]; do
    cat "/proc/$pid/io" >"$file.new" 2>/dev/null && [ -s "$file.new" ] && mv "$file.new" "$file"
    sleep 0.02
  done
  rm -f "$file.new"
}
io_field() { sed -n "s/^$1: //p" "$2"; }

# Runs the driver on the program in DIR with the steps given; its output
# goes to DIR/driver.log (a file: Wine's own processes may outlive it).
drive() {
  local dir=$1
  shift
  wine "$win/tests/gui/gui_driver.exe" "$(winpath "$dir/program/Marlovent.exe")" "$(winpath "$dir/cwd")" "$@" \
    </dev/null >"$dir/driver.log" 2>&1
}

# The Linux process of the program started from DIR (Wine names it by its
# Windows path), once it exists.
program_pid() {
  local exe
  exe=$(winpath "$1/program/Marlovent.exe")
  local i pid
  for i in $(seq 200); do
    for pid in $(pgrep -f 'Marlovent\.exe' || true); do
      if [ "$({ tr '\0' '\n' <"/proc/$pid/cmdline"; } 2>/dev/null | head -n 1)" = "$exe" ]; then
        printf '%s' "$pid"
        return 0
      fi
    done
    sleep 0.05
  done
  return 1
}

pending_percent=$(awk -v w="$walk" -v j="$jobs" 'BEGIN { p = int(w * 100 / (0.3 * j) + 0.5); if (p > 98) p = 98; print p }')
clients=$((jobs / 10))
[ $clients -ge 1 ] || clients=1
status=0
summary=()

for fmt in "${formats[@]}"; do
  section "$fmt: $jobs jobs, $clients clients, ${pending_percent}% pending (about $walk rows walked)"
  db=$tmp/clientes-$fmt.mdb
  made=$("$native/tools/mkclientes" "$db" --format "$fmt" --jobs "$jobs" --clients "$clients" \
    --pending-percent "$pending_percent")
  walked=$(printf '%s' "$made" | sed -n 's/.*"pending_inactive_jet_ci":\([0-9]*\).*/\1/p')
  report="$walked trabajos borrados"
  echo "made: $made"

  # Native and headless: the click's time as bench_purge takes it.
  out=$("$native/bench/bench_purge" --db "$db" --runs "$runs" --dir "$tmp/native") || {
    printf '%s\n' "$out"
    die "bench_purge failed on $db"
  }
  printf '%s\n' "$out"
  native_s=$(printf '%s\n' "$out" | sed -n 's/.*click on Borrar (the purge) *\([0-9.]*\) s.*/\1/p')

  # The program under Wine: from Enter to the report, fastest of the runs.
  exe_s=""
  for r in $(seq "$runs"); do
    dir=$(place "$fmt" "$db")
    if ! drive "$dir" window focus=Command1 key=ENTER wait=3600 "message=$report" key=ALT+S exits; then
      cat "$dir/driver.log"
      die "Marlovent.exe under Wine did not report \"$report\""
    fi
    ms=$(sed -n 's/^elapsed: \([0-9]*\) ms.*/\1/p' "$dir/driver.log")
    s=$(calc "%.3f" "$ms / 1000")
    echo "Marlovent.exe under Wine, run $r: click $s s"
    if [ -z "$exe_s" ] || awk "BEGIN { exit !($s < $exe_s) }"; then exe_s=$s; fi
  done
  ratio=$(calc "%.2f" "$exe_s / $native_s")
  line="$fmt: click native headless $native_s s, Marlovent.exe under Wine $exe_s s: $ratio x (goal <= 3: $(verdict "$ratio" 3))"
  [ "$(verdict "$ratio" 3)" = met ] || status=2

  # The system calls of the program's process from just before the click
  # until it ends (the click, its report, and Alt+S).
  if [ $trace -eq 1 ]; then
    dir=$(place "$fmt-strace" "$db")
    drive "$dir" window pause=3000 focus=Command1 key=ENTER wait=7200 "message=$report" key=ALT+S exits &
    driver=$!
    if pid=$(program_pid "$dir"); then
      strace -c -f -p "$pid" -o "$dir/strace.txt" 2>/dev/null &
      tracer=$!
      wait "$driver" || { cat "$dir/driver.log"; die "the traced run failed"; }
      wait "$tracer" || true
      # One table for each word size the process ran code of.
      total=$(awk '$NF == "total" { t += $(NF-2) } END { print t + 0 }' "$dir/strace.txt")
      echo "system calls of the program during the click: $total, $(calc "%.1f" "$total / $walked") a walked row; the most frequent, a walked row:"
      awk -v w="$walked" '$1 ~ /^[0-9.]+$/ && $NF != "total" { printf "  %-16s %8.2f\n", $NF, $4 / w }' \
        "$dir/strace.txt" | sort -k2 -nr | head -n 8
      line="$line; $(calc "%.1f" "$total / $walked") system calls a walked row"
      flushes=$(awk '$NF == "fsync" || $NF == "fdatasync" { t += $4 } END { print t + 0 }' "$dir/strace.txt")
    else
      wait "$driver" || true
      note "the program's process was not found: no system call counts"
    fi
  fi
  # The click's file I/O: a run with the click less one without it.
  io_of() {
    local dir=$1
    shift
    drive "$dir" "$@" &
    local driver=$! pid
    if ! pid=$(program_pid "$dir"); then
      wait "$driver" || true
      return 1
    fi
    sample_io "$pid" "$dir/io.txt"
    wait "$driver" || { cat "$dir/driver.log"; die "the run to count I/O failed"; }
    [ -s "$dir/io.txt" ]
  }
  dir_click=$(place "$fmt-io" "$db")
  dir_idle=$(place "$fmt-idle" "$db")
  if io_of "$dir_click" window pause=1000 focus=Command1 key=ENTER wait=3600 "message=$report" key=ALT+S exits &&
    io_of "$dir_idle" window pause=1000 key=ALT+S exits; then
    size=$(stat -c %s "$db")
    d() { echo $(($(io_field "$1" "$dir_click/io.txt") - $(io_field "$1" "$dir_idle/io.txt"))); }
    rb=$(d rchar) wb=$(d wchar) rc=$(d syscr) wc=$(d syscw)
    io="read $(calc "%.1f" "$rb / 1048576") MiB in $rc calls ($(calc "%.2f" "$rb / $size") x the file), written $(calc "%.1f" "$wb / 1048576") MiB in $wc calls ($(calc "%.2f" "$wb / $size") x the file)"
    if [ -n "${flushes:-}" ]; then io="$io, $flushes flushes"; fi
    echo "Marlovent.exe under Wine, the click's I/O: $io"
    line="$line; $io"
  else
    note "the program's process was not found: no I/O counts"
  fi
  summary+=("$line")

  # jetsql: the same DELETE, natively and under Wine, each on a fresh copy.
  if [ $jetsql -eq 1 ]; then
    sql="DELETE FROM trabajos WHERE planing = 0"
    cp "$db" "$tmp/native.mdb"
    t=$(seconds)
    n_out=$("$native/tools/jetsql" "$tmp/native.mdb" "$sql")
    n_s=$(calc "%.3f" "$(seconds) - $t")
    cp "$db" "$tmp/wine.mdb"
    t=$(seconds)
    w_out=$(wine "$jetsql_exe" "$(winpath "$tmp/wine.mdb")" "$sql" </dev/null 2>&1 | tr -d '\r')
    w_s=$(calc "%.3f" "$(seconds) - $t")
    echo "jetsql native: $n_out in $n_s s; jetsql.exe under Wine: $w_out in $w_s s"
    [ "$n_out" = "$w_out" ] || die "jetsql and jetsql.exe disagree: $n_out against $w_out"
    jratio=$(calc "%.2f" "$w_s / $n_s")
    summary+=("$fmt: \"$sql\" ($n_out): native jetsql $n_s s, jetsql.exe under Wine $w_s s: $jratio x (goal <= 2: $(verdict "$jratio" 2))")
    [ "$(verdict "$jratio" 2)" = met ] || status=2
    rm -f "$tmp/native.mdb" "$tmp/wine.mdb"
  fi
  rm -rf "$tmp"/run-* "$db"
done

section "Summary ($arch, $runs runs each, fastest kept)"
printf '%s\n' "${summary[@]}"
exit $status
