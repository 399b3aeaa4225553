#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine, with Xvfb for the windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw

source scripts/wine-env.sh
quembos_wine_prefix "$root/build/wineprefix"

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  source scripts/wine-env.sh
  quembos_wine_start
  status=0
  ctest --preset mingw --timeout 600 "$@" || status=$?
  quembos_wine_stop
  exit $status
' quembos-tests "$@"
