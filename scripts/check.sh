#!/usr/bin/env bash
# The product checker on a product folder, from Linux: builds check.exe if need be, runs it in
# a Wine prefix of its own and prints its report. Same options, output and exit codes as
# check.exe (0 passes, 1 an install or the uninstall would fail, 2 bad usage).
#   scripts/check.sh PRODUCT_DIR [--strict] [--files]     (options before or after the folder)
# PRODUCT_DIR is the folder that holds Setup.ini (or the path of a Setup.ini or Setup.exe).
#   QUEMBOS_BUILD         the build folder (default: build)
#   QUEMBOS_SKIP_BUILD=1  use the build as it is
#   QUEMBOS_WINEPREFIX    the Wine prefix (default: check-prefix in the build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUEMBOS_BUILD:-$root/build}"

usage() {
  echo "usage: scripts/check.sh PRODUCT_DIR [--strict] [--files]   (options before or after)" >&2
  exit 2
}
# Options may stand before or after the folder, as check.exe takes them; check.exe judges the
# options themselves.
options=()
product=
for arg in "$@"; do
  case $arg in
    -*) options+=("$arg") ;;
    *) [ -z "$product" ] || usage; product=$arg ;;
  esac
done
[ -n "$product" ] || usage
if [ -d "$product" ]; then
  # check.exe looks for Setup.ini in the folder and names it when it is not there.
  target="$(cd "$product" && pwd)"
elif [ -f "$product" ]; then
  target="$(cd "$(dirname "$product")" && pwd)/$(basename "$product")"
else
  echo "check: no such product folder: $product" >&2
  exit 2
fi

if [ "${QUEMBOS_SKIP_BUILD:-}" != 1 ]; then
  bash "$root/scripts/setup.sh"
  (cd "$root" && cmake --preset mingw -B "$build" >/dev/null)
  if ! log=$(cmake --build "$build" --target check 2>&1); then
    printf '%s\n' "$log" >&2
    exit 2
  fi
fi

# The release's top folder, named as a release names it, for the download folder where a
# player unpacks the release; check.exe judges the folder Setup.exe runs from there.
ini=$target
[ ! -d "$target" ] || ini=$target/Setup.ini
case ${ini,,} in *.exe) ini=${ini%.*}.ini ;; esac
if [ -f "$ini" ]; then
  options+=(--zip-folder "$(python3 "$root/scripts/release_tools.py" name "$ini")")
fi

source "$root/scripts/wine-env.sh"
quembos_wine_prefix "${QUEMBOS_WINEPREFIX:-$build/check-prefix}"
# Wine shows the Linux root as drive Z:. A missing Setup.ini is check.exe's to report.
winpath=$(printf 'Z:%s' "$target" | tr / '\\')
status=0
wine "$build/bin/check.exe" ${options[@]+"${options[@]}"} "$winpath" </dev/null || status=$?
exit $status
