#!/usr/bin/env bash
# Runs the scan benchmark: the biggest table of two fixtures, then trabajos of
# a ~1,000,000-job database made by tools/mkclientes (the largest fixture
# stands in when mkclientes is not built or fails), with its encoded twin
# (mkclientes --encoded, the same rows) scanned in the same run. Each run
# prints our figures beside mdb-export's, measured in the same run.
# Usage: bench/run_scan.sh   (env: BUILD=build/<dir>, RUNS=5, LARGE_RUNS=3, LARGE_JOBS=1000000)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${BUILD:-build/native}
runs=${RUNS:-5}
large_runs=${LARGE_RUNS:-3}
large_jobs=${LARGE_JOBS:-1000000}
fixtures=${MARLOVENT_FIXTURES:-$root/../shared/fixtures}
[ ! -d "$fixtures" ] || fixtures=$(cd "$fixtures" && pwd -P)

if [ ! -f "$build/CMakeCache.txt" ]; then
  [ "$build" = build/native ] || { echo "error: $build is not configured" >&2; exit 1; }
  cmake --preset native >/dev/null
fi
if ! log=$(cmake --build "$build" --target bench_scan 2>&1); then
  printf '%s\n' "$log" | tail -n 30
  echo "error: could not build bench_scan in $build" >&2
  exit 1
fi
bench=$build/bench/bench_scan
[ -x "$bench" ] || { echo "error: $bench was not built (is MARLOVENT_BENCH on in $build?)" >&2; exit 1; }
command -v mdb-export >/dev/null || echo "note: mdb-export is not installed (Debian: mdbtools); no ratios" >&2

medium=$fixtures/clientes/clientes-medium-v2003.mdb
for db in "$medium" "$fixtures/access/testV2000.mdb"; do
  if [ -f "$db" ]; then
    "$bench" --runs "$runs" "$db"
  else
    echo "skipped: $db is absent"
  fi
  echo
done

# The large file: made fresh in a temporary folder, removed afterwards.
mk=""
if [ -x "$build/tools/mkclientes" ]; then
  mk=$build/tools/mkclientes
else
  for candidate in build/*/tools/mkclientes; do
    if [ -x "$candidate" ] && [ -f "$candidate" ]; then mk=$candidate; break; fi
  done
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
large=""
if [ -n "$mk" ]; then
  echo "making a ${large_jobs}-job database with $mk ..."
  start=$SECONDS
  if timeout 1800 "$mk" "$tmp/clientes-large.mdb" --format jet4 --jobs "$large_jobs" >"$tmp/mk.log" 2>&1 &&
    timeout 1800 "$mk" "$tmp/clientes-large-encoded.mdb" --format jet4 --jobs "$large_jobs" --encoded \
      >>"$tmp/mk.log" 2>&1; then
    echo "  made in $((SECONDS - start)) s: $(du -h "$tmp/clientes-large.mdb" | cut -f1), and its encoded twin"
    large=$tmp/clientes-large.mdb
  else
    echo "  mkclientes failed:"; tail -n 5 "$tmp/mk.log"
  fi
else
  echo "tools/mkclientes is not built in any build/<dir>"
fi
if [ -n "$large" ]; then
  "$bench" --runs "$large_runs" --encoded-twin "$tmp/clientes-large-encoded.mdb" "$large" trabajos
elif [ -f "$medium" ]; then
  echo "fallback: the largest fixture stands in for the large file"
  "$bench" --runs "$large_runs" "$medium" trabajos
fi
