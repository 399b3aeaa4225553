#!/usr/bin/env bash
# Runs a Windows program under Wine, in the prefix that the caller's environment names or else
# in the build tree's private one.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# QUEMBOS_WINEPREFIX, when set, wins over the prefix that ctest names (scripts/winversions.sh).
export WINEPREFIX="${QUEMBOS_WINEPREFIX:-${WINEPREFIX:-$here/build/wineprefix}}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=d;mshtml=d;winemenubuilder.exe=d}"
exec wine "$@"
