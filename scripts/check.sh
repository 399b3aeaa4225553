#!/usr/bin/env bash
# The product checker on a product folder, from Linux: builds check.exe if need be, runs it in
# a Wine prefix of its own and prints its report. Same options and output as check.exe, and its
# exit codes, with 3 when check.exe could not be built or run. Its options, environment and exit
# codes: scripts/help/check.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/paths.sh"
source "$root/scripts/usage.sh"

usage() { quembos_usage check "$@"; }
cannot_run() {
  echo "check: $*" >&2
  exit 3
}
# Options may stand before or after the folder, as check.exe takes them; check.exe judges the
# options themselves.
options=()
product=
for arg in "$@"; do
  case $arg in
    --help) quembos_help check ;;
    -*) options+=("$arg") ;;
    *) [ -z "$product" ] || usage "one product folder only"; product=$arg ;;
  esac
done
[ -n "$product" ] || usage "no product folder given"
if [ -d "$product" ]; then
  # check.exe looks for Setup.ini in the folder and names it when it is not there.
  target="$(cd "$product" && pwd)"
elif [ -f "$product" ]; then
  target="$(cd "$(dirname "$product")" && pwd)/$(basename "$product")"
else
  echo "check: no such product folder: $product" >&2
  exit 2
fi

quembos_need check.exe

# The release's top folder, named as a release names it, for the download folder where a
# player unpacks the release; check.exe judges the folder Setup.exe runs from there.
ini=$target
[ ! -d "$target" ] || ini=$target/Setup.ini
case ${ini,,} in *.exe) ini=${ini%.*}.ini ;; esac
if [ -f "$ini" ]; then
  options+=(--zip-folder "$(python3 "$root/scripts/release_tools.py" name "$ini")")
fi

source "$root/scripts/wine-env.sh"
quembos_wine_prefix "${QUEMBOS_WINEPREFIX:-$quembos_cache/check-prefix}"
# Wine shows the Linux root as drive Z:. A missing Setup.ini is check.exe's to report.
winpath=$(printf 'Z:%s' "$target" | tr / '\\')
status=0
wine "$quembos_bin/check.exe" ${options[@]+"${options[@]}"} "$winpath" </dev/null || status=$?
# check.exe ends with 0, 1 or 2; anything else is Wine's, or a crash.
case $status in
  0 | 1 | 2) exit $status ;;
  *) cannot_run "check.exe did not run under Wine (exit $status, prefix $WINEPREFIX)" ;;
esac
