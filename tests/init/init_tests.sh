#!/usr/bin/env bash
# quembos init against this build: the drafts it writes for a table of product
# folders (tests/init/init_tests.py), each checked with quembos check --strict, which runs
# check.exe in the pool prefix this test holds. It works in a folder of its own and removes it
# when everything passed (a failure leaves it to look at).
#   tests/init/init_tests.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
export QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1
unset QUEMBOS_WINEPREFIX
# check.exe finds a file named in code page 1252 only when Wine maps names to UTF-8.
export LC_ALL=C.UTF-8
source "$src/scripts/wine-slot.sh"
quembos_take_slot "$build/wineprefix" || exit 1
export QUEMBOS_WINEPREFIX="$QUEMBOS_SLOT_PREFIX"
# A short folder of its own, not below the build: init also fits its paths to where the
# product lies, and the drafts the table expects must not depend on where the checkout is.
work=$(mktemp -d /tmp/quembos-init.XXXXXX)
status=0
python3 "$src/tests/init/init_tests.py" "$src" "$work" || status=$?
if [ $status -eq 0 ]; then
  rm -rf "$work"
else
  echo "the product folders are in $work"
fi
exit $status
