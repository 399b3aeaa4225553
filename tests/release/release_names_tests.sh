#!/usr/bin/env bash
# quembos check and quembos release wherever the author keeps the product and whatever the
# author's locale: a product kept deeper than Wine's 259 characters is judged as at a short
# path and released; a Setup.ini in another letter case is released as Setup.ini, two of them
# refused with the fix; a Japanese product checked for code page 932 gives the same report under
# C.UTF-8 and ja_JP.UTF-8 and is released with its names; an AppName that code page cannot
# spell is an error that check shows and release refuses; the messages name the paths as the
# author gave them, never Wine's Z:.
#   tests/release/release_names_tests.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/release/lib.sh"
quembos() { bash "$src/scripts/quembos" "$@"; }
sample_budget="budget: Setup.exe may run from a folder of up to 234 characters; the HotSync user folder may have up to 203; code page 1252, a byte a character"
no_z() {
  printf '%s\n' "$output" | grep -q 'Z:\\' && fail "$1: a Z: path in the output:"$'\n'"$output"
}

# ----- a product kept deep -----
deep="$work/$(printf 'd%.0s' $(seq 120))/$(printf 'e%.0s' $(seq 120))/Quembos"
mkdir -p "$(dirname "$deep")"
cp -r "$src/sample" "$deep"
[ "${#deep}" -gt 260 ] || fail "the deep folder is only ${#deep} characters"
expect_status 0 "check of a product kept deep" quembos check "$deep"
expect_line "check of a product kept deep" "$sample_budget"
expect_line "check of a product kept deep" "verdict: 0 errors, 0 warnings; every install and the uninstall would succeed"
no_z "check of a product kept deep"
expect_status 0 "check -v of a product kept deep" quembos check -v "$deep"
expect_line "check -v of a product kept deep" "plan low card1 3 Levels always vfs \"Quembos\\Levels\" 4096 \"$deep/Levels/Lo-res/level1.bin\""
no_z "check -v of a product kept deep"
expect_status 0 "release of a product kept deep" release "$deep" "$work/out-deep"
expect_line "release of a product kept deep" "$sample_budget"
expect_start "release of a product kept deep" "wrote: $work/out-deep/Quembos/ (10 files)"
[ "$(unzip -Z1 "$work/out-deep/Quembos.zip" | grep -c '[^/]$')" -eq 10 ] ||
  fail "release of a product kept deep: not 10 files in the zip"
(cd "$work/out-deep" && sha256sum --quiet -c SHA256SUMS) || fail "release of a product kept deep: SHA256SUMS"
# A finding about the author's file names it where the author keeps it.
rm "$deep/Voices/voices.bin"
expect_status 1 "check of a product kept deep, a file missing" quembos check "$deep"
expect_match "check of a product kept deep, a file missing" "^error Character Source -513: file missing, .* \"$deep/Voices/voices\\.bin\"; add the file"
no_z "check of a product kept deep, a file missing"

# ----- letter case -----
lower=$(product lower)
mv "$lower/Setup.ini" "$lower/SETUP.INI"
expect_status 0 "check of SETUP.INI" quembos check "$lower"
expect_status 0 "release of SETUP.INI" release "$lower" "$work/out-upper"
[ -f "$work/out-upper/Quembos/Setup.ini" ] && [ ! -e "$work/out-upper/Quembos/SETUP.INI" ] ||
  fail "release of SETUP.INI: not written as Setup.ini: $(ls "$work/out-upper/Quembos")"
unzip -Z1 "$work/out-upper/Quembos.zip" | grep -qx 'Quembos/Setup.ini' || fail "release of SETUP.INI: no Quembos/Setup.ini in the zip"
printf '%s\n' "$output" | grep -q '^left out: ' && fail "release of SETUP.INI left out:"$'\n'"$output"
two=$(product two)
cp "$two/Setup.ini" "$two/setup.ini"
for command in check release; do
  extra=()
  [ $command = release ] && extra=("$work/out-two")
  expect_status 2 "$command of Setup.ini and setup.ini" quembos $command "$two" "${extra[@]}"
  expect_line "$command of Setup.ini and setup.ini" "quembos $command: the product folder $two holds Setup.ini and setup.ini: Windows sees one file there; keep one of them"
done
[ -e "$work/out-two" ] && fail "release of Setup.ini and setup.ini wrote $work/out-two"

# ----- code page 932 -----
source "$src/tests/support/japanese-locale.sh"
if why=$(quembos_japanese_locale "$build"); then
  # The names whose second byte is that of "\" (tests/support/pathnames.h): table 0x95 0x5C,
  # ability 0x94 0x5C, ten 0x8F 0x5C; Setup.ini holds them in Shift-JIS.
  table=表 ability=能 ten=十
  jp=$(product japanese)
  sed -i 's/^\(Files=Core Levels Background Character\)\(\r\{0,1\}\)$/\1 Names\2/' "$jp/Setup.ini"
  printf '\r\n[Names]\r\nSource=%s.bin %s.bin\r\nTarget=VFS\r\nFolder=%s\\%s\r\n' \
    "$ability" "$ten" "$table" "$ability" | iconv -f UTF-8 -t CP932 >>"$jp/Setup.ini"
  # The release's folder 表, whose second byte is that of "\\".
  python3 -c 'import sys; p = sys.argv[1]; d = open(p, "rb").read()
open(p, "wb").write(d.replace(b"AppName=Quembos", "AppName=\u8868".encode("cp932"), 1))' "$jp/Setup.ini"
  mkdir -p "$jp/$table/$ability"
  for name in "$ability" "$ten"; do head -c 10 /dev/zero >"$jp/$table/$ability/$name.bin"; done
  reports=()
  for lang in C.UTF-8 ja_JP.UTF-8; do
    what="check --codepage 932 -v under $lang"
    expect_status 0 "$what" env LOCPATH="$build/locale" LANG=$lang LC_ALL=$lang \
      bash "$src/scripts/quembos" check --codepage 932 -v "$jp"
    expect_match "$what" '^budget: Setup\.exe may run from a folder of up to [0-9]+ bytes; the HotSync user folder may have up to [0-9]+; code page 932, a character of one or two bytes$'
    expect_line "$what" "plan low card1 7 Names always vfs \"Quembos\\$table\\$ability\" 10 \"$jp/$table/$ability/$ability.bin\""
    no_z "$what"
    reports+=("$output")
  done
  [ "${reports[0]}" = "${reports[1]}" ] ||
    fail "check --codepage 932: the reports under C.UTF-8 and ja_JP.UTF-8 differ:"$'\n'"$(diff <(echo "${reports[0]}") <(echo "${reports[1]}"))"
  # Under 1252 the same bytes are other characters, and the budget is another.
  expect_status 0 "check -q --codepage 932" quembos check -q --codepage 932 "$jp"
  [ "$(printf '%s\n' "$output" | head -1)" = "judged in code page 932 (Japanese)" ] ||
    fail "check -q --codepage 932: the first line does not name the code page:"$'\n'"$output"
  what="release --codepage 932"
  expect_status 0 "$what" env LOCPATH="$build/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 \
    bash "$src/scripts/quembos" release --codepage 932 "$jp" "$work/out-jp"
  expect_match "$what" '^budget: .*; code page 932, a character of one or two bytes$'
  expect_start "$what" "wrote: $work/out-jp/$table/ (12 files), $work/out-jp/$table.zip"
  for entry in "$table/Setup.ini" "$table/$table/$ability/$ability.bin" "$table/$table/$ability/$ten.bin" "$table/Levels/Lo-res/level1.bin"; do
    unzip -Z1 "$work/out-jp/$table.zip" | grep -qxF "$entry" || fail "$what: no $entry in the zip:"$'\n'"$(unzip -Z1 "$work/out-jp/$table.zip")"
  done
  cmp -s "$work/out-jp/$table/Setup.ini" "$jp/Setup.ini" || fail "$what: the release's Setup.ini differs"
  (cd "$work/out-jp" && sha256sum --quiet -c SHA256SUMS) || fail "$what: SHA256SUMS"

  # An AppName saved in code page 1252 that code page 932 cannot spell: its last byte begins a
  # character that never comes.
  cafe=$(product cafe)
  sed -i 's/^AppName=Quembos\(\r\?\)$/AppName=Caf\xe9\1/' "$cafe/Setup.ini"
  expect_status 1 "check --codepage 932 of AppName Café" quembos check --codepage 932 "$cafe"
  expect_match "check --codepage 932 of AppName Café" "^error QuemboInstaller AppName 100: code page 932 has no spelling for a character of the release's folder .*; give AppName a name of characters that code page has"
  expect_status 1 "release --codepage 932 of AppName Café" release --codepage 932 "$cafe" "$work/out-cafe"
  expect_match "release --codepage 932 of AppName Café" "^error QuemboInstaller AppName 100: code page 932 has no spelling"
  expect_last_start "release --codepage 932 of AppName Café" "quembos release: refused, 1 error above; a product with an error is never released"
  [ -e "$work/out-cafe" ] && fail "release --codepage 932 of AppName Café wrote $work/out-cafe"
  # Under 1252 it is a name like any other.
  expect_status 0 "release of AppName Café" release "$cafe" "$work/out-cafe"
  expect_start "release of AppName Café" "wrote: $work/out-cafe/Café/ (10 files)"
else
  echo "code page 932 skipped: $why"
fi

finish "release names"
