#!/usr/bin/env bash
# quembos release and the output folder: an older release of the same product is replaced
# whole, also when a step of the replacement fails (each step in turn, and real failures made
# with immutable files); another product's release, a folder no checksums speak for, and an
# output folder that is a file are refused. And the resolver of release_tools.py refusing names
# that would reach outside the product folder by itself.
#   tests/release/release_outdir_tests.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/release/lib.sh"
tools="$src/scripts/release_tools.py"
# The release tree without the hidden folders a replacement works in.
release_listing() { listing "$1" | grep -v '/\.Quembos\.\(new\|old\)-'; }
hidden() { find "$1" -maxdepth 1 -name '.Quembos.*' | LC_ALL=C sort; }
# What lies at a path: a folder's tree, a file's checksum, or nothing.
state() { if [ -d "$1" ]; then listing "$1"; elif [ -e "$1" ]; then sha256sum "$1"; else echo none; fi; }

# ----- the resolver by itself -----
inside=$(product resolve)
echo outside >"$work/outside.bin"
ln -s "$work/outside.bin" "$inside/linked.bin"
while IFS='#' read -r what name status message; do
  expect_status "$status" "resolving $what" python3 "$tools" resolve "$inside" <<<"$name"
  [ "$output" = "$message" ] || fail "resolving $what: \"$output\", not \"$message\""
done <<EOF
a name in another letter case#levels\\lo-res\\LEVEL1.BIN#0#Levels/Lo-res/level1.bin
a name with forward slashes#Voices/voices.bin#0#Voices/voices.bin
a name that climbs out#..\\outside.bin#1#release: refused, ..\\outside.bin has a ".." part: a release takes only files inside the product folder
a name that climbs out and back#Levels\\..\\..\\resolve\\core1.bin#1#release: refused, Levels\\..\\..\\resolve\\core1.bin has a ".." part: a release takes only files inside the product folder
a drive-relative name#C:core1.bin#1#release: refused, C:core1.bin names a drive or a stream: a release takes only files inside the product folder
a link to a file outside#linked.bin#1#release: refused, linked.bin leads outside the product folder through a link: a release takes only files inside it
a missing file#none.bin#1#release: no file none.bin in the product folder
EOF

# ----- a release over an older release of the same product -----
# The older one has an entry the new one lacks, and other bytes in a file both have: the new
# release must replace it, not merge with it.
older=$(product older)
sed -i 's/^Files=Core Levels Background Character\(\r\?\)$/Files=Core Levels Background Character Extra\1/' "$older/Setup.ini"
printf '[Extra]\r\nSource=extra.bin\r\nTarget=PALM\r\n' >>"$older/Setup.ini"
echo "extra" >"$older/extra.bin"
echo "older core" >"$older/core1.bin"
expect_status 0 "the older release" release "$older" "$work/older-release"
old_tree=$(release_listing "$work/older-release")
# A copy of the older release, as an output folder of its own.
older_release() { rm -rf "$1" && cp -a "$work/older-release" "$1"; }
out="$work/over"
older_release "$out"
expect_status 0 "the fresh release" release "$src/sample" "$work/fresh"
new_tree=$(release_listing "$work/fresh")
expect_status 0 "a release over the older one" release "$src/sample" "$out"
expect_start "a release over the older one" "wrote: $out/Quembos/ (10 files), $out/Quembos.zip, $out/SHA256SUMS"
[ "$(release_listing "$out")" = "$new_tree" ] || fail "a release over the older one: not the same tree as a fresh release:"$'\n'"$(release_listing "$out")"
[ -z "$(hidden "$out")" ] || fail "a release over the older one left $(hidden "$out")"
(cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "a release over the older one: SHA256SUMS does not match"

# Every step of the replacement failing in turn: copying the three parts beside the old ones,
# renaming the old ones away, renaming the new ones into place. Each leaves the older release
# whole and nothing else; only a failure of the last step, removing the old parts, leaves the
# new release whole, with the old parts named where they lie, and fails too: OUT_DIR is not fit
# to upload until they are removed. The new parts are those of the
# fresh release, as release.sh stages them.
for step in 1 2 3 4 5 6 7 8 9 10; do
  out="$work/step-$step"
  older_release "$out"
  if [ "$step" -lt 10 ]; then
    expect_status 1 "a replacement failing at step $step" env QUEMBOS_RELEASE_FAIL_STEP=$step python3 "$tools" place "$out" "$work/fresh" Quembos
    expect_match "a replacement failing at step $step" "^release: could not (write|put) the new release .*(as it was|back as it was)$"
    [ "$(release_listing "$out")" = "$old_tree" ] || fail "a replacement failing at step $step: not the older release:"$'\n'"$(release_listing "$out")"
    [ -z "$(hidden "$out")" ] || fail "a replacement failing at step $step left $(hidden "$out")"
  else
    expect_status 1 "a replacement failing at step $step" env QUEMBOS_RELEASE_FAIL_STEP=$step python3 "$tools" place "$out" "$work/fresh" Quembos
    expect_match "a replacement failing at step $step" "^release: the new release is in place, but the old one could not be removed .*: it lies in $out/\.Quembos\.old-[^/]*, which must be removed before $out is uploaded$"
    [ "$(release_listing "$out")" = "$new_tree" ] || fail "a replacement failing at step $step: not the new release"
  fi
done
# Without a failure the same steps replace it.
out="$work/step-none"
older_release "$out"
expect_status 0 "a replacement without a failure" python3 "$tools" place "$out" "$work/fresh" Quembos
[ "$(release_listing "$out")" = "$new_tree" ] && [ -z "$(hidden "$out")" ] || fail "a replacement without a failure: not the new release alone"

# The same with real failures: an immutable old folder cannot be renamed away, an immutable file
# in it cannot be removed (root only, on a file system with the immutable flag).
probe="$work/probe"
touch "$probe"
if chattr +i "$probe" 2>/dev/null; then
  chattr -i "$probe"
  out="$work/immutable-folder"
  older_release "$out"
  chattr +i "$out/Quembos"
  expect_status 1 "a replacement whose old folder cannot move" release "$src/sample" "$out"
  chattr -i "$out/Quembos"
  expect_last_start "a replacement whose old folder cannot move" "release: could not put the new release in place in $out: "
  [ "$(release_listing "$out")" = "$old_tree" ] || fail "a replacement whose old folder cannot move: not the older release"
  [ -z "$(hidden "$out")" ] || fail "a replacement whose old folder cannot move left $(hidden "$out")"

  out="$work/immutable-file"
  older_release "$out"
  chattr +i "$out/Quembos/extra.bin"
  expect_status 1 "a replacement whose old file cannot go" release "$src/sample" "$out"
  leftover=$(hidden "$out")
  [ -n "$leftover" ] && chattr -i "$leftover/Quembos/extra.bin"
  expect_last_start "a replacement whose old file cannot go" "release: the new release is in place, but the old one could not be removed "
  expect_match "a replacement whose old file cannot go" ": it lies in $leftover, which must be removed before $out is uploaded$"
  printf '%s\n' "$output" | grep -q '^wrote: ' && fail "a replacement whose old file cannot go says it wrote the release:"$'\n'"$output"
  [ "$(release_listing "$out")" = "$new_tree" ] || fail "a replacement whose old file cannot go: not the new release"
else
  echo "skipped: the immutable flag cannot be set here (needs root and ext4 or the like)"
fi

# A full disk for real: the older release on a tmpfs with room for it and little more, so the
# new one cannot be written beside it (root only).
disk="$work/disk"
mkdir -p "$disk"
if mount -t tmpfs -o size=400k tmpfs "$disk" 2>/dev/null; then
  trap 'umount "$disk" 2>/dev/null' EXIT
  cp -a "$work/older-release" "$disk/out" 2>/dev/null
  if [ "$(release_listing "$disk/out")" = "$old_tree" ]; then
    expect_status 1 "a replacement on a full disk" release "$src/sample" "$disk/out"
    expect_last_start "a replacement on a full disk" "release: could not write the new release beside the old one in $disk/out: [Errno 28] No space left on device"
    [ "$(release_listing "$disk/out")" = "$old_tree" ] || fail "a replacement on a full disk: not the older release"
    [ -z "$(hidden "$disk/out")" ] || fail "a replacement on a full disk left $(hidden "$disk/out")"
  else
    fail "the older release does not fit on a tmpfs of 400 KB: the full disk case needs a larger one"
  fi
  umount "$disk"
  trap - EXIT
else
  echo "skipped: a full disk needs root to mount a tmpfs"
fi

# ----- output folders that cannot take the release: one line, exit 2, left as they were -----
other=$(product other)
sed -i 's/^AppName=Quembos\(\r\?\)$/AppName=Skyrill\1/' "$other/Setup.ini"
expect_status 0 "another product's release" release "$other" "$work/other-out"
mkdir -p "$work/not-a-release/Quembos" && echo "notes" >"$work/not-a-release/Quembos/notes.txt"
mkdir -p "$work/no-sums-zip" && echo "zip?" >"$work/no-sums-zip/Quembos.zip"
mkdir -p "$work/empty-sums" && : >"$work/empty-sums/SHA256SUMS"
echo "a file" >"$work/a-file"
while IFS='#' read -r what folder message; do
  before=$(state "$folder")
  expect_status 2 "a release into $what" release "$src/sample" "$folder"
  [ "$output" = "$message" ] || fail "a release into $what: \"$output\", not \"$message\""
  [ "$(state "$folder")" = "$before" ] || fail "a release into $what changed it"
done <<EOF
another product's output folder#$work/other-out#release: refused, $work/other-out holds the release of Skyrill (its SHA256SUMS); one SHA256SUMS speaks for one release: give Quembos an output folder of its own
a folder named as the release that is none#$work/not-a-release#release: refused, $work/not-a-release holds Quembos, but no SHA256SUMS beside it says it is a release: move it away or give Quembos another output folder
a zip named as the release that is none#$work/no-sums-zip#release: refused, $work/no-sums-zip holds Quembos.zip, but no SHA256SUMS beside it says it is a release: move it away or give Quembos another output folder
a folder whose SHA256SUMS names nothing#$work/empty-sums#release: refused, $work/empty-sums holds a SHA256SUMS that names no release: remove it or give Quembos another output folder
a file#$work/a-file#release: the output folder $work/a-file is a file
a folder below a file#$work/a-file/out#release: the output folder $work/a-file/out cannot be made: $work/a-file is a file
EOF

finish "release output folder tests"
