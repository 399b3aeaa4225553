#!/usr/bin/env bash
# quembos check and quembos release on the sample product and on copies of it: what a
# release holds and leaves out, what it refuses (leaving the output folder as it was), signing
# with a throwaway CA, and the signed Setup.exe from the zip driven through an install and an
# uninstall under Wine.
#   tests/release/release_tests.sh SOURCE_DIR BUILD_DIR [reproducible]
# With "reproducible": a release from a clone of this checkout in another folder, built there,
# must give the same bytes (skipped, exit 77, when tracked files have uncommitted changes).
set -uo pipefail
src=$1
build=$2
source "$src/tests/release/lib.sh"

if [ "${3:-}" = reproducible ]; then
  if ! git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    echo "$src is not a git checkout: nothing to clone"
    rm -rf "$work"
    exit 77
  fi
  if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
    echo "uncommitted changes in $src: a clone would build other sources"
    rm -rf "$work"
    exit 77
  fi
  unset SOURCE_DATE_EPOCH  # both take the time of the last commit
  clone="$work/elsewhere/quembos"
  git clone -q --no-checkout "$src" "$clone" && git -C "$clone" checkout -q "$(git -C "$src" rev-parse HEAD)" ||
    { echo "FAIL: cannot clone $src"; exit 1; }
  expect_status 0 "release here" bash "$src/scripts/quembos" release "$src/sample" "$work/here"
  # The clone builds Setup.exe and check.exe in its own build folder; the Wine prefix is this
  # test's.
  expect_status 0 "release from the clone" env QUEMBOS_SKIP_BUILD=0 QUEMBOS_BUILD="$clone/build" \
    CMAKE_BUILD_PARALLEL_LEVEL=4 \
    bash "$clone/scripts/quembos" release "$clone/sample" "$work/there"
  cat "$work/here/SHA256SUMS"
  cmp "$work/here/SHA256SUMS" "$work/there/SHA256SUMS" || fail "SHA256SUMS differ"
  cmp "$work/here/Quembos.zip" "$work/there/Quembos.zip" || fail "the zips differ"
  cmp "$work/here/Quembos/Setup.exe" "$work/there/Quembos/Setup.exe" || fail "Setup.exe differs"
  # No build folder may leak into what ships.
  if i686-w64-mingw32-strings -a "$work/there/Quembos/Setup.exe" | grep -F -e "$clone" -e "$src"; then
    fail "Setup.exe names a build folder"
  fi
  [ $failures -eq 0 ] && echo "reproducible: same bytes from $src and $clone"
  finish "release reproducible"
fi

# ----- quembos check -----
expect_status 0 "check on the sample" bash "$src/scripts/quembos" check "$src/sample"
expect_line "check on the sample" "verdict: 0 errors, 0 warnings; every install and the uninstall would succeed"
expect_line "check on the sample" "budget: Setup.exe may run from a folder of up to 234 characters; the HotSync user folder may have up to 203; code page 1252, a byte a character"
[ "$(printf '%s\n' "$output" | tail -1)" = "verdict: 0 errors, 0 warnings; every install and the uninstall would succeed" ] ||
  fail "check: the verdict is not the last line"
expect_status 0 "check -v on the sample" bash "$src/scripts/quembos" check -v "$src/sample"
expect_start "check -v on the sample" "plan low card1 1 Core always slot - 3072 "

broken=$(product no-source)
sed -i '/^Source=core1.bin core2.bin\r\?$/d' "$broken/Setup.ini"
expect_status 1 "check on a broken product" bash "$src/scripts/quembos" check "$broken"
expect_line "check on a broken product" "error Core Source 101: missing; write Source= and the entry's file names, separated by blanks"
expect_line "check on a broken product" "verdict: 1 error, 0 warnings; every install and the uninstall stop with 101 at Core.Source"
expect_status 2 "check without a folder" bash "$src/scripts/quembos" check "$work/no-such-folder"

# ----- release of the sample -----
expected_entries="Quembos/
Quembos/Levels/
Quembos/Levels/Hi-res/
Quembos/Levels/Hi-res/level1.bin
Quembos/Levels/Hi-res/level2.bin
Quembos/Levels/Lo-res/
Quembos/Levels/Lo-res/level1.bin
Quembos/Levels/Lo-res/level2.bin
Quembos/Setup.exe
Quembos/Setup.ini
Quembos/Voices/
Quembos/Voices/voices.bin
Quembos/core1.bin
Quembos/core2.bin
Quembos/music.bin"
out="$work/out"
expect_status 0 "release of the sample" bash "$src/scripts/quembos" release "$src/sample" "$out"
expect_line "release of the sample" "quembos release: Quembos from $src/sample"
# The check's verdict is shown for a product that passes too.
expect_line "release of the sample" "verdict: 0 errors, 0 warnings; every install and the uninstall would succeed"
expect_line "release of the sample" "budget: Setup.exe may run from a folder of up to 234 characters; the HotSync user folder may have up to 203; code page 1252, a byte a character"
expect_start "release of the sample" "wrote: $out/Quembos/ (10 files), $out/Quembos.zip, $out/SHA256SUMS"
printf '%s\n' "$output" | grep -q '^left out: ' && fail "release of the sample left out files: $output"
entries=$(unzip -Z1 "$out/Quembos.zip")
[ "$entries" = "$expected_entries" ] || fail "zip entries:"$'\n'"$entries"
cmp -s "$out/Quembos/Setup.exe" "$build/bin/Setup.exe" || fail "the released Setup.exe is not the one built"
(cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(wc -l <"$out/SHA256SUMS")" -eq 11 ] || fail "SHA256SUMS: not 11 lines"
# Every entry the time of SOURCE_DATE_EPOCH (the zip holds it in UTC) and mode 644 or 755.
times=$(unzip -Z -T "$out/Quembos.zip" | awk '$1 ~ /^[-d][-r][-w]/ {print $1, $7}' | LC_ALL=C sort -u)
[ "$times" = "$(printf -- '-rw-r--r-- 20231114.221320\ndrwxr-xr-x 20231114.221320')" ] ||
  fail "zip entry times or modes:"$'\n'"$times"

# What each level prints: -q the code page, the findings, the verdict and the wrote: line alone; -v every
# line of the check too. The release is the same at every level.
expect_status 0 "release -q of the sample" release -q "$src/sample" "$work/out-quiet"
[ "$output" = "judged in code page 1252 (Western European)
verdict: 0 errors, 0 warnings; every install and the uninstall would succeed
wrote: $work/out-quiet/Quembos/ (10 files), $work/out-quiet/Quembos.zip, $work/out-quiet/SHA256SUMS" ] ||
  fail "release -q of the sample printed more than the code page, the verdict and the wrote: line:"$'\n'"$output"
cmp -s "$work/out-quiet/SHA256SUMS" "$out/SHA256SUMS" || fail "release -q wrote another release"
expect_status 0 "release -v of the sample" release -v "$src/sample" "$work/out-verbose"
expect_start "release -v of the sample" "plan low card1 1 Core always slot - 3072 "
expect_start "release -v of the sample" "run install card1 1 1 0 6 "
expect_line "release -v of the sample" "quembos release: Quembos from $src/sample"
expect_start "release -v of the sample" "wrote: $work/out-verbose/Quembos/ (10 files)"
# The default prints no plan line.
printf '%s\n' "$(release "$src/sample" "$work/out-default" 2>&1)" | grep -qE '^(plan|run|entry) ' &&
  fail "release by default printed the plan"

# A Setup.ini in another letter case is the one Windows reads: the release writes it as Setup.ini.
lower=$(product lower-case)
mv "$lower/Setup.ini" "$lower/setup.ini"
expect_status 0 "release of a product with setup.ini" release "$lower" "$work/out-lower"
entries=$(unzip -Z1 "$work/out-lower/Quembos.zip")
[ "$entries" = "$expected_entries" ] || fail "zip entries of a product with setup.ini:"$'\n'"$entries"
cmp -s "$work/out-lower/Quembos/Setup.ini" "$lower/setup.ini" || fail "the release's Setup.ini is not the product's setup.ini"

# A program the release runs missing from PATH: one line naming it and its package, exit 3,
# before any other output and with nothing written. The shell tools that scripts/quembos itself
# uses stay on PATH.
tools_path() {
  rm -rf "${work:?}/$1" && mkdir -p "$work/$1"
  local tool
  for tool in bash sh dirname readlink "${@:2}"; do ln -s "$(command -v "$tool")" "$work/$1/"; done
}
tools_path path-no-wine
tools_path path-no-openssl wine wineserver wineboot
tools_path path-no-osslsigncode wine wineserver wineboot openssl
while IFS='|' read -r what path options line; do
  read -ra extra <<<"$options"
  expect_status 3 "release without $what" env PATH="$work/$path" bash "$src/scripts/quembos" release \
    "$src/sample" "$work/out-no-program" "${extra[@]}"
  [ "$output" = "$line" ] || fail "release without $what: not the one line \"$line\":"$'\n'"$output"
  [ -e "$work/out-no-program" ] && fail "release without $what wrote $work/out-no-program"
done <<EOF
wine|path-no-wine||quembos release: wine is not installed: it comes with Debian's package wine
openssl, signing|path-no-openssl|--sign-cert c.pem --sign-key k.pem|quembos release: openssl is not installed: it comes with Debian's package openssl
osslsigncode, signing|path-no-osslsigncode|--sign-cert c.pem --sign-key k.pem|quembos release: osslsigncode is not installed: it comes with Debian's package osslsigncode
EOF
# A check.exe that does not run under Wine is the tool's failure (3), never the product's (1).
broken_build="$work/broken-build"
mkdir -p "$broken_build/bin"
ln -s "$build/bin/Setup.exe" "$broken_build/bin/Setup.exe"
echo "not a program" >"$broken_build/bin/check.exe"
expect_status 3 "release with a check.exe that cannot run" env QUEMBOS_BUILD="$broken_build" \
  bash "$src/scripts/quembos" release "$src/sample" "$work/out-broken"
expect_last_start "release with a check.exe that cannot run" "quembos release: check.exe did not run under Wine (exit "
[ -e "$work/out-broken" ] && fail "release with a check.exe that cannot run wrote $work/out-broken"

# Stray files are left out and named; AppName gives the folder's name.
stray=$(product stray)
touch "$stray/Thumbs.db" "$stray/Setup.ini~"
mkdir "$stray/notes" && echo "to do" >"$stray/notes/todo.txt"
cp "$build/bin/check.exe" "$stray/Setup.exe"
sed -i 's/^AppName=Quembos\(\r\?\)$/AppName=Quembos: Deluxe?\1/' "$stray/Setup.ini"
expect_status 0 "release with stray files" bash "$src/scripts/quembos" release "$stray" "$work/out-stray"
for left in Thumbs.db Setup.ini~ notes/todo.txt "Setup.exe, replaced by the Setup.exe built from this checkout"; do
  expect_line "release with stray files" "left out: $left"
done
entries=$(unzip -Z1 "$work/out-stray/Quembos_ Deluxe_.zip")
[ "$entries" = "${expected_entries//Quembos\//Quembos_ Deluxe_/}" ] || fail "zip entries with stray files:"$'\n'"$entries"
cmp -s "$work/out-stray/Quembos_ Deluxe_/Setup.exe" "$build/bin/Setup.exe" ||
  fail "the product's own Setup.exe was shipped"

# A name that starts with "-" reaches no command as an option: the release is whole, its sums
# name its files.
dash=$(product dash)
sed -i 's/^AppName=Quembos\(\r\?\)$/AppName=-delete\1/' "$dash/Setup.ini"
expect_status 0 "release of -delete" release "$dash" "$work/out-dash"
expect_start "release of -delete" "wrote: $work/out-dash/-delete/ (10 files), $work/out-dash/-delete.zip, $work/out-dash/SHA256SUMS"
entries=$(unzip -Z1 "$work/out-dash/-delete.zip")
[ "$entries" = "${expected_entries//Quembos\//-delete/}" ] || fail "zip entries of -delete:"$'\n'"$entries"
[ "$(cut -c67- "$work/out-dash/SHA256SUMS")" = "$(printf '%s\n' "${expected_entries//Quembos\//-delete/}" | grep -v '/$'; echo -delete.zip)" ] ||
  fail "SHA256SUMS of -delete:"$'\n'"$(cat "$work/out-dash/SHA256SUMS")"
(cd "$work/out-dash" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS of -delete does not match"

# ----- refusals: exit 1 (2 for a folder that is no product), every finding printed, the output
# folder as it was -----
# The output folder holds an older release of the same product, which a refusal must leave.
kept="$work/kept"
expect_status 0 "the release that a refusal keeps" release "$src/sample" "$kept"
echo "an earlier release" >"$kept/readme.txt"
before=$(listing "$kept")
missing=$(product missing-file)
rm "$missing/Voices/voices.bin"
collide=$(product collide)
sed -i 's/^Files=Core Levels Background Character\(\r\?\)$/Files=Core Levels More Background Character\1/' "$collide/Setup.ini"
printf '[More]\nSource=LEVEL1.BIN\nTarget=VFS\nFolder=levels\nResolution_Dependent=true\n' >>"$collide/Setup.ini"
noini=$(product no-ini)
rm "$noini/Setup.ini"
unread=$(product unread-key)
sed -i 's/^Target=PALM\(\r\?\)$/Target=PALM\1\nColour=blue\1/' "$unread/Setup.ini"
# Saved as UTF-8 by an editor: the options dialog would show "Bienvenue Ã  Quembos".
utf8=$(product utf-8)
sed -i 's/^Welcome=.*$/Welcome=Bienvenue \xc3\xa0 Quembos\r/' "$utf8/Setup.ini"
# An AppName of 100 characters: a player who unpacks the zip where Windows' Extract All puts
# it runs Setup.exe from a folder that holds the zip's top folder twice (":" made "_", as the
# release names it), too long for the Levels files: AppName is what to shorten.
longname=$(product long-name)
sed -i "s/^AppName=Quembos\(\r\?\)$/AppName=Quembos: $(printf 'x%.0s' $(seq 91))\1/" "$longname/Setup.ini"
# Each case: the product, extra options, the line of the finding (a pattern), the refusal's start.
while IFS='#' read -r what folder options code finding refusal; do
  read -ra extra <<<"$options"
  expect_status "$code" "release of $what" release "$folder" "$kept" "${extra[@]}"
  expect_match "release of $what" "$finding"
  expect_last_start "release of $what" "$refusal"
  [ "$(listing "$kept")" = "$before" ] || fail "release of $what changed the output folder"
done <<EOF
a missing Source#$broken##1#^error Core Source 101: missing; write Source= and the entry's file names, separated by blanks\$#quembos release: refused, 1 error above; a product with an error is never released
a missing Source, warnings allowed#$broken#--allow-warnings#1#^error Core Source 101: #quembos release: refused, 1 error above; a product with an error is never released
a missing file#$missing##1#^error Character Source -513: file missing.*voices\.bin#quembos release: refused, 1 error above; a product with an error is never released
two files on one queued name#$collide##1#^error More Source -512: .*LEVEL1\.BIN.*level1\.bin" of Levels#quembos release: refused, 1 error above; a product with an error is never released
a key never read#$unread##1#^warning Core Colour: key never read; the keys read here are Source, Target, Folder and Resolution_Dependent: take out Colour=blue, or name the key as one of them\$#quembos release: refused, 1 warning above; fix them, or give --allow-warnings to release with them
text saved as UTF-8#$utf8##1#^warning .*UTF-8#quembos release: refused, 1 warning above; fix them, or give --allow-warnings to release with them
a folder without Setup.ini#$noini##2#^quembos release: no Setup.ini in the product folder $noini\$#quembos release: no Setup.ini in the product folder
EOF
expect_status 1 "release of a name too long for a download folder" release "$longname" "$work/out-long"
expect_match "release of a name too long for a download folder" "^warning QuemboInstaller AppName: with Setup\.exe in \"C:\\\\Users\\\\Abcdefghijklmnopqrst\\\\Downloads\\\\Quembos_ x{91}\\\\Quembos_ x{91}\", .* 7 over 259; shorten AppName \(the release's folder \"Quembos_ x{91}\", 100 characters, twice in that folder\) to at most 96 characters to fit there\$"
expect_last_start "release of a name too long for a download folder" "quembos release: refused, 1 warning above; fix them, or give --allow-warnings to release with them"
[ -e "$work/out-long" ] && fail "release of a name too long for a download folder wrote $work/out-long"
# The verdict comes after the findings, before the refusal.
expect_status 1 "release of a key never read" release "$unread" "$kept"
[ "$(printf '%s\n' "$output" | tail -2 | head -1 | cut -c1-9)" = "verdict: " ] ||
  fail "release of a key never read: no verdict before the refusal:"$'\n'"$output"

# Allowed, a warning still shows: the release prints it and its verdict, and ships.
expect_status 0 "release of a key never read, warnings allowed" release "$unread" "$work/out-warned" --allow-warnings
expect_match "release of a key never read, warnings allowed" "^warning Core Colour"
expect_start "release of a key never read, warnings allowed" "verdict: 0 errors, 1 warning"
expect_start "release of a key never read, warnings allowed" "wrote: $work/out-warned/Quembos/ (10 files)"
# The options may come before the folders too.
expect_status 0 "--allow-warnings first" release --allow-warnings "$unread" "$work/out-warned"

inside=$(product inside)
expect_status 2 "release into the product folder" bash "$src/scripts/quembos" release "$inside" "$inside/out"
expect_line "release into the product folder" "quembos release: the output folder $inside/out lies inside the product folder $inside"
[ -e "$inside/out" ] && fail "release into the product folder wrote $inside/out"
named=$(product Quembos)
expect_status 2 "release over the product folder" bash "$src/scripts/quembos" release "$named" "$work"
expect_line "release over the product folder" "quembos release: refused, the output folder $work holds the product folder $work/Quembos: give the output a folder of its own"
[ -f "$named/Setup.ini" ] || fail "release over the product folder removed it"

# ----- signing with a throwaway CA -----
certs="$work/certs"
mkdir -p "$certs"
(
  cd "$certs" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Quembos Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" &&
    echo "not a secret" >pass && echo "wrong" >wrong &&
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc -pass file:pass -out sign.key &&
    openssl req -new -key sign.key -passin file:pass -subj "/CN=Quembos Test Signer" -out sign.csr &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext &&
    openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext -out sign.pem
) >"$work/openssl.log" 2>&1 || fail "openssl could not make the test certificates: $(cat "$work/openssl.log")"
sign=(--sign-cert "$certs/sign.pem" --sign-key "$certs/sign.key" --sign-pass-file "$certs/pass")
signed="$work/signed"
expect_status 0 "signed release" bash "$src/scripts/quembos" release "$src/sample" "$signed" "${sign[@]}" --sign-ca "$certs/ca.pem"
expect_line "signed release" "signed: Setup.exe, SHA-256, description \"Quembos\", verified against $certs/ca.pem"
osslsigncode verify -in "$signed/Quembos/Setup.exe" -CAfile "$certs/ca.pem" >"$work/verify.log" 2>&1 ||
  fail "the signature does not verify against the CA: $(cat "$work/verify.log")"
grep -q "Text description: Quembos" "$work/verify.log" || fail "no description Quembos: $(cat "$work/verify.log")"
(cd "$signed" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS of the signed release does not match"

# The signed Setup.exe, taken from the unpacked zip, installs and uninstalls end to end.
unzip -q "$signed/Quembos.zip" -d "$work/unpacked"
cmp -s "$work/unpacked/Quembos/Setup.exe" "$signed/Quembos/Setup.exe" || fail "the zip's Setup.exe is not the signed one"
e2e_status=0
QUEMBOS_E2E_SETUP=$(winpath "$work/unpacked/Quembos/Setup.exe") \
  bash "$src/scripts/wine-exec.sh" "$build/bin/install_e2e_tests.exe" \
  --gtest_filter='InstallE2E.TracedInstallQueuesCoreLevelsAndMusicOnCardSlot1:InstallE2E.UninstallAfterTracedInstallLeavesNoCopyAndNoProductFolder' \
  </dev/null >"$work/e2e.log" 2>&1 || e2e_status=$?
grep -q '^\[  PASSED  \] 2 tests' "$work/e2e.log" && [ $e2e_status -eq 0 ] ||
  fail "the signed Setup.exe from the zip, end to end (exit $e2e_status): $(cat "$work/e2e.log")"

# With the same SOURCE_DATE_EPOCH a signed release is the same bytes again.
expect_status 0 "second signed release" bash "$src/scripts/quembos" release "$src/sample" "$work/signed-again" "${sign[@]}" --sign-ca "$certs/ca.pem"
cmp -s "$signed/SHA256SUMS" "$work/signed-again/SHA256SUMS" || fail "two signed releases differ"

# One changed byte fails verification.
cp "$signed/Quembos/Setup.exe" "$work/tampered.exe"
printf '\x55' | dd of="$work/tampered.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
cmp -s "$work/tampered.exe" "$signed/Quembos/Setup.exe" && printf '\x66' | dd of="$work/tampered.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
osslsigncode verify -in "$work/tampered.exe" -CAfile "$certs/ca.pem" >/dev/null 2>&1 && fail "a changed byte still verifies"

# Refused signings: one line, exit 1 (2 for a file that is not there), the output folder as it was.
while IFS='|' read -r what code message; do
  case $what in
    "a wrong password") args=(--sign-cert "$certs/sign.pem" --sign-key "$certs/sign.key" --sign-pass-file "$certs/wrong") ;;
    "a key of another certificate") args=(--sign-cert "$certs/sign.pem" --sign-key "$certs/ca.key") ;;
    "a missing key") args=(--sign-cert "$certs/sign.pem" --sign-key "$certs/none.key") ;;
    "no CA that issued it") args=("${sign[@]}") ;;
  esac
  expect_status "$code" "signing with $what" release "$src/sample" "$kept" "${args[@]}"
  expect_last_start "signing with $what" "quembos release: $message"
  [ "$(listing "$kept")" = "$before" ] || fail "signing with $what changed the output folder"
done <<EOF
a wrong password|1|cannot read the private key $certs/sign.key: not a key, or a wrong password
a key of another certificate|1|the key $certs/ca.key does not belong to the certificate $certs/sign.pem
a missing key|2|no such file: $certs/none.key
no CA that issued it|1|the signature of Setup.exe does not verify: Verify error: unable to get local issuer certificate
EOF

finish "release tests"
