#!/usr/bin/env bash
# quembos release and the output folder: an older release of the same product is replaced
# whole, also when a step of the replacement fails (each step in turn, and real failures made
# with immutable files), and only when every file of it is one its SHA256SUMS lists with the
# same checksum: a file added or changed there, a link, another release's SHA256SUMS, a
# folder no checksums speak for, and an output folder that is a file are refused, with every
# file around compared byte for byte. And the names check.exe lists, found as Windows finds
# them, never outside the product folder.
#   tests/release/release_outdir_tests.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/release/lib.sh"
# The release tree without the hidden folders a replacement works in.
release_listing() { listing "$1" | grep -v '/\.Quembos\.\(new\|old\)-'; }
hidden() { find "$1" -maxdepth 1 -name '.Quembos.*' | LC_ALL=C sort; }
# What lies at a path: a folder's tree, a file's checksum, or nothing.
state() { if [ -d "$1" ]; then listing "$1"; elif [ -e "$1" ]; then sha256sum "$1"; else echo none; fi; }
# Every path below the test's folder, every file's bytes and every link's target: a refusal
# changes none of them.
around() {
  (cd "$work" && find . | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort &&
    find . -type l -printf '%p -> %l\n' | LC_ALL=C sort)
}

# ----- the names check.exe lists -----
# Found in another letter case, as Windows finds them; a file that is a link to one outside the
# product folder is refused, though check.exe reads it.
cased=$(product letter-case)
sed -i 's/^Source=core1.bin core2.bin\(\r\?\)$/Source=CORE1.BIN Core2.Bin\1/' "$cased/Setup.ini"
expect_status 0 "a release of names in another letter case" release --allow-warnings "$cased" "$work/cased-out"
entries=$(unzip -Z1 "$work/cased-out/Quembos.zip" | grep -i core)
[ "$entries" = "$(printf 'Quembos/core1.bin\nQuembos/core2.bin')" ] ||
  fail "a release of names in another letter case: zip entries"$'\n'"$entries"
linked=$(product linked)
mv "$linked/music.bin" "$work/outside.bin"
ln -s "$work/outside.bin" "$linked/music.bin"
expect_status 1 "a release of a file linked from outside" release "$linked" "$work/linked-out"
expect_last_start "a release of a file linked from outside" "quembos release: refused, music.bin leads outside the product folder through a link: a release takes only files inside it"
[ -e "$work/linked-out" ] && fail "a release of a file linked from outside wrote $work/linked-out"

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
# to upload until they are removed.
for step in 1 2 3 4 5 6 7 8 9 10; do
  out="$work/step-$step"
  older_release "$out"
  expect_status 1 "a replacement failing at step $step" env QUEMBOS_RELEASE_FAIL_STEP=$step \
    bash "$src/scripts/quembos" release "$src/sample" "$out"
  printf '%s\n' "$output" | grep -q '^wrote: ' && fail "a replacement failing at step $step says it wrote the release"
  if [ "$step" -lt 10 ]; then
    expect_match "a replacement failing at step $step" "^quembos release: could not (write|put) the new release .*(as it was|back as it was)$"
    [ "$(release_listing "$out")" = "$old_tree" ] || fail "a replacement failing at step $step: not the older release:"$'\n'"$(release_listing "$out")"
    [ -z "$(hidden "$out")" ] || fail "a replacement failing at step $step left $(hidden "$out")"
  else
    expect_match "a replacement failing at step $step" "^quembos release: the new release is in place, but the old one could not be removed .*: it lies in $out/\.Quembos\.old-[^/]*, which must be removed before $out is uploaded$"
    [ "$(release_listing "$out")" = "$new_tree" ] || fail "a replacement failing at step $step: not the new release"
  fi
done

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
  expect_last_start "a replacement whose old folder cannot move" "quembos release: could not put the new release in place in $out: "
  [ "$(release_listing "$out")" = "$old_tree" ] || fail "a replacement whose old folder cannot move: not the older release"
  [ -z "$(hidden "$out")" ] || fail "a replacement whose old folder cannot move left $(hidden "$out")"

  out="$work/immutable-file"
  older_release "$out"
  chattr +i "$out/Quembos/extra.bin"
  expect_status 1 "a replacement whose old file cannot go" release "$src/sample" "$out"
  leftover=$(hidden "$out")
  [ -n "$leftover" ] && chattr -i "$leftover/Quembos/extra.bin"
  expect_last_start "a replacement whose old file cannot go" "quembos release: the new release is in place, but the old one could not be removed "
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
    expect_last_start "a replacement on a full disk" "quembos release: could not write the new release beside the old one in $disk/out: [Errno 28] No space left on device"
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
# Copies of the sample's release with a file of the author's added, or one of its files changed.
# First as it was found: released, two files added, released again.
expect_status 0 "a release that the author then adds to" release "$src/sample" "$work/added"
echo "my notes" >"$work/added/Quembos/AUTHOR-NOTES.txt"
mkdir "$work/added/Quembos/extras" && echo "keep" >"$work/added/Quembos/extras/keep.bin"
copy_of_fresh() { rm -rf "$work/$1" && cp -a "$work/fresh" "$work/$1" && echo "$work/$1"; }
deep=$(copy_of_fresh deep)
mkdir "$deep/Quembos/extras" && echo "keep" >"$deep/Quembos/extras/keep.bin"
empty=$(copy_of_fresh empty-folder)
mkdir "$empty/Quembos/extras"
changed=$(copy_of_fresh changed)
echo "edited by hand" >"$changed/Quembos/Levels/Lo-res/level1.bin"
zipped=$(copy_of_fresh changed-zip)
echo "more" >>"$zipped/Quembos.zip"
zipfolder=$(copy_of_fresh zip-folder)
rm "$zipfolder/Quembos.zip" && mkdir "$zipfolder/Quembos.zip" && echo "mine" >"$zipfolder/Quembos.zip/mine.txt"
linked_file=$(copy_of_fresh linked-file)
mkdir -p "$work/mine" && mv "$linked_file/Quembos/core1.bin" "$work/mine/core1.bin"
ln -s "$work/mine/core1.bin" "$linked_file/Quembos/core1.bin"
commented=$(copy_of_fresh commented)
echo "# uploaded on Monday" >>"$commented/SHA256SUMS"
shared=$(copy_of_fresh shared)
sed -n 's|  Quembos/Setup.exe$|  Skyrill/Setup.exe|p' "$work/fresh/SHA256SUMS" >>"$shared/SHA256SUMS"
fix="move it away, or give Quembos another output folder"
while IFS='#' read -r what folder message; do
  before=$(around)
  expect_status 2 "a release into $what" release "$src/sample" "$folder"
  [ "$output" = "$message" ] || fail "a release into $what: \"$output\", not \"$message\""
  [ "$(around)" = "$before" ] || fail "a release into $what changed what lies around:"$'\n'"$(diff <(echo "$before") <(around))"
done <<EOF
another product's output folder#$work/other-out#quembos release: refused, $work/other-out holds the release of Skyrill (its SHA256SUMS); one SHA256SUMS speaks for one release: give Quembos an output folder of its own
a folder named as the release that is none#$work/not-a-release#quembos release: refused, $work/not-a-release holds Quembos, but no SHA256SUMS beside it says it is a release: move it away or give Quembos another output folder
a zip named as the release that is none#$work/no-sums-zip#quembos release: refused, $work/no-sums-zip holds Quembos.zip, but no SHA256SUMS beside it says it is a release: move it away or give Quembos another output folder
a folder whose SHA256SUMS names nothing#$work/empty-sums#quembos release: refused, $work/empty-sums holds a SHA256SUMS that names no release: remove it or give Quembos another output folder
a file#$work/a-file#quembos release: the output folder $work/a-file is a file
a folder below a file#$work/a-file/out#quembos release: the output folder $work/a-file/out cannot be made: $work/a-file is a file
a release the author added two files to#$work/added#quembos release: refused, $work/added/Quembos/AUTHOR-NOTES.txt is not a file of the release that $work/added/SHA256SUMS lists: $fix
a release with a file added in a folder#$deep#quembos release: refused, $deep/Quembos/extras/keep.bin is not a file of the release that $deep/SHA256SUMS lists: $fix
a release with an empty folder added#$empty#quembos release: refused, $empty/Quembos/extras/ holds no file of the release that $empty/SHA256SUMS lists: $fix
a release with a file changed#$changed#quembos release: refused, $changed/Quembos/Levels/Lo-res/level1.bin is not the file that $changed/SHA256SUMS lists (its SHA-256 differs): $fix
a release with its zip changed#$zipped#quembos release: refused, $zipped/Quembos.zip is not the file that $zipped/SHA256SUMS lists (its SHA-256 differs): $fix
a release with a folder in the zip's place#$zipfolder#quembos release: refused, $zipfolder/Quembos.zip is not a regular file, which is all a release writes: $fix
a release with a link in its folder#$linked_file#quembos release: refused, $linked_file/Quembos/core1.bin is a link, which no release writes: $fix
a release whose SHA256SUMS has a line of the author's#$commented#quembos release: refused, $commented/SHA256SUMS holds a line that is no checksum (line 12), which no release writes: move it away or give Quembos another output folder
a release whose SHA256SUMS names another release too#$shared#quembos release: refused, $shared holds the release of Skyrill (its SHA256SUMS); one SHA256SUMS speaks for one release: give Quembos an output folder of its own
EOF

# A release that lacks a file of its own is still the release's alone: replaced whole, and
# nothing else around changes.
missing=$(copy_of_fresh missing)
rm "$missing/Quembos/Voices/voices.bin" "$missing/Quembos/core2.bin"
echo "the author's" >"$missing/notes.txt"
before=$(around | grep -v "^\./missing/\|  \./missing/")
expect_status 0 "a release over one that lacks a file" release "$older" "$missing"
[ "$(release_listing "$missing" | grep -v notes.txt)" = "$old_tree" ] || fail "a release over one that lacks a file: not the new release"
[ -f "$missing/notes.txt" ] || fail "a release over one that lacks a file removed the author's notes"
[ "$(around | grep -v "^\./missing/\|  \./missing/")" = "$before" ] || fail "a release over one that lacks a file changed what lies around"

# Two releases into one output folder at once take turns: both succeed, and the folder holds
# one whole release.
together="$work/together"
release "$src/sample" "$together" >"$work/first.log" 2>&1 &
first=$!
release "$src/sample" "$together" >"$work/second.log" 2>&1 &
second=$!
wait $first || fail "the first of two releases at once failed: $(cat "$work/first.log")"
wait $second || fail "the second of two releases at once failed: $(cat "$work/second.log")"
[ "$(listing "$together")" = "$(listing "$work/fresh")" ] ||
  fail "two releases at once: not one whole release:"$'\n'"$(listing "$together")"

finish "release output folder tests"
