# shellcheck shell=bash
# Shared by scripts/test and scripts/run (sourced, not run): installs what a build or a test needs,
# and configures and builds CMake presets.

MARLOVENT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
MDB_READER_VERSION=3.2.0
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

section() { printf '\n==== %s ====\n' "$*"; }
note() { printf '%s\n' "$*" >&2; }
die() {
  note "error: $*"
  exit 1
}

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    die "not root and no sudo; cannot run: $*"
  fi
}

pkg_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

_apt_updated=0
# Installs those of the given Debian packages that are missing; does nothing when all are there.
apt_install() {
  local missing=() p
  for p in "$@"; do pkg_installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  command -v apt-get >/dev/null 2>&1 || die "missing packages (${missing[*]}) and no apt-get to install them"
  note "Installing: ${missing[*]}"
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=600)
  if [ "$_apt_updated" -eq 0 ]; then
    as_root "${apt[@]}" update
    _apt_updated=1
  fi
  as_root "${apt[@]}" install --no-install-recommends "${missing[@]}"
}

# What the native preset needs to configure and build (tests and benchmarks included).
ensure_build_deps() {
  apt_install cmake g++ ninja-build libgtest-dev libgmock-dev python3
}

# What scripts/test needs on top: the cross compilers, the reference readers, the fuzzer.
ensure_test_deps() {
  ensure_build_deps
  apt_install g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32 mdbtools clang
  # libFuzzer's runtime comes in a package named after clang's major version; where the
  # distribution has no such package the fuzz run is skipped.
  local major
  major=$(clang++ -dumpversion | cut -d. -f1)
  apt_install "libclang-rt-${major}-dev" || note "warning: libclang-rt-${major}-dev not installable; no fuzzing"
}

# mdb-reader, an independent reader used by tests, in build/node (never installed globally).
ensure_node_tools() {
  command -v npm >/dev/null 2>&1 || apt_install npm
  local dir="$MARLOVENT_ROOT/build/node" have=""
  if [ -f "$dir/node_modules/mdb-reader/package.json" ]; then
    have=$(node -p 'require(process.argv[1]).version' "$dir/node_modules/mdb-reader/package.json")
  fi
  [ "$have" = "$MDB_READER_VERSION" ] && return 0
  note "Installing mdb-reader@$MDB_READER_VERSION into build/node"
  mkdir -p "$dir"
  npm install --prefix "$dir" --save-exact --no-audit --no-fund --no-update-notifier --loglevel=error \
    "mdb-reader@$MDB_READER_VERSION" </dev/null
}

# True when clang++ can link a libFuzzer target with the sanitizers.
have_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local d rc=0
  d=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$d/f.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$d/f.cpp" -o "$d/f" >/dev/null 2>&1 || rc=1
  rm -rf "$d"
  return $rc
}

# configure_and_build PRESET [cmake --build arguments...]
configure_and_build() {
  local preset=$1
  shift
  local cache="$MARLOVENT_ROOT/build/$preset/CMakeCache.txt" gen=${CMAKE_GENERATOR:-}
  # A new build folder gets Ninja when it is there; an existing one keeps its generator, since
  # CMake refuses to switch in place.
  if [ -f "$cache" ]; then
    gen=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$cache")
  elif [ -z "$gen" ] && command -v ninja >/dev/null 2>&1; then
    gen=Ninja
  fi
  (
    cd "$MARLOVENT_ROOT"
    if [ -n "$gen" ]; then export CMAKE_GENERATOR="$gen"; fi
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$JOBS" "$@"
  )
}

# What Marlovent.exe needs to run here and the GUI tests to drive it: Wine for
# 64- and 32-bit programs (wine32 comes from the i386 architecture), Xvfb, and
# Debian's pefile to read the program's resources back.
ensure_wine() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    note "Adding the i386 architecture (for wine32)"
    as_root dpkg --add-architecture i386
    _apt_updated=0 # the new architecture's package lists are needed
  fi
  apt_install wine wine64 wine32:i386 xvfb python3-pefile
}

# Wine without questions: no Mono or Gecko prompts, no debug chatter, UTF-8
# arguments, and the project's own prefix under build/.
wine_env() {
  export WINEPREFIX=${WINEPREFIX:-$MARLOVENT_ROOT/build/wine}
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export LC_ALL=C.UTF-8
}

# Makes the Wine prefix when it is missing. Only after wine32 is installed: a
# prefix made before it has no syswow64 and cannot start 32-bit programs, so
# such a prefix is made again. Needs DISPLAY (an X screen, Xvfb will do).
ensure_wine_prefix() {
  wine_env
  if [ -f "$WINEPREFIX/system.reg" ] && [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    note "The Wine prefix $WINEPREFIX cannot run 32-bit programs: making it again"
    rm -rf "$WINEPREFIX"
  fi
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  note "Making the Wine prefix $WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  timeout 300 wineboot -i >"$WINEPREFIX.log" 2>&1 || {
    cat "$WINEPREFIX.log" >&2
    die "wineboot failed"
  }
  # Wine draws the title bars itself (Xvfb has no window manager), and a
  # crash never waits on a dialog.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
}

# Starts a private Xvfb screen at 96 dpi and exports its DISPLAY; XVFB_PID is
# its process, for the caller to end. MARLOVENT_DISPLAY names an X screen to
# use instead (one that nobody else uses: the tests press keys and move the
# pointer); then nothing is started.
start_xvfb() {
  if [ -n "${MARLOVENT_DISPLAY:-}" ]; then
    export DISPLAY=$MARLOVENT_DISPLAY
    XVFB_PID=
    return 0
  fi
  local n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    sleep 0.1
  done
  die "Xvfb did not start"
}

# A session for Wine programs with windows: a private X screen, the prefix,
# and one Wine server kept running across the programs (so that each does
# not start and stop its own). Set the EXIT trap that calls
# end_wine_session before this, so that a failure part-way still cleans up.
start_wine_session() {
  start_xvfb
  ensure_wine_prefix
  wineserver -p >/dev/null 2>&1
}

end_wine_session() {
  wineserver -k >/dev/null 2>&1 || true
  [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true
}
