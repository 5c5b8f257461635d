#!/usr/bin/env bash
# Installs what is missing, builds the i386 deliverables (checked statically) and
# the x86-64 test tree, and runs the whole suite under 64-bit Wine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

cmake --preset x86 >/dev/null
cmake --build --preset x86
cmake --install build/x86 >/dev/null
scripts/dist-sums.sh

cmake --preset x64-test >/dev/null
cmake --build --preset x64-test

state=build/x64-test/wine
# The start time of a live process (not a zombie), as the runner records it.
started() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  set -- ${stat##*) }
  [ "$1" != Z ] && echo "${20}"
}
# Ends the server and our Xvfb and waits until both have gone, so that the
# next run finds neither on its way out.
cleanup() {
  WINEPREFIX="$PWD/$state/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  WINEPREFIX="$PWD/$state/prefix" /usr/lib/wine/wineserver -w 2>/dev/null || true
  local pid start
  pid=$(cat "$state/xvfb.pid" 2>/dev/null) || return 0
  start=$(started "$pid") && [ "$start" = "$(cat "$state/xvfb.start" 2>/dev/null)" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  kill -CONT "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    started "$pid" >/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  while started "$pid" >/dev/null; do sleep 0.1; done
}
trap cleanup EXIT
# Make the Wine prefix, the server and the display now, so that no test pays for them.
build/x64-test/wine-run.sh cmd.exe /c exit >/dev/null 2>&1 || true
ctest --preset x64-test "$@"
