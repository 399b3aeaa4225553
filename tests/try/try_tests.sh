#!/usr/bin/env bash
# quembos try on the sample product and on copies of it: every run's choices, words and
# queue folders as printed, the screenshots, the exit status, the options narrowing the runs,
# a stale Setup.exe left unused, the dialog's accented letters reaching the terminal in
# UTF-8 under code page 1252 and under the Japanese code page 932, -q and -v, an interrupt
# in the middle of a run, and two tries started together.
#   tests/try/try_tests.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
work="$build/try-tests"
export QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1
source "$src/tests/support/expect.sh"
expect_no_line() {
  printf '%s\n' "$output" | grep -qxF -- "$2" && fail "$1: a line \"$2\" in:"$'\n'"$output"
}
# The lines of one run's report, from its "== run N:" line to the blank line after it.
run_report() { printf '%s\n' "$output" | awk -v n="$1" '$0 ~ "^== run " n ":" {on = 1} on && /^$/ {exit} on'; }
product() {
  rm -rf "$work/$1"
  cp -r "$src/sample" "$work/$1"
  echo "$work/$1"
}
# A copy's AppName, byte for byte (a backslash too).
set_appname() {
  local name=${2//\\/\\\\}
  sed -i "s/^AppName=Quembos\(\r\{0,1\}\)$/AppName=$name\1/" "$1/Setup.ini"
}

rm -rf "$work"
mkdir -p "$work"
quembos="$src/scripts/quembos"

# try writes DesktopPath and LastUserName in a Wine prefix it is given, and must leave them
# as they were: a name of our own here, no DesktopPath. The last case checks, then takes the
# name away again, as the other tests of this prefix expect.
source "$src/scripts/wine-slot.sh"
quembos_take_slot "$build/wineprefix" || exit 1
env=$(python3 -B -I "$src/toolkit/maint.py" prefix "$QUEMBOS_SLOT_PREFIX" --env --tool try_tests) ||
  exit 1
eval "$env"
core='HKCU\Software\U.S. Robotics\Pilot Desktop\Core'
preferences='HKCU\Software\U.S. Robotics\Pilot Desktop\Preferences'
wine reg add "$preferences" /v LastUserName /t REG_SZ /d "Zed, of the try tests" /f </dev/null >/dev/null 2>&1
wine reg delete "$core" /v DesktopPath /f </dev/null >/dev/null 2>&1
queued="    Tapwave Install/
      Slot-SD/
        Quembos/
          Levels/
            level1.bin
            level2.bin
          Voices/
            voices.bin
          music.bin
        core1.bin
        core2.bin"

# ----- the sample, as it ships: every destination of Alice, both boxes checked -----
export QUEMBOS_TRY_OUT="$work/sample-out"
expect_status 0 "try on the sample" bash "$quembos" try "$src/sample"
what="try on the sample"
expect_line "$what" "Setup.exe:       $build/bin/Setup.exe (built from this checkout, the one a release ships)"
expect_line "$what" "Screenshots:     $work/sample-out/shots"
# Where a player's Windows has the files: the release as Extract All lays it out in the
# Downloads of the check's player, the user folder at its typical place.
expect_line "$what" "Placed in:       C:\\users\\Abcdefghijklmnopqrst\\Downloads\\Quembos\\Quembos (where Explorer's Extract All puts the release in the player's Downloads)"
expect_line "$what" "HotSync folder:  C:\\Program Files (x86)\\HotSync (users Alice: 3 slots, Bob: 1, Carol: none)"
expect_line "$what" "User folder:     C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst (Alice's)"
# The check's budget line, as check.exe gives it.
expect_line "$what" "budget: Setup.exe may run from a folder of up to 234 characters; the HotSync user folder may have up to 203; code page 1252, a byte a character"
[ "$(printf '%s\n' "$output" | tail -1)" = "try: 6 runs, 6 succeeded" ] || fail "$what: the last line is not the count"
boxes='"Background Audio (300 KB)" checked, "Character Audio (4.6 MB)" checked'
n=0
for dest in "card1|Card slot 1 (left)" "card2|Card slot 2 (right)" "internal|Zodiac internal memory"; do
  n=$((n + 1))
  report=$(run_report $n)
  [ "$(printf '%s\n' "$report" | head -4)" = "== run $n: install: user Alice, \"${dest#*|}\", $boxes
  header:  Success.
  message: Quembos has been queued for installation. Please perform a HotSync operation to complete installation.
  screenshots: 0$n-install-${dest%|*}-options.png 0$n-install-${dest%|*}-result.png" ] ||
    fail "$what: run $n's choices, words or screenshots:"$'\n'"$report"
  n=$((n + 1))
  report=$(run_report $n)
  [ "$(printf '%s\n' "$report" | head -4)" = "== run $n: uninstall: user Alice
  header:  Success.
  message: Quembos has been removed from the HotSync queue. 
  screenshots: 0$n-uninstall-options.png 0$n-uninstall-result.png" ] ||
    fail "$what: run $n's choices, words or screenshots:"$'\n'"$report"
  printf '%s\n' "$report" | grep -q '\.bin$' && fail "$what: files left queued after run $n:"$'\n'"$report"
done
# The queue folders after the first install, as a tree.
[ "$(run_report 1 | sed -n '6,$p')" = "$queued" ] || fail "$what: the queue folders after run 1:"$'\n'"$(run_report 1)"
[ "$(run_report 1 | sed -n 5p)" = "  queue folders of Alice (C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst):" ] ||
  fail "$what: the queue folders' heading:"$'\n'"$(run_report 1)"
# The author's copy of them after each run, and nothing of the try left in the prefix.
[ -f "$work/sample-out/hotsync/01-install-card1/Tapwave Install/Slot-SD/core1.bin" ] &&
  [ -f "$work/sample-out/hotsync/calls.log" ] && [ -f "$work/sample-out/hotsync/HotSync.ini" ] ||
  fail "$what: no copy of the queue folders in $work/sample-out/hotsync: $(cd "$work/sample-out/hotsync" && find . | head)"
left=$(cd "$WINEPREFIX/drive_c" && ls -d users/Abcdefghijklmnopqrst "Program Files (x86)/HotSync" 2>&1 | grep -v 'No such file')
[ -z "$left" ] || fail "$what: left in the prefix: $left"
# Every dialog a PNG picture of a dialog's size.
shots=$(cd "$work/sample-out/shots" && ls)
[ "$(printf '%s\n' "$shots" | wc -l)" -eq 12 ] || fail "$what: not 12 screenshots:"$'\n'"$shots"
for shot in "$work"/sample-out/shots/*; do
  size=$(identify -format '%m %w %h' "$shot" 2>&1)
  read -r format width height <<<"$size"
  [ "$format" = PNG ] && [ "${width:-0}" -gt 300 ] && [ "${height:-0}" -gt 200 ] ||
    fail "$what: $shot is not a dialog's picture: $size"
done

# ----- a relative path with blanks, a stale Setup.exe, and options that narrow the runs -----
mkdir -p "$work/with blanks"
copy=$(product "with blanks/my product")
cp "$build/bin/check.exe" "$copy/Setup.exe"
cp "$build/bin/check.exe" "$copy/setup.EXE"
export QUEMBOS_TRY_OUT="$work/out with blanks"
what="try on a relative path with blanks"
# In a prefix of its own (the default), beside the caller's.
expect_status 0 "$what" env -u WINEPREFIX bash -c 'cd "$1" && bash "$2" try "my product" --no-background --dest card1' \
  try "$work/with blanks" "$quembos"
for stale in Setup.exe setup.EXE; do
  expect_line "$what" "Not used:        $copy/$stale (lies in the product folder; the Setup.exe above is tried instead)"
done
expect_line "$what" '== run 1: install: user Alice, "Card slot 1 (left)", "Background Audio (300 KB)" unchecked, "Character Audio (4.6 MB)" checked'
expect_line "$what" "== run 2: uninstall: user Alice"
expect_line "$what" "try: 2 runs, 2 succeeded"
# Without Background, no music.bin; the card's queue, not the internal memory's.
[ "$(run_report 1 | sed -n '6,$p')" = "    Tapwave Install/
      Slot-SD/
        Quembos/
          Levels/
            level1.bin
            level2.bin
          Voices/
            voices.bin
        core1.bin
        core2.bin" ] || fail "$what: the queue folders after the install:"$'\n'"$(run_report 1)"
# --setup names the file tried; the other options as well; --out before QUEMBOS_TRY_OUT.
expect_status 0 "try --setup" bash "$quembos" try --setup "$build/bin/Setup.exe" --user Bob --no-character "$copy" \
  --out "$work/out given"
expect_line "try --setup" "Setup.exe:       $build/bin/Setup.exe (given with --setup)"
expect_line "try --setup" "Screenshots:     $work/out given/shots"
expect_line "try --setup" '== run 1: install: user Bob, "Zodiac internal memory", "Background Audio (300 KB)" checked, "Character Audio (4.6 MB)" unchecked'
expect_line "try --setup" "try: 2 runs, 2 succeeded"

# ----- runs that do not succeed: exit 1 -----
missing=$(product missing-file)
rm "$missing/Voices/voices.bin"
what="try on a product with a missing file"
expect_status 1 "$what" bash "$quembos" try "$missing" --dest internal
[ "$(run_report 1 | sed -n '2,4p')" = "  header:  Error.
  message: Invalid source file (C:\\users\\Abcdefghijklmnopqrst\\Downloads\\Quembos\\Quembos\\Voices\\voices.bin).
  that is: $missing/Voices/voices.bin" ] || fail "$what: run 1:"$'\n'"$(run_report 1)"
expect_line "$what" "try: 2 runs, 1 succeeded"
while IFS='|' read -r args line count; do
  read -r -a argv <<<"$args"
  expect_status 1 "try $args" bash "$quembos" try "$src/sample" "${argv[@]}"
  expect_line "try $args" "$line"
  expect_line "try $args" "$count"
done <<EOF
--user Bob --dest card1|  not possible: Bob's handheld does not offer "Card slot 1 (left)" (the button is disabled)|try: 2 runs, 1 succeeded
--user Carol|  not possible: Carol's handheld offers no destination (Install is disabled; the dialog says "User has no known slots. Please sync or select another user.")|try: 2 runs, 1 succeeded
--setup $build/bin/check.exe|try: the installer did not open its options dialog; it showed:|try: 0 runs, 0 succeeded
EOF

# ----- a release zip, as the player gets it: unpacked as Extract All unpacks it -----
mkdir -p "$work/release/Quembos"
cp -r "$src/sample/." "$work/release/Quembos/"
cp "$build/bin/Setup.exe" "$work/release/Quembos/Setup.exe"
(cd "$work/release" && python3 -c '
import os, sys, zipfile
with zipfile.ZipFile("Quembos.zip", "w") as z:
    for top, dirs, files in sorted(os.walk("Quembos")):
        for name in sorted(files):
            z.write(os.path.join(top, name))
')
what="try on a release zip"
expect_status 0 "$what" bash "$quembos" try "$work/release/Quembos.zip" --dest card2
expect_line "$what" "Release:         $work/release/Quembos.zip"
expect_line "$what" "Setup.exe:       C:\\users\\Abcdefghijklmnopqrst\\Downloads\\Quembos\\Quembos\\Setup.exe (the release's own)"
expect_line "$what" "try: 2 runs, 2 succeeded"
# A folder reached through a link out of the prefix (as Wine links its user's Desktop to
# HOME) is refused before anything is written there.
mkdir -p "$work/outside"
ln -sfn "$work/outside" "$WINEPREFIX/drive_c/try-link"
what="try --product-folder through a link out of the prefix"
expect_status 2 "$what" bash "$quembos" try --sample --dest internal --product-folder 'C:\try-link\Game'
expect_line "$what" "quembos try: refused, --product-folder C:\\try-link\\Game leads through C:\\try-link, a link to $work/outside outside the Wine prefix's drive C: (try would write into, and later clear, files of your own there): give a real folder of the prefix, such as one under C:\\users\\NAME"
[ -z "$(ls -A "$work/outside")" ] || fail "$what: written into: $(ls -A "$work/outside")"
expect_status 2 "try --user-folder through a link" bash "$quembos" try --sample --dest internal \
  --user-folder 'C:\try-link\HS'
rm "$WINEPREFIX/drive_c/try-link"
# The user folder and the product folder each of their own, apart from the HotSync folder.
while IFS='|' read -r option folder line; do
  expect_status 2 "try $option $folder" bash "$quembos" try --sample --dest internal "$option" "$folder"
  expect_line "try $option $folder" "quembos try: refused, $line"
done <<'EOF'
--user-folder|C:\Program Files (x86)\HotSync|--user-folder C:\Program Files (x86)\HotSync is or holds the HotSync folder C:\Program Files (x86)\HotSync, or lies in it: give the user a folder of its own
--product-folder|C:\Program Files (x86)\HotSync\Game|--product-folder C:\Program Files (x86)\HotSync\Game is, holds or lies in the simulated HotSync folder C:\Program Files (x86)\HotSync: give the product a folder of its own
--product-folder|D:\Game|--product-folder D:\Game is not a full path on drive C: (such as C:\Games\Quembos)
EOF

# ----- bad usage: exit 2, one line -----
noini=$(product no-ini)
rm "$noini/Setup.ini"
while IFS='|' read -r args line; do
  read -r -a argv <<<"${args//NOINI/$noini}"
  expect_status 2 "try $args" bash "$quembos" try "${argv[@]}"
  expect_line "try $args" "${line//NOINI/$noini}"
done <<EOF
|quembos try: no product folder given
$src/sample --dest sd|quembos try: --dest takes internal or card1 or card2, not sd
$src/sample $src/sample|quembos try: unexpected argument $src/sample
$src/sample --out|quembos try: --out needs a value (give --opt=VALUE for a value that starts with -)
$src/sample --sample|quembos try: give a product folder or --sample, not both
$work/no-such-folder|quembos try: no product folder $work/no-such-folder
NOINI|quembos try: no Setup.ini in the product folder NOINI
$src/sample --setup $work/no-such.exe|quembos try: no such file: $work/no-such.exe
$src/sample --out $src/sample/out|quembos try: the output folder $src/sample/out lies inside the product folder $src/sample
$src/sample --user Nobody|quembos try: no HotSync user Nobody; the simulated users are Alice, Bob, Carol
EOF

# A misspelt option shows the synopsis, its first line that of the help text.
expect_status 2 "try --dets" bash "$quembos" try --sample --dets card1
expect_line "try --dets" "quembos try: unknown option --dets (did you mean --dest?)"
expect_line "try --dets" "usage: quembos try [-h] [--sample] [--out DIR] [--user NAME]"
expect_status 0 "try --help" bash "$quembos" try --help
[ "$(printf '%s\n' "$output" | head -1)" = "usage: quembos try [-h] [--sample] [--out DIR] [--user NAME]" ] ||
  fail "try --help does not start with the synopsis:"$'\n'"$output"
for words in "  --setup PATH" "  QUEMBOS_TRY_OUT" "  WINEPREFIX" "  -q, --quiet"; do
  printf '%s\n' "$output" | grep -q -- "^$words" || fail "try --help has no line \"$words\":"$'\n'"$output"
done

# ----- accented letters: the dialog's bytes, in the terminal's UTF-8 -----
accented=$(product accented)
set_appname "$accented" $'Skyrill Rally\xe9 \xc0 l\'\xeele \xab\xe6\xbb'
what="try on a product in code page 1252"
expect_status 0 "$what" bash "$quembos" try "$accented" --dest internal
expect_line "$what" "  message: Skyrill Rallyé À l'île «æ» has been queued for installation. Please perform a HotSync operation to complete installation."
expect_line "$what" "  message: Skyrill Rallyé À l'île «æ» has been removed from the HotSync queue. "

# Under code page 932 the same words come from Shift-JIS bytes, and the dialog shows those:
# "ソフト" (its first letter ends in the byte of a backslash) and a full-width "Ｑ".
source "$src/tests/support/japanese-locale.sh"
if ! why=$(quembos_japanese_locale "$build"); then
  echo "SKIPPED: code page 932: $why"
else
  japanese=$(product japanese)
  set_appname "$japanese" $'\x83\x5c\x83\x74\x83\x67 \x82\x70'
  what="try on a product in code page 932"
  expect_status 0 "$what" env WINEPREFIX="$build/try-prefix-ja" bash "$quembos" try "$japanese" \
    --codepage 932 --dest internal
  expect_line "$what" "  message: ソフト Ｑ has been queued for installation. Please perform a HotSync operation to complete installation."
  # The release's folder is the AppName's, in the Japanese player's Downloads.
  expect_line "$what" "Placed in:       C:\\users\\Abcdefghijklmnopqrst\\Downloads\\ソフト Ｑ\\ソフト Ｑ (where Explorer's Extract All puts the release in the player's Downloads)"
fi

# ----- -q: the count and the runs that did not succeed; -v: the driver's reports too -----
# Into a folder whose name has an accented letter: the driver names what lies there by paths
# relative to it, so no byte of that name has to pass through the ANSI code page.
expect_status 0 "try -q" bash "$quembos" try --sample --dest internal -q --out "$work/levels é"
[ "$output" = "try: 2 runs, 2 succeeded" ] || fail "try -q printed more than the count:"$'\n'"$output"
expect_status 1 "try -q with a run that fails" bash "$quembos" try --sample --user Bob --dest card1 -q \
  --out "$work/levels é"
[ "$output" = '== run 1: install: user Bob, "Card slot 1 (left)", "Background Audio (300 KB)" checked, "Character Audio (4.6 MB)" checked
  not possible: Bob'"'"'s handheld does not offer "Card slot 1 (left)" (the button is disabled)
  screenshot: 01-install-card1-options.png

try: 2 runs, 1 succeeded' ] || fail "try -q with a run that fails:"$'\n'"$output"
expect_status 0 "try -v" bash "$quembos" try --sample --dest internal -v --out "$work/levels é"
expect_line "try -v" "  driver report ($work/levels é/scripts/01-install-internal.out):"
expect_line "try -v" "    > click 1008"
expect_line "try -v" "    exit code 0"
expect_line "try -v" "quembos try: run 2 of 2: uninstall..."

# ----- Ctrl-C in the middle of a run, in the toolkit's own prefix -----
# Every process of that prefix: its wineserver, services and programs carry its WINEPREFIX.
prefix_processes() {
  local p
  for p in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "WINEPREFIX=$1" &&
      echo "${p#/proc/}: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
}
own_prefix="$build/wine-prefix"
what="try interrupted in its second run"
env -u WINEPREFIX bash "$quembos" try --sample --out "$work/interrupted" >"$work/interrupted.out" \
  2>"$work/interrupted.err" &
pid=$!
for _ in $(seq 600); do
  grep -q "run 2 of 6" "$work/interrupted.err" 2>/dev/null && break
  sleep 0.1
done
sleep 0.5
start=$(date +%s%N)
kill -INT "$pid"
status=0
wait "$pid" || status=$?
took=$((($(date +%s%N) - start) / 1000000))
output=$(cat "$work/interrupted.out" "$work/interrupted.err")
[ "$status" -eq 130 ] || fail "$what: exit status $status, not 130:"$'\n'"$output"
[ "$took" -le 5000 ] || fail "$what: took $took ms to end"
expect_line "$what" "quembos try: interrupted"
expect_line "$what" "  interrupted: the run was cut short, so it tells nothing of the product"
printf '%s\n' "$output" | grep -q 'FAIL\|succeeded' && fail "$what: a run blamed, or counted:"$'\n'"$output"
left=$(prefix_processes "$own_prefix")
[ -z "$left" ] || fail "$what: processes of $own_prefix left:"$'\n'"$left"
# What it placed in the prefix went with it.
for placed in "users/Abcdefghijklmnopqrst/Downloads/Quembos" "Program Files (x86)/HotSync"; do
  [ ! -e "$own_prefix/drive_c/$placed" ] || fail "$what: left C:\\$placed in $own_prefix"
done
# SIGTERM while the options dialog is probed, in the caller's prefix: 143, and no program of
# the try left there (the prefix's own server and services are the caller's, and stay).
what="try ended by SIGTERM in its probe"
bash "$quembos" try --sample --out "$work/terminated" >"$work/terminated.out" 2>&1 &
pid=$!
for _ in $(seq 600); do
  grep -q "opening the options dialog" "$work/terminated.out" 2>/dev/null && break
  sleep 0.1
done
sleep 0.3
start=$(date +%s%N)
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
took=$((($(date +%s%N) - start) / 1000000))
output=$(cat "$work/terminated.out")
[ "$status" -eq 143 ] || fail "$what: exit status $status, not 143:"$'\n'"$output"
[ "$took" -le 5000 ] || fail "$what: took $took ms to end"
expect_line "$what" "quembos try: interrupted"
left=$(prefix_processes "$WINEPREFIX" | grep -i 'uidrive[.]exe\|setup[.]exe')
[ -z "$left" ] || fail "$what: programs of the try left in $WINEPREFIX:"$'\n'"$left"

# The next try takes the prefix as it is, at its usual pace.
start=$(date +%s)
expect_status 0 "try after an interrupt" env -u WINEPREFIX bash "$quembos" try --sample --dest internal \
  --out "$work/interrupted"
took=$(($(date +%s) - start))
expect_line "try after an interrupt" "try: 2 runs, 2 succeeded"
printf '%s\n' "$output" | grep -q 'making\|incomplete' && fail "try after an interrupt made the prefix again:"$'\n'"$output"
[ "$took" -le 60 ] || fail "try after an interrupt took $took s"

# ----- two tries started together -----
# Into one output folder: the second waits for the first, says so, and then writes its own.
together() {
  local out=$1
  shift
  bash "$quembos" try --sample --dest internal --out "$out" >"$work/together-$1.out" 2>&1 &
  pids[$1]=$!
}
pids=()
together "$work/together" 1
together "$work/together" 2
for n in 1 2; do
  status=0
  wait "${pids[$n]}" || status=$?
  output=$(cat "$work/together-$n.out")
  [ "$status" -eq 0 ] || fail "try $n of two into one folder: exit status $status:"$'\n'"$output"
  expect_line "try $n of two into one folder" "try: 2 runs, 2 succeeded"
done
waited=$(cat "$work"/together-[12].out | grep -c "^quembos try: waiting for another quembos try in the output folder $work/together (pid \(${pids[1]}\|${pids[2]}\))\.\.\.$")
[ "$waited" -eq 1 ] || fail "two tries into one folder: not one of them said it waited:"$'\n'"$(cat "$work"/together-[12].out)"
[ "$(cd "$work/together/shots" && ls | wc -l)" -eq 4 ] || fail "two tries into one folder: the screenshots: $(ls "$work/together/shots")"
# Each into its own: both run, in turn on the prefix, and the one that waits says for whom.
pids=()
side=("" a b)
together "$work/together-a" 1
together "$work/together-b" 2
for n in 1 2; do
  status=0
  wait "${pids[$n]}" || status=$?
  output=$(cat "$work/together-$n.out")
  [ "$status" -eq 0 ] || fail "try $n of two side by side: exit status $status:"$'\n'"$output"
  expect_line "try $n of two side by side" "try: 2 runs, 2 succeeded"
  expect_line "try $n of two side by side" "Screenshots:     $work/together-${side[$n]}/shots"
done
waited=$(cat "$work"/together-[12].out | grep -c "^quembos try: waiting for another quembos try (pid \(${pids[1]}\|${pids[2]}\))\.\.\.$")
[ "$waited" -eq 1 ] || fail "two tries side by side: not one of them said it waited:"$'\n'"$(cat "$work"/together-[12].out)"

# The caller's prefix as it was before.
last=$(wine reg query "$preferences" /v LastUserName </dev/null 2>&1 | tr -d '\r' | grep LastUserName)
[ "$last" = "    LastUserName    REG_SZ    Zed, of the try tests" ] ||
  fail "try left LastUserName in $WINEPREFIX as: $last"
wine reg query "$core" /v DesktopPath </dev/null >/dev/null 2>&1 &&
  fail "try left a DesktopPath in $WINEPREFIX: $(wine reg query "$core" /v DesktopPath </dev/null 2>&1)"
wine reg delete "$preferences" /v LastUserName /f </dev/null >/dev/null 2>&1

[ $failures -eq 0 ] && echo "try: all cases passed"
exit $((failures > 0))
