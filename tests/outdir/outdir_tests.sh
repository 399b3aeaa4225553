#!/usr/bin/env bash
# The output folders of quembos try and release, testkit.sh, and the demo's folder: a folder is
# written only when it is new, empty or the same tool's from an earlier run, never when it holds
# the product, this checkout or the home folder; a refusal is one line and exit 2, and every
# file that lay anywhere around before is still there, byte for byte. And the exit codes that
# every tool shares: an unknown option named (2), a build without the programs (3).
#   tests/outdir/outdir_tests.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
work="$build/outdir-tests"
export QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1 SOURCE_DATE_EPOCH=1700000000
unset QUEMBOS_TRY_OUT QUEMBOS_RELEASE_FAIL_STEP
source "$src/tests/support/expect.sh"
source "$src/scripts/wine-slot.sh"
quembos_take_slot "$build/wineprefix" || exit 1
export WINEPREFIX="$QUEMBOS_SLOT_PREFIX" QUEMBOS_WINEPREFIX="$QUEMBOS_SLOT_PREFIX"

rm -rf "$work"
mkdir -p "$work"
# A home folder of the test's own: the tools must refuse it, and the real one is never at risk.
export HOME="$work/home"
mkdir -p "$HOME/.config" "$HOME/Documents"
echo "export PATH" >"$HOME/.profile"
echo "letters" >"$HOME/Documents/letter.txt"

# The author's world: each row's folder lies in it, with files of the author's own.
world="$work/world"
sample() { mkdir -p "$(dirname "$1")" && cp -r "$src/sample" "$1"; }
# The product named "product", alone in its parent.
sample "$world/parent-product/product"
# A product named otherwise, beside a folder of the author's named as one that try writes.
sample "$world/parent-other/myproduct"
mkdir -p "$world/parent-other/scripts" && echo "echo mine" >"$world/parent-other/scripts/mine.sh"
# A folder of the author's own files, some named as the tools' outputs.
mkdir -p "$world/own/scripts" "$world/own/shots" "$world/own/quembos-tests"
echo "notes" >"$world/own/notes.txt"
echo "make" >"$world/own/scripts/build.sh"
printf '\x89PNG' >"$world/own/shots/cover.png"
echo "mine" >"$world/own/quembos-tests/plan.txt"
mkdir -p "$world/empty-try" "$world/empty-release" "$world/empty-testkit"
# Another tool's folder, and one whose marker is only a link to a real one.
mkdir -p "$world/testkit-made/quembos-tests" && echo "kit" >"$world/testkit-made/quembos-tests/README.txt"
printf 'quembos testkit\n' >"$world/testkit-made/.quembos-output"
mkdir -p "$world/try-made/shots" && printf 'quembos try\n' >"$world/try-made/.quembos-output"
mkdir -p "$world/linked-marker/shots" && echo "mine" >"$world/linked-marker/shots/keep.png"
ln -s "$world/try-made/.quembos-output" "$world/linked-marker/.quembos-output"
product="$world/parent-product/product"

# Every path and every file's bytes below the world and the home folder, but those that OUT's
# tool writes there (NAME... below OUT, and OUT itself, which a run may make).
snapshot() {
  local out=$1 name
  shift
  local skip=()
  for name in "$@"; do skip+=(-path "$out/$name" -prune -o); done
  [ $# -eq 0 ] || skip+=(-path "$out" -o)
  find "$world" "$HOME" "${skip[@]}" -print | LC_ALL=C sort
  find "$world" "$HOME" "${skip[@]}" -type f -print0 | xargs -0 sha256sum | LC_ALL=C sort
  find "$world" "$HOME" "${skip[@]}" -type l -printf '%p -> %l\n' | LC_ALL=C sort
}
# The checkout's files, its build folder and git's own aside.
checkout() {
  (cd "$src" && find . \( -path ./.git -o -path "./${build#"$src"/}" \) -prune -o -type f -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum)
}
checkout_before=$(checkout)

# What each tool writes in its output folder; nothing else there may change.
written_try="product hotsync shots scripts .try-lock .quembos-output"
written_release="Quembos Quembos.zip SHA256SUMS"
written_testkit="quembos-tests quembos-tests.zip .quembos-output"
run_tool() {
  local tool=$1 out=$2 use=$3
  case $tool in
    try) bash "$src/scripts/quembos" try "$use" --out "$out" --dest internal ;;
    release) bash "$src/scripts/quembos" release "$use" "$out" ;;
    testkit) bash "$src/scripts/testkit.sh" "$out" ;;
  esac
}
table="$work/table.txt"
: >"$table"

# Each row: the tool, the row, the output folder, the product (PRODUCT: the one named
# "product"), the exit code, and the line: the whole output of a refusal, else a line it must
# print (a prefix). Rows of a tool that writes run in order: "missing" makes the folder that
# "earlier" then finds.
P="$world/parent-product" O="$world/parent-other"
while IFS='|' read -r tool row out use code line; do
  [ -n "$tool" ] || continue
  use=${use/PRODUCT/$product}
  what="$tool into $row"
  # A refusal leaves everything as it was; a run may change only what its tool writes.
  written=() names="written_$tool"
  [ "$code" -eq 2 ] || read -r -a written <<<"${!names}"
  before=$(snapshot "$out" "${written[@]}")
  # An earlier run's output, which the new one must replace, not keep.
  if [ "$row" = "an earlier run's folder" ]; then
    case $tool in
      try) echo stale >"$out/shots/stale.png" ;;
      testkit) echo stale >"$out/quembos-tests/stale.txt" ;;
    esac
  fi
  expect_status "$code" "$what" run_tool "$tool" "$out" "$use"
  if [ "$code" -eq 2 ]; then
    [ "$output" = "$line" ] || fail "$what: not the one line \"$line\":"$'\n'"$output"
    shown=$output
  else
    shown=$(printf '%s\n' "$output" | grep -m1 -F -- "$line")
    [ -n "$shown" ] || fail "$what: no line starting \"$line\" in:"$'\n'"$output"
  fi
  after=$(snapshot "$out" "${written[@]}")
  [ "$after" = "$before" ] || fail "$what: files around it changed:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
  if [ "$code" -eq 0 ]; then
    case $tool in
      try) [ -f "$out/shots/02-uninstall-result.png" ] && [ ! -e "$out/shots/stale.png" ] ;;
      release) (cd "$out" && sha256sum --quiet -c SHA256SUMS) ;;
      testkit) [ -f "$out/quembos-tests/run-tests.cmd" ] && [ ! -e "$out/quembos-tests/stale.txt" ] ;;
    esac || fail "$what: not the output of a whole new run:"$'\n'"$(ls -aR "$out")"
    [ "$tool" = release ] || [ "$(head -1 "$out/.quembos-output" 2>/dev/null)" = "quembos $tool" ] ||
      fail "$what: no marker of $tool's in $out"
  fi
  printf '%-8s| %-40s| exit %s | %s\n' "$tool" "$row" "$code" "${shown//$work/BUILD/outdir-tests}" >>"$table"
done <<EOF
try|the product's parent, product named product|$P|PRODUCT|2|quembos try: refused, the output folder $P holds the product folder $P/product: give the output a folder of its own
try|the product's parent, product named otherwise|$O|$O/myproduct|2|quembos try: refused, the output folder $O holds the product folder $O/myproduct: give the output a folder of its own
try|the checkout|$src|PRODUCT|2|quembos try: refused, the output folder $src is this checkout: give the output a folder of its own
try|the home folder|$HOME|PRODUCT|2|quembos try: refused, the output folder $HOME is the home folder: give the output a folder of its own
try|a folder of the author's own files|$world/own|PRODUCT|2|quembos try: refused, the output folder $world/own holds files that try did not make (it has no .quembos-output of try's): give an empty or new folder
try|another tool's folder|$world/testkit-made|PRODUCT|2|quembos try: refused, the output folder $world/testkit-made is the output of quembos testkit, not of try: give try a folder of its own
try|a folder whose marker is a link|$world/linked-marker|PRODUCT|2|quembos try: refused, the output folder $world/linked-marker holds files that try did not make (it has no .quembos-output of try's): give an empty or new folder
try|a missing folder|$world/missing-try|PRODUCT|0|try: 2 runs, 2 succeeded
try|an earlier run's folder|$world/missing-try|PRODUCT|0|try: 2 runs, 2 succeeded
try|an empty folder|$world/empty-try|PRODUCT|0|try: 2 runs, 2 succeeded
release|the product's parent, product named product|$P|PRODUCT|2|quembos release: refused, the output folder $P holds the product folder $P/product: give the output a folder of its own
release|the product's parent, product named otherwise|$O|$O/myproduct|2|quembos release: refused, the output folder $O holds the product folder $O/myproduct: give the output a folder of its own
release|the checkout|$src|PRODUCT|2|quembos release: refused, the output folder $src is this checkout: give the output a folder of its own
release|the home folder|$HOME|PRODUCT|2|quembos release: refused, the output folder $HOME is the home folder: give the output a folder of its own
release|a folder of the author's own files|$world/own|PRODUCT|0|wrote: $world/own/Quembos/ (10 files), $world/own/Quembos.zip, $world/own/SHA256SUMS
release|another tool's folder|$world/try-made|PRODUCT|0|wrote: $world/try-made/Quembos/ (10 files)
release|a missing folder|$world/missing-release|PRODUCT|0|wrote: $world/missing-release/Quembos/ (10 files)
release|an earlier run's folder|$world/missing-release|PRODUCT|0|wrote: $world/missing-release/Quembos/ (10 files)
release|an empty folder|$world/empty-release|PRODUCT|0|wrote: $world/empty-release/Quembos/ (10 files)
testkit|the product's parent, product named product|$P||2|testkit: refused, the output folder $P holds files that testkit did not make (it has no .quembos-output of testkit's): give an empty or new folder
testkit|the checkout|$src||2|testkit: refused, the output folder $src is this checkout: give the output a folder of its own
testkit|the home folder|$HOME||2|testkit: refused, the output folder $HOME is the home folder: give the output a folder of its own
testkit|a folder of the author's own files|$world/own||2|testkit: refused, the output folder $world/own holds files that testkit did not make (it has no .quembos-output of testkit's): give an empty or new folder
testkit|another tool's folder|$world/try-made||2|testkit: refused, the output folder $world/try-made is the output of quembos try, not of testkit: give testkit a folder of its own
testkit|a missing folder|$world/missing-testkit||0|testkit: $world/missing-testkit/quembos-tests (
testkit|an earlier run's folder|$world/missing-testkit||0|testkit: $world/missing-testkit/quembos-tests (
testkit|an empty folder|$world/empty-testkit||0|testkit: $world/empty-testkit/quembos-tests (
EOF
[ "$(checkout)" = "$checkout_before" ] || fail "the checkout's files changed"
echo "what each tool did:"
cat "$table"

# ----- a mount point inside a marked folder: never crossed, nothing removed (root only) -----
kit_out="$world/missing-testkit"
mounted="$kit_out/quembos-tests/a disk of its own"
unmount() { ! mountpoint -q "$mounted" || umount "$mounted"; }
trap unmount EXIT
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: a mount point inside a marked folder (mounting a tmpfs needs root)"
elif ! mkdir -p "$mounted" || ! mount -t tmpfs -o size=256k tmpfs "$mounted"; then
  echo "SKIPPED: a mount point inside a marked folder (no tmpfs can be mounted here)"
else
  echo "not the tool's" >"$mounted/keep.txt"
  what="testkit into its folder with a mount point inside"
  before=$(snapshot "$kit_out")
  expect_status 2 "$what" run_tool testkit "$kit_out" ""
  [ "$output" = "testkit: refused, $kit_out/quembos-tests holds the mount point $mounted: unmount it first; nothing was removed" ] ||
    fail "$what: not the one line of the refusal:"$'\n'"$output"
  [ "$(snapshot "$kit_out")" = "$before" ] ||
    fail "$what: files changed:"$'\n'"$(diff <(echo "$before") <(snapshot "$kit_out"))"
  unmount
  rmdir "$mounted"
fi

# ----- a tool's default folder in the build folder -----
# One from before the marker holds only what the tool writes there: it is taken and marked. One
# with anything else in it is refused like any other. The build's programs are this build's.
for case in old other; do
  mkdir -p "$work/$case-build/try/shots" "$work/$case-build/try/product"
  ln -s "$build/bin" "$work/$case-build/bin"
  echo "an earlier try's" >"$work/$case-build/try/shots/01-install-internal-options.png"
done
echo "mine" >"$work/other-build/try/notes.txt"
what="try into its default folder from before the marker"
expect_status 0 "$what" env QUEMBOS_BUILD="$work/old-build" bash "$src/scripts/quembos" try "$product" --dest internal
expect_line "$what" "Screenshots:     $work/old-build/try/shots"
[ "$(head -1 "$work/old-build/try/.quembos-output" 2>/dev/null)" = "quembos try" ] || fail "$what: not marked"
cmp -s "$work/old-build/try/shots/01-install-internal-options.png" <(echo "an earlier try's") &&
  fail "$what: the earlier screenshot is still there"
what="try into its default folder with a file of someone else's"
before=$(find "$work/other-build/try" -type f -exec sha256sum {} + | LC_ALL=C sort)
expect_status 2 "$what" env QUEMBOS_BUILD="$work/other-build" bash "$src/scripts/quembos" try "$product"
[ "$output" = "quembos try: refused, the output folder $work/other-build/try holds files that try did not make (it has no .quembos-output of try's): give an empty or new folder" ] ||
  fail "$what: $output"
[ "$(find "$work/other-build/try" -type f -exec sha256sum {} + | LC_ALL=C sort)" = "$before" ] || fail "$what: changed it"

# ----- the demo's folder (and so the screenshots'): the build folder's demo/ -----
demo_build="$work/demo-build"
mkdir -p "$demo_build/demo/shots"
echo "mine" >"$demo_build/demo/notes.txt"
echo "mine" >"$demo_build/demo/shots/keep.png"
docs_before=$(cd "$src/docs" && sha256sum -- *)
before=$(find "$demo_build" -type f -exec sha256sum {} + | LC_ALL=C sort)
refusal="demo: refused, the output folder $demo_build/demo holds files that demo did not make (it has no .quembos-output of demo's): give an empty or new folder"
for script in demo screenshots; do
  expect_status 2 "$script.sh with a demo folder of someone else's" env QUEMBOS_BUILD="$demo_build" \
    QUEMBOS_DEMO=auto bash "$src/scripts/$script.sh"
  expect_line "$script.sh with a demo folder of someone else's" "$refusal"
  [ "$(find "$demo_build" -type f -exec sha256sum {} + | LC_ALL=C sort)" = "$before" ] ||
    fail "$script.sh changed $demo_build"
done
[ "$(cd "$src/docs" && sha256sum -- *)" = "$docs_before" ] || fail "screenshots.sh changed docs/"

# ----- codes every tool shares -----
# The author's tools are sub-commands of quembos; the maintainers' are scripts of their own.
tool() {
  local name=$1
  shift
  case $name in
    try | release | check) bash "$src/scripts/quembos" "$name" "$@" ;;
    *) bash "$src/scripts/$name.sh" "$@" ;;
  esac
}
# An unknown option is named, first: exit 2. A sub-command of quembos may add the option it
# takes for it ("did you mean ...").
for tool in try release check testkit demo screenshots; do
  expect_status 2 "$tool --strcit" tool "$tool" --strcit "$product"
  case $tool in
    try | release | check)
      [[ "$output" == "quembos $tool: unknown option --strcit"* ]] ||
        fail "$tool --strcit: not named first:"$'\n'"$output"
      ;;
    *) expect_line "$tool --strcit" "$tool: unknown option --strcit" ;;
  esac
done
# A build folder without the programs: the tool cannot run, exit 3.
bare="$work/bare-build"
mkdir -p "$bare"
while IFS='|' read -r tool line; do
  case $tool in
    testkit) args=("$work/kit-bare") ;;
    release) args=("$product" "$work/release-bare") ;;
    *) args=("$product") ;;
  esac
  QUEMBOS_BUILD="$bare"
  expect_status 3 "$tool on a build without its programs" tool "$tool" "${args[@]}"
  QUEMBOS_BUILD="$build"
  expect_line "$tool on a build without its programs" "$line"
done <<EOF
try|quembos try: not built: $bare/bin/InstAide.dll, $bare/bin/UserData.dll, $bare/bin/uidrive.exe, $bare/bin/check.exe, $bare/bin/Setup.exe (cmake --build $bare)
check|quembos check: not built: $bare/bin/check.exe (cmake --build $bare)
release|quembos release: not built: $bare/bin/Setup.exe, $bare/bin/check.exe (cmake --build $bare)
testkit|testkit: $bare holds no test kit's list; build it first
EOF

if [ $failures -eq 0 ]; then
  rm -rf "$work"
  echo "output folder tests: all passed"
fi
exit $((failures > 0))
