#!/usr/bin/env bash
# quembos try --codepage 932, the Japanese code page, on the sample with entries whose folders and
# files are named by the characters whose second byte is that of "\" or "|" (the table of
# tests/support/pathnames.h): the install on card slot 1 queues each file under its own name in
# its own folder, and the uninstall after it leaves no queued copy behind.
#   tests/try/try_japanese_names.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
work="$build/try-japanese-names"
export QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1
source "$src/tests/support/expect.sh"
source "$src/tests/support/japanese-locale.sh"
if ! why=$(quembos_japanese_locale "$build"); then
  echo "SKIPPED: $why"
  exit 77
fi

source "$src/tests/try/japanese-product.sh"
rm -rf "$work"
mkdir -p "$work"
product="$work/product"
japanese_product "$src" "$product"

what="try under code page 932 on names that end in the byte of a backslash"
# The player's code page is named, whatever the author's locale (the tests run under C.UTF-8).
expect_status 0 "$what" env WINEPREFIX="$build/try-names-prefix-ja" \
  bash "$src/scripts/quembos" try "$product" --codepage 932 --dest card1 --out "$work/out"
printf '%s\n' "$output"
run_report() {
  printf '%s\n' "$output" | awk -v n="$1" '$0 ~ "^== run " n ":" {on = 1} on && /^$/ {exit} on'
}
expect_line "$what" "try: 2 runs, 2 succeeded"
[ "$(run_report 1 | sed -n '6,$p')" = "    Tapwave Install/
      Slot-SD/
        Quembos/
          Levels/
            level1.bin
            level2.bin
          Voices/
            voices.bin
          music.bin
          $ability/
            $ten/
              $table.bin
          $table/
            $so.bin
            $po.bin
            $ten.bin
            $ability.bin
        core1.bin
        core2.bin
        $table.prc" ] || fail "$what: the queue folders after the install:"$'\n'"$(run_report 1)"
# After the uninstall: no queued copy, the product's folders gone, the queue folders kept.
[ "$(run_report 2 | sed -n '6,$p')" = "    Tapwave Install/
      Slot-SD/" ] || fail "$what: the queue folders after the uninstall:"$'\n'"$(run_report 2)"

[ $failures -eq 0 ] && echo "try under code page 932: all cases passed"
exit $((failures > 0))
