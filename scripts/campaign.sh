#!/usr/bin/env bash
# The campaign: hostile configurations, injected library faults and start-up inputs, run
# against the stand-in libraries under Wine. Prints its counts; exits non-zero on any
# violation, crash or hang.
#   scripts/campaign.sh [--cases N] [--seed S] [other options of campaign.exe]
#   QUEMBOS_BUILD names the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"

bash scripts/setup.sh
cmake --preset mingw -B "$build" >/dev/null
cmake --build "$build" --target campaign_cli

source scripts/wine-env.sh
quembos_wine_prefix "$build/wineprefix"

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  build=$1; shift
  source scripts/wine-env.sh
  quembos_wine_start
  start=$(date +%s)
  status=0
  wine "$build/bin/campaign.exe" "$@" </dev/null || status=$?
  echo "campaign: $(( $(date +%s) - start )) s, exit status $status"
  quembos_wine_stop
  # 3: a crash, 4: a hang; the program printed the case that was under way.
  exit $status
' quembos-campaign "$build" "$@"
