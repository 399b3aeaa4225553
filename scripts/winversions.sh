#!/usr/bin/env bash
# Runs the end-to-end tests (ctest -R e2e) with Wine set to Windows XP, Vista, 7, 8.1 and 10,
# and to a 64-bit Windows 10 (where most players run Setup.exe, under WoW64), all versions side
# by side: each version has a pool of prefixes of its own in the build folder
# (scripts/wine-pool.sh), each set with winecfg /v, made once and reused, so that no two tests
# share a prefix. This Wine's 32-bit prefix takes the first five (winecfg /v vista and win81
# included, as `cmd /c ver` shows); win10-64 is a 64-bit prefix (quembos_wine_variant in
# scripts/wine-pool.sh), checked to have its WoW64 system folder. A version Wine does not know
# (win11) is refused, and the version that each prefix then reports is checked too before the
# tests run.
#   QUEMBOS_BUILD         the build folder (default: build)
#   QUEMBOS_WINVERSIONS   the versions (default: "winxp vista win7 win81 win10 win10-64")
#   QUEMBOS_JOBS          tests at once over all versions (default: nproc); with fewer jobs
#                         than versions, that many versions at a time, one prefix each
#   QUEMBOS_SKIP_BUILD=1  use the build as it is (CI runs this after scripts/test.sh)
# Extra arguments go to ctest. Everything goes to stdout. Exit codes: 0 every version passed;
# 1 a version's tests failed; 2 a bad QUEMBOS_JOBS; 3 the tests could not run (packages, the
# build, a version's prefixes, or a version Wine does not take); the highest code of all the
# versions.
set -eo pipefail
# The tests are written for code page 1252, which Wine takes from the locale: the caller's
# own locale must not change them (the cases under code page 932 set theirs).
export LC_ALL=C.UTF-8
unset LANGUAGE
exec </dev/null 2>&1
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"
versions="${QUEMBOS_WINVERSIONS:-winxp vista win7 win81 win10 win10-64}"
export HOME="${HOME:-/root}"

# The version number that `ver` shows for a version's name; empty for one not listed.
expected_version() {
  case "${1%-64}" in
    winxp) echo 5.1 ;;
    vista) echo 6.0 ;;
    win7) echo 6.1 ;;
    win8) echo 6.2 ;;
    win81) echo 6.3 ;;
    win10) echo 10.0 ;;
  esac
}

source scripts/wine-pool.sh
jobs=$(quembos_jobs 2>&1) || { echo "$jobs"; exit 2; }

if [ "${QUEMBOS_SKIP_BUILD:-}" != 1 ]; then
  if ! log=$(bash scripts/setup.sh 2>&1); then
    printf 'scripts/setup.sh failed:\n%s\n' "$log"
    exit 3
  fi
  mkdir -p "$build"
  if ! { cmake --preset mingw -B "$build" && cmake --build "$build"; } >"$build/build.log" 2>&1; then
    echo "the build failed ($build/build.log):"
    tail -60 "$build/build.log"
    exit 3
  fi
fi

count=$(echo $versions | wc -w)
# The end-to-end programs that need a prefix: more slots per version than that gain nothing.
e2e_tests=4
size=$(( (jobs + count - 1) / count ))
[ $size -le $e2e_tests ] || size=$e2e_tests

pools=()
for version in $versions; do pools+=("$build/winver-$version"); done
stop_all() {
  local pool
  for pool in "${pools[@]}"; do quembos_pool_down "$pool" & done
  wait
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# run_version VERSION INDEX: its pool, the version checked in every prefix, its tests; prints
# its lines to VERSION's log, which is shown when all are done.
run_version() {
  local version=$1 index=$2 pool="$build/winver-$1" start number reported arch i stamp status=0
  local QUEMBOS_WINEARCH QUEMBOS_WINECFG_VERSION
  start=$(date +%s)
  # The versions' pools start at once: each begins at display numbers of its own.
  QUEMBOS_DISPLAY_BASE=$((140 + 24 * index))
  if ! quembos_pool_up "$pool" "$size" "$version"; then
    echo "== $version: the Wine prefixes could not be had"
    return 3
  fi
  number=$(expected_version "$version")
  local prefixes=()
  for ((i = 0; i < size; i++)); do
    prefixes+=("$pool/p$i")
    reported=$(eval "$(quembos_maint env "$pool/p$i")" && wine cmd /c ver </dev/null 2>/dev/null |
      tr -d '\r' | grep -v '^$' || true)
    if [ -n "$number" ] && [[ "$reported" != *" $number."* ]]; then
      echo "== $version: Wine did not take it in $pool/p$i (expected Windows $number): $reported"
      return 3
    fi
  done
  quembos_wine_variant "$version"
  if ! arch=$(quembos_maint prefix --check --arch "$QUEMBOS_WINEARCH" "${prefixes[@]}"); then
    echo "== $version: $arch"
    return 1
  fi
  [[ "$version" != *-64 ]] || reported="$reported, 64-bit"
  echo "== $version: $reported ($size prefixes ready in $(( $(date +%s) - start )) s)"
  # A directory of its own for ctest's files (two ctests must not write one Testing folder),
  # whose tests are the build's.
  mkdir -p "$pool/ctest"
  printf 'subdirs("%s")\n' "$build" >"$pool/ctest/CTestTestfile.cmake"
  stamp="$pool/ctest/started"
  : >"$stamp"
  QUEMBOS_POOL="$pool" QUEMBOS_WINVERSION="$version" ctest --test-dir "$pool/ctest" \
    --output-on-failure --no-tests=error --timeout 600 -j "$size" \
    --resource-spec-file "$pool/resources.json" -R e2e "$@" || status=$?
  quembos_pool_down "$pool"
  if [ $status -ne 0 ]; then
    echo "== $version: FAILED"
    return 1
  fi
  # The tests write HotSync Manager's registry values: without them they ran elsewhere.
  if ! find "$pool" -maxdepth 2 -name user.reg -newer "$stamp" -exec grep -l 'Pilot Desktop' {} + |
    grep -q .; then
    echo "== $version: the tests did not run in $pool"
    return 1
  fi
  echo "== $version: passed in $(( $(date +%s) - start )) s"
}

# With fewer jobs than versions, as many versions at a time as there are jobs.
limit=$jobs
[ "$limit" -le "$count" ] || limit=$count
index=0
running=0
for version in $versions; do
  if [ $running -ge "$limit" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  mkdir -p "$build/winver-$version"
  rm -f "$build/winver-$version.status"
  (
    code=0
    run_version "$version" "$index" "$@" || code=$?
    echo $code >"$build/winver-$version.status"
  ) >"$build/winver-$version.log" 2>&1 &
  index=$((index + 1))
  running=$((running + 1))
done
wait
status=0
for version in $versions; do
  cat "$build/winver-$version.log"
  code=$(cat "$build/winver-$version.status" 2>/dev/null || echo 3)
  case $code in 0 | 1 | 3) ;; *) code=3 ;; esac
  [ "$code" -le $status ] || status=$code
done
exit $status
