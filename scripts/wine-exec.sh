#!/usr/bin/env bash
# Runs a Windows program under Wine: in the pool prefix that ctest gave the test, in the one
# QUEMBOS_WINEPREFIX names, or else in the build tree's default prefix (scripts/wine-slot.sh).
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/wine-slot.sh"
quembos_take_slot "${QUEMBOS_DEFAULT_PREFIX:-${WINEPREFIX:-$here/build/wineprefix}}" || exit 1
export WINEPREFIX="$QUEMBOS_SLOT_PREFIX"
# The prefix is 32-bit or 64-bit as it was made; Wine refuses one named with another WINEARCH.
unset WINEARCH
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=d;mshtml=d;winemenubuilder.exe=d}"
exec wine "$@"
