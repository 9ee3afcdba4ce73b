#!/usr/bin/env bash
# wine-run.sh PROGRAM.exe [ARGUMENTS...]
#
# Runs a Windows executable of the cross build under Wine and passes its exit status through. This
# is the CMAKE_CROSSCOMPILING_EMULATOR of cmake/mingw-w64.cmake, so ctest starts every test binary
# through it.
#
# Wine prefix: a fresh one for each ctest run, made on first use and shared by every test of that
# run (ctest starts this script directly, so its parent process id names the run). It lives in the
# build folder under wine/, and prefixes of runs that have ended are removed when a new run starts.
# A caller that manages a prefix itself sets PRICEEXPORT_WINEPREFIX to its folder (made ready here
# on first use, and left to the caller to remove). The user's own ~/.wine is never touched.
#
# One wineserver is kept alive for the whole run (wineserver -p), so each test binary does not pay
# for Wine's start-up. It ends by itself ten seconds after the last Windows process of the prefix:
# a run never pauses that long between two test binaries, and the next run has a prefix of its own.
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM.exe [ARGUMENTS...]" >&2
  exit 2
fi
exe=$1
shift

# The loader and server: on the PATH, or where Debian's wine64 package puts them.
wine_cmd=$(command -v wine || command -v wine64 || true)
if [ -z "$wine_cmd" ] && [ -x /usr/lib/wine/wine64 ]; then
  wine_cmd=/usr/lib/wine/wine64
  export WINELOADER=$wine_cmd
fi
wineserver_cmd=$(command -v wineserver || command -v wineserver64 || true)
if [ -z "$wineserver_cmd" ] && [ -x /usr/lib/wine/wineserver64 ]; then
  wineserver_cmd=/usr/lib/wine/wineserver64
fi
if [ -z "$wine_cmd" ] || [ -z "$wineserver_cmd" ]; then
  echo "wine-run.sh: wine and wineserver are needed (Debian: apt-get install wine wine64)" >&2
  exit 127
fi

export WINEDEBUG=-all
# No Mono or Gecko installer prompts while a prefix is made, and no menu entries or file
# associations written into the desktop of the user.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No X display is needed: the programs open no window.
unset DISPLAY WAYLAND_DISPLAY

# The build folder: the nearest folder above the executable that holds CMakeCache.txt.
find_build_dir() {
  local dir
  dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd -P) || return 1
  while [ "$dir" != "/" ]; do
    if [ -f "$dir/CMakeCache.txt" ]; then
      printf '%s\n' "$dir"
      return 0
    fi
    dir=$(dirname "$dir")
  done
  return 1
}

# Removes the prefixes of runs that have ended: their ctest is gone and no process holds the prefix
# any more (each run of this script, and everything Wine starts from it, wineserver included,
# keeps a shared lock on the prefix's in-use file).
remove_ended_runs() {
  local root=$1 keep=$2 old pid
  for old in "$root"/run-*; do
    [ -d "$old" ] || continue
    [ "$old" = "$keep" ] && continue
    pid=${old##*/run-}
    if [ -n "$pid" ] && [ -d "/proc/$pid" ]; then continue; fi
    if [ -f "$old/.priceexport-inuse" ] && ! flock -n -x "$old/.priceexport-inuse" true; then
      continue
    fi
    WINEPREFIX=$old "$wineserver_cmd" -k >/dev/null 2>&1 || true
    rm -rf "$old"
  done
}

# Makes the prefix when it is not ready yet. Several tests of one run (ctest -j) may get here at the
# same moment: the lock lets one make it while the others wait.
prepare_prefix() {
  local prefix=$1 lock=$2 root=$3
  [ -f "$prefix/.priceexport-ready" ] && return 0
  exec 9>"$lock" || return 1
  flock 9 || return 1
  if [ ! -f "$prefix/.priceexport-ready" ]; then
    [ -n "$root" ] && remove_ended_runs "$root" "$prefix"
    mkdir -p "$prefix" || return 1
    # Persistent server first, so that wineboot and every later run use it.
    WINEPREFIX=$prefix "$wineserver_cmd" -p10 >/dev/null 2>&1 9>&-
    if ! WINEPREFIX=$prefix "$wine_cmd" wineboot -i >/dev/null 2>&1 9>&-; then
      echo "wine-run.sh: could not make the Wine prefix $prefix" >&2
      return 1
    fi
    touch "$prefix/.priceexport-ready" || return 1
  fi
  flock -u 9
  exec 9>&-
  return 0
}

if [ -n "${PRICEEXPORT_WINEPREFIX:-}" ]; then
  prefix=$PRICEEXPORT_WINEPREFIX
  root=""
  lock="$prefix.lock"
else
  build_dir=$(find_build_dir "$exe") || build_dir="${TMPDIR:-/tmp}/priceexport-wine-$(id -u)"
  root="$build_dir/wine"
  mkdir -p "$root" || exit 125
  run_id=$PPID
  [ "$run_id" -le 1 ] && run_id=$$  # started by nothing that lasts (orphaned): a prefix of its own
  prefix="$root/run-$run_id"
  lock="$root/lock"
fi

# Marks the prefix as in use for as long as this run or anything it starts lives.
mkdir -p "$prefix" || exit 125
exec 8>>"$prefix/.priceexport-inuse" && flock -s 8

prepare_prefix "$prefix" "$lock" "$root" || exit 125
export WINEPREFIX=$prefix

# Keeps (or brings back) the persistent server; exits at once when it is already running.
"$wineserver_cmd" -p10 >/dev/null 2>&1

exec "$wine_cmd" "$exe" "$@"
