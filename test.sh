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
cleanup() {
  WINEPREFIX="$PWD/$state/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -f "$state/xvfb.pid" ] && kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
}
trap cleanup EXIT
# Make the Wine prefix, the server and the display now, so that no test pays for them.
build/x64-test/wine-run.sh cmd.exe /c exit >/dev/null 2>&1 || true
ctest --preset x64-test "$@"
