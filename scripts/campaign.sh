#!/usr/bin/env bash
# The campaign: hostile configurations, injected library faults and start-up inputs, run
# against the stand-in libraries under Wine. Prints its counts; exits non-zero on any
# violation, crash or hang.
#   scripts/campaign.sh [--cases N] [--seed S] [other options of campaign.exe]
#   QUEMBOS_BUILD names the build folder (default: build).
# Exit codes: 0 no violation; 1 a violation, a crash or a hang (campaign.exe's own 1, 3 and 4,
# which its last line shows); 2 bad usage; 3 the campaign could not run (the build, Xvfb, Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${QUEMBOS_BUILD:-$root/build}"

bash scripts/setup.sh
cmake --preset mingw -B "$build" >/dev/null || exit 3
cmake --build "$build" --target campaign_cli || exit 3

# The prefix, made whole when it is not by the toolkit's one rule, and Wine's environment.
env=$(python3 -B -I toolkit/maint.py prefix "$build/wineprefix" --env --tool campaign) || exit 3
eval "$env"

status=0
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  build=$1; shift
  wineserver -p </dev/null >/dev/null 2>&1 || true  # one may already serve this prefix
  wine wineboot </dev/null >/dev/null 2>&1
  start=$(date +%s)
  status=0
  wine "$build/bin/campaign.exe" "$@" </dev/null || status=$?
  echo "campaign: $(( $(date +%s) - start )) s, exit status $status"
  wineserver -k </dev/null >/dev/null 2>&1 || true
  # 3: a crash, 4: a hang; the program printed the case that was under way.
  exit $status
' quembos-campaign "$build" "$@" || status=$?
case $status in
  0 | 2) exit $status ;;
  1 | 3 | 4) exit 1 ;;
  *) exit 3 ;;
esac
