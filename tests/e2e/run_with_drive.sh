#!/usr/bin/env bash
# Runs a test program under Wine with a drive of its own, whose root is an empty folder made
# for this run: Setup.exe can then lie at a drive's root, as on a CD. The drive is a link in the
# prefix's dosdevices, made here and taken out again with the folder when the program ends.
#   run_with_drive.sh PROGRAM [ARGS...]
# The program finds the drive ("R:", say) in QUEMBOS_ROOT_DRIVE.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$here/scripts/wine-slot.sh"
quembos_take_slot "${QUEMBOS_DEFAULT_PREFIX:-$here/build/wineprefix}" || exit 1
devices="$QUEMBOS_SLOT_PREFIX/dosdevices"
letter=""
for candidate in r s t u v w x y; do
  if [ ! -e "$devices/$candidate:" ] && [ ! -L "$devices/$candidate:" ]; then
    letter=$candidate
    break
  fi
done
[ -n "$letter" ] || { echo "no free drive letter in $devices"; exit 1; }
root=$(mktemp -d "${TMPDIR:-/tmp}/quembos-drive.XXXXXX") || exit 1
link="$devices/$letter:"
ln -s "$root" "$link" || { rmdir "$root"; exit 1; }
cleanup() {
  # Only the link and the folder this run made.
  [ "$(readlink "$link")" = "$root" ] && rm -f "$link"
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
QUEMBOS_ROOT_DRIVE="${letter^^}:" bash "$here/scripts/wine-exec.sh" "$@"
