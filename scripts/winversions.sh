#!/usr/bin/env bash
# Runs the end-to-end tests (ctest -R e2e) with Wine set to Windows XP, 7 and 10, each in a
# fresh 32-bit prefix of its own inside the build folder.
#   QUEMBOS_BUILD         the build folder (default: build)
#   QUEMBOS_WINVERSIONS   the versions (default: "winxp win7 win10")
#   QUEMBOS_SKIP_BUILD=1  use the build as it is (CI runs this after scripts/test.sh)
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"
versions="${QUEMBOS_WINVERSIONS:-winxp win7 win10}"

if [ "${QUEMBOS_SKIP_BUILD:-}" != 1 ]; then
  bash scripts/setup.sh
  cmake --preset mingw -B "$build" >/dev/null
  cmake --build "$build"
fi

source scripts/wine-env.sh
status=0
for version in $versions; do
  prefix="$build/winver-$version"
  rm -rf "$prefix"
  start=$(date +%s)
  quembos_wine_prefix "$prefix"
  wine winecfg /v "$version" </dev/null >/dev/null 2>&1
  wineserver -w
  reported=$(wine cmd /c ver </dev/null 2>/dev/null | tr -d '\r' | grep -v '^$' || true)
  echo "== $version: $reported (prefix ready in $(( $(date +%s) - start )) s)"
  # The test programs run through scripts/wine-exec.sh, which takes QUEMBOS_WINEPREFIX over
  # the build's own prefix.
  if ! QUEMBOS_WINEPREFIX="$prefix" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    build=$1; shift
    source scripts/wine-env.sh
    export WINEPREFIX=$QUEMBOS_WINEPREFIX
    quembos_wine_start
    status=0
    ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 600 -R e2e "$@" || status=$?
    quembos_wine_stop
    exit $status
  ' quembos-winversions "$build" "$@"; then
    echo "== $version: FAILED"
    status=1
  elif ! grep -q 'Pilot Desktop' "$prefix/user.reg"; then
    # The tests write HotSync Manager's registry values: without them they ran elsewhere.
    echo "== $version: the tests did not run in $prefix"
    status=1
  else
    echo "== $version: passed in $(( $(date +%s) - start )) s"
  fi
done
exit $status
