#!/usr/bin/env bash
# Runs a test program under Wine with the Japanese locale, in a prefix of its own whose ANSI
# code page is therefore 932 (Shift-JIS). Both the locale and the prefix are made once, in the
# build folder, and reused by later runs.
#   run_japanese.sh BUILD PROGRAM [ARGS...]
# Exits 77 (ctest: skipped) with the reason when the locale cannot be made, and when another
# Windows version's prefix is asked for (scripts/winversions.sh): this prefix is Japanese,
# not that version.
set -uo pipefail
build=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

if [ -n "${QUEMBOS_WINEPREFIX:-}" ] || [ -n "${QUEMBOS_WINVERSION:-}" ]; then
  echo "SKIPPED: the Japanese cases run only in their own prefix, not in" \
    "${QUEMBOS_WINEPREFIX:-one set to $QUEMBOS_WINVERSION}"
  exit 77
fi
# The prefix is this test's own; of its pool slot it takes the display.
source "$here/scripts/wine-slot.sh"
quembos_take_slot "$build/wineprefix" || exit 1

source "$here/tests/support/japanese-locale.sh"
if ! why=$(quembos_japanese_locale "$build"); then
  echo "SKIPPED: $why"
  exit 77
fi
locales="$build/locale"
# A shell of its own, so that the locale is in force from its start (this one's is already set).
exec env LOCPATH="$locales" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 QUEMBOS_EXPECT_ACP=932 bash -c '
  env=$(python3 -B -I "$1/toolkit/maint.py" prefix "$2/wineprefix-ja" --env --tool run-japanese) ||
    exit 1
  eval "$env"
  wineserver -p </dev/null >/dev/null 2>&1 || true  # one may already serve this prefix
  wine wineboot </dev/null >/dev/null 2>&1
  trap "wineserver -k </dev/null >/dev/null 2>&1" EXIT
  shift 2
  wine "$@"
' run-japanese "$here" "$build" "$@"
