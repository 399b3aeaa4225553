#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine, with Xvfb for the windows.
# QUEMBOS_BUILD names another build folder; extra arguments go to ctest (-R NAME, say).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"

bash scripts/setup.sh
cmake --preset mingw -B "$build" >/dev/null
cmake --build "$build"

source scripts/wine-env.sh
quembos_wine_prefix "$build/wineprefix"

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  build=$1; shift
  source scripts/wine-env.sh
  quembos_wine_start
  status=0
  ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 600 "$@" || status=$?
  quembos_wine_stop
  exit $status
' quembos-tests "$build" "$@"
