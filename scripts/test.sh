#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine, tests side by side: each test
# that runs Windows programs holds one prefix of a pool (scripts/wine-pool.sh), with its own
# wineserver and Xvfb display, for as long as it runs.
#   QUEMBOS_BUILD   another build folder (default: build)
#   QUEMBOS_JOBS    how many tests at once, and prefixes in the pool (default: nproc)
# Extra arguments go to ctest (-R NAME, say). Everything it has to say before the tests run,
# failures included, goes to stdout. Exit codes: 0 every test passed; 1 a test failed; 2 a bad
# QUEMBOS_JOBS; 3 the tests could not run (packages, the build, the Wine prefixes or displays).
set -eo pipefail
# The tests are written for code page 1252, which Wine takes from the locale: the caller's
# own locale must not change them (the cases under code page 932 set theirs).
export LC_ALL=C.UTF-8
unset LANGUAGE
exec </dev/null 2>&1
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"
export HOME="${HOME:-/root}"

source scripts/wine-pool.sh
jobs=$(quembos_jobs 2>&1) || { echo "$jobs"; exit 2; }

if ! log=$(bash scripts/setup.sh 2>&1); then
  printf 'scripts/setup.sh failed:\n%s\n' "$log"
  exit 3
fi
mkdir -p "$build"
# The build's own output only when it fails: the tests' results are what a CI log should show.
start=$(date +%s)
if ! cmake --preset mingw -B "$build" >"$build/configure.log" 2>&1; then
  echo "configuring $build failed:"
  tail -40 "$build/configure.log"
  exit 3
fi
if ! cmake --build "$build" >"$build/build.log" 2>&1; then
  echo "the build failed ($build/build.log):"
  grep -E -B2 -A12 'error|FAILED' "$build/build.log" | head -80
  exit 3
fi
echo "build: $(( $(date +%s) - start )) s in $build"

pool="$build/wine-pool"
# The pool's servers and displays stop whatever happens: the tests failing, Ctrl-C, a kill.
# ctest runs in a session of its own, in the background, so that a signal reaches this shell
# at once (not after ctest) and the tests go with it.
tests=""
stop() {
  [ -z "$tests" ] || kill -TERM -- "-$tests" 2>/dev/null || true
  exit "$1"
}
trap 'quembos_pool_down "$pool"' EXIT
trap 'stop 130' INT
trap 'stop 143' TERM
start=$(date +%s)
quembos_pool_up "$pool" "$jobs" || { echo "the Wine prefixes could not be had"; exit 3; }
echo "wine prefixes: $jobs ready in $(( $(date +%s) - start )) s in $pool"

status=0
QUEMBOS_POOL="$pool" setsid ctest --test-dir "$build" --output-on-failure --no-tests=error \
  --timeout 600 -j "$jobs" --resource-spec-file "$pool/resources.json" "$@" &
tests=$!
wait "$tests" || status=$?
tests=""

# The campaign's shards each printed a summary line; added up, they are the campaign's.
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -q '^configurations tried: ' "$log"; then
  grep '^configurations tried: ' "$log" | tr -d '\r' | awk '
    {
      n = split($0, parts, ", ")
      for (i = 1; i <= n; i++) {
        k = parts[i]; sub(/: [0-9]+$/, "", k)
        v = parts[i]; sub(/.*: /, "", v)
        if (!(k in sum)) order[++keys] = k
        sum[k] += v
      }
      shards++
    }
    END {
      line = ""
      for (i = 1; i <= keys; i++) line = line (i > 1 ? ", " : "") order[i] ": " sum[order[i]]
      print "campaign: " shards " shards, added up:"
      print line
    }'
fi
# ctest says 8 for a failed test; one code for that here.
[ $status -eq 0 ] || exit 1
