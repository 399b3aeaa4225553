#!/usr/bin/env bash
# Runs the end-to-end tests (ctest -R e2e) with Wine set to Windows XP, Vista, 7, 8.1 and 10,
# each in a fresh 32-bit prefix of its own inside the build folder. This Wine's 32-bit prefix
# takes all five (winecfg /v vista and win81 included, as `cmd /c ver` shows; no 64-bit prefix
# is needed for them). A version it does not know (win11) is refused, and the version that the
# prefix then reports is checked too before the tests run.
#   QUEMBOS_BUILD         the build folder (default: build)
#   QUEMBOS_WINVERSIONS   the versions (default: "winxp vista win7 win81 win10")
#   QUEMBOS_SKIP_BUILD=1  use the build as it is (CI runs this after scripts/test.sh)
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"
versions="${QUEMBOS_WINVERSIONS:-winxp vista win7 win81 win10}"

# The version number that `ver` shows for a winecfg version name; empty for one not listed.
expected_version() {
  case "$1" in
    winxp) echo 5.1 ;;
    vista) echo 6.0 ;;
    win7) echo 6.1 ;;
    win8) echo 6.2 ;;
    win81) echo 6.3 ;;
    win10) echo 10.0 ;;
  esac
}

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
  if ! wine winecfg /v "$version" </dev/null >/dev/null 2>&1; then
    wineserver -w
    echo "== $version: winecfg does not know it"
    status=1
    continue
  fi
  wineserver -w
  reported=$(wine cmd /c ver </dev/null 2>/dev/null | tr -d '\r' | grep -v '^$' || true)
  echo "== $version: $reported (prefix ready in $(( $(date +%s) - start )) s)"
  number=$(expected_version "$version")
  if [ -n "$number" ] && [[ "$reported" != *" $number."* ]]; then
    echo "== $version: Wine did not take it (expected Windows $number)"
    status=1
    continue
  fi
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
