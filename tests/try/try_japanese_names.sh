#!/usr/bin/env bash
# quembos try under the Japanese code page 932, on the sample with entries whose folders and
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

# The characters in UTF-8, as Linux names the files under ja_JP.UTF-8; Setup.ini holds them in
# Shift-JIS: so 0x83 0x5C, table 0x95 0x5C, ability 0x94 0x5C, ten 0x8F 0x5C, po 0x83 0x7C.
so=ソ table=表 ability=能 ten=十 po=ポ
rm -rf "$work"
mkdir -p "$work"
product="$work/product"
cp -r "$src/sample" "$product"
sed -i 's/^\(Files=Core Levels Background Character\)\(\r\{0,1\}\)$/\1 Names Deep Marks\2/' \
  "$product/Setup.ini"
printf '\r\n[Names]\r\nSource=%s.bin %s.bin %s.bin %s.bin\r\nTarget=VFS\r\nFolder=%s\r\n' \
  "$so" "$ability" "$ten" "$po" "$table" | iconv -f UTF-8 -t CP932 >>"$product/Setup.ini"
printf '\r\n[Deep]\r\nSource=%s.bin\r\nTarget=VFS\r\nFolder=%s\\%s\r\n' \
  "$table" "$ability" "$ten" | iconv -f UTF-8 -t CP932 >>"$product/Setup.ini"
printf '\r\n[Marks]\r\nSource=%s.prc\r\nTarget=PALM\r\n' "$table" |
  iconv -f UTF-8 -t CP932 >>"$product/Setup.ini"
mkdir -p "$product/$table" "$product/$ability/$ten"
for name in "$so" "$ability" "$ten" "$po"; do echo "file $name" >"$product/$table/$name.bin"; done
echo "file $table" >"$product/$ability/$ten/$table.bin"
echo "palm $table" >"$product/$table.prc"

what="try under code page 932 on names that end in the byte of a backslash"
expect_status 0 "$what" env LOCPATH="$build/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 \
  WINEPREFIX="$build/try-names-prefix-ja" \
  bash "$src/scripts/quembos" try "$product" --dest card1 --out "$work/out"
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
