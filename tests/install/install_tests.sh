#!/usr/bin/env bash
# The installed quembos, both ways it reaches an author: installed with cmake --install into a
# prefix, and the Debian package of scripts/package.sh unpacked with dpkg -x. Each tree is run
# as root from a folder outside the checkout, with cmake, git and the mingw compilers on PATH
# failing if called, twice:
# - writable: init on a laid-out product, check, try, try --sample and a release whose zip
#   must be the same bytes as the checkout's release of that product; the tree listed with
#   find and sha256 before and after must be the same (no bytecode, cache or lock in it);
# - bind-mounted read-only: the same commands, and output folders that hold the tree refused.
# Also: the toolkit's every module installed, no bytecode shipped, the package's fields, its
# doc folder (copyright, changelog.gz), lintian without an error, and its Depends bringing
# every program the installed tools ran (each looked up on PATH, logged, and its file's
# package found with dpkg -S).
#   tests/install/install_tests.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$(cd "$1" && pwd -P)
build=$(cd "$2" && pwd -P)
source "$src/tests/support/expect.sh"
expect_match() {
  printf '%s\n' "$output" | grep -qE -- "$2" || fail "$1: no line matching /$2/ in:"$'\n'"$output"
}
expect_no_match() {
  ! printf '%s\n' "$output" | grep -qE -- "$2" || fail "$1: a line matches /$2/ in:"$'\n'"$output"
}
expect_last() {
  local last
  last=$(printf '%s\n' "$output" | tail -1)
  [ "$last" = "$2" ] || fail "$1: last line \"$last\", not \"$2\"; output:"$'\n'"$output"
}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the read-only bind mounts, and installing as root, need root"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/quembos-install-tests.XXXXXX")
case "$work/" in
  "$src"/*)
    echo "skipped: the temporary folder $work lies in the checkout; the tools must run outside it"
    rm -rf "$work"
    exit 77
    ;;
esac
mounted=()
cleanup() {
  local tree prefix
  for tree in ${mounted[@]+"${mounted[@]}"}; do
    umount "$tree" 2>/dev/null || { sleep 1; umount "$tree"; } || umount -l "$tree"
  done
  # The Wine prefix the tools made in the cache is about 600 MB: gone in every case, with the
  # wineserver that serves it.
  for prefix in "$work"/cache/quembos/*prefix*; do
    [ -d "$prefix" ] || continue
    WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
    rm -rf "$prefix"
  done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The checkout's release of a product is the reference; it uses this test's pool prefix.
source "$src/scripts/wine-slot.sh"
quembos_take_slot "$build/wineprefix" || exit 1
slot_prefix=$QUEMBOS_SLOT_PREFIX
unset SOURCE_DATE_EPOCH QUEMBOS_WINEPREFIX QUEMBOS_TRY_OUT WINEPREFIX QUEMBOS_BUILD QUEMBOS_SKIP_BUILD
setup_version=$(sed -n 's/^version=//p' "$build/build-info")
commit=$(sed -n 's/^commit=//p' "$build/build-info")
toolkit_version=$(python3 -B -I -c 'import sys; sys.path.insert(0, sys.argv[1]); import quembos
print(quembos.TOOLKIT_VERSION)' "$src/toolkit")
[ "$commit" = "$(git -C "$src" rev-parse HEAD)" ] || [ "$commit" = "$(git -C "$src" rev-parse HEAD)-dirty" ] ||
  fail "build-info names the commit $commit, not the checkout's $(git -C "$src" rev-parse HEAD)"

# ----- the two trees -----
expect_status 0 "cmake --install" cmake --install "$build" --prefix "$work/prefix"
expect_status 0 "scripts/package.sh" env QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1 \
  bash "$src/scripts/package.sh" "$work/deb"
deb=$work/deb/quembos-tools_${toolkit_version}_all.deb
expect_line "scripts/package.sh" "wrote: $deb ($(stat -c %s "$deb" 2>/dev/null) bytes)"
[ "$(dpkg-deb -f "$deb" Package Version Architecture)" = "Package: quembos-tools
Version: $toolkit_version
Architecture: all" ] || fail "the package's name, version or architecture: $(dpkg-deb -f "$deb" Package Version Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
# Made again from the same build, the package is the same bytes, and replaces the earlier one;
# a file of its name that is no such package is left alone.
expect_status 0 "scripts/package.sh again" env QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1 \
  bash "$src/scripts/package.sh" "$work/deb-again"
cmp -s "$deb" "$work/deb-again/$(basename "$deb")" || fail "a second package of the same build differs"
expect_status 0 "scripts/package.sh over its own package" env QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1 \
  bash "$src/scripts/package.sh" "$work/deb-again"
echo "not a package" >"$work/deb-again/$(basename "$deb")"
expect_status 2 "scripts/package.sh over another file" env QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1 \
  bash "$src/scripts/package.sh" "$work/deb-again"
expect_line "scripts/package.sh over another file" \
  "package: $work/deb-again/$(basename "$deb") is there and is no quembos-tools package; not replaced"
[ "$(cat "$work/deb-again/$(basename "$deb")")" = "not a package" ] || fail "scripts/package.sh replaced a file it did not make"

# Debian's policy for the package, as lintian (Debian 12's) judges it: no error.
if command -v lintian >/dev/null; then
  output=$(cd "$work" && lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges')
  printf '%s\n' "$output" | grep -q '^E: ' && fail "lintian finds errors in the package:"$'\n'"$output"
  echo "lintian: ${output:-nothing to say}"
else
  fail "lintian is not installed (scripts/setup.sh installs it)"
fi

expect_status 0 "dpkg -x" dpkg -x "$deb" "$work/unpacked"
# The package is the install, under /usr (its manual pages and changelog compressed, as Debian
# keeps them).
compressed='^\./share/(man/man[0-9]/[^/]*\.[0-9]|doc/quembos-tools/changelog)$'
diff <(cd "$work/prefix" && find . | LC_ALL=C sort | sed -E "s#$compressed#&.gz#") \
  <(cd "$work/unpacked/usr" && find . | LC_ALL=C sort) >/dev/null ||
  fail "the package's files are not the install's:"$'\n'"$(diff <(cd "$work/prefix" && find . | LC_ALL=C sort) <(cd "$work/unpacked/usr" && find . | LC_ALL=C sort))"
for file in bin/quembos share/quembos/Setup.exe share/quembos/check.exe share/quembos/InstAide.dll \
  share/quembos/UserData.dll share/quembos/uidrive.exe share/quembos/demo/HotSync.ini \
  share/quembos/sample/Setup.ini share/quembos/build-info share/quembos/toolkit/launch.py \
  share/man/man1/quembos.1 share/man/man7/quembos-check-output.7 \
  share/doc/quembos-tools/README.md share/doc/quembos-tools/copyright share/doc/quembos-tools/changelog; do
  [ -f "$work/prefix/$file" ] || fail "cmake --install did not install $file"
done
for file in share/doc/quembos-tools/copyright share/doc/quembos-tools/changelog.gz \
  share/man/man1/quembos.1.gz share/man/man7/quembos-check-output.7.gz; do
  [ -f "$work/unpacked/usr/$file" ] || fail "the package lacks /usr/$file"
done
logged=$(zcat "$work/unpacked/usr/share/doc/quembos-tools/changelog.gz" |
  sed -n '1s/^quembos-tools (\([^)]*\)).*/\1/p')
[ "$logged" = "$toolkit_version" ] || fail "the changelog's latest entry is $logged, not the package's $toolkit_version"
cmp -s "$work/prefix/share/quembos/Setup.exe" "$build/bin/Setup.exe" || fail "the installed Setup.exe is not the one built"
# The toolkit, every module of it, as its sources are; no bytecode, no tests.
modules=0
while IFS= read -r -d '' module; do
  modules=$((modules + 1))
  cmp -s "$src/toolkit/$module" "$work/prefix/share/quembos/toolkit/$module" ||
    fail "the installed toolkit lacks $module, or it differs from the checkout's"
done < <(cd "$src/toolkit" && find quembos -name '*.py' -not -path '*/__pycache__/*' -print0)
[ "$modules" -gt 10 ] || fail "only $modules modules of the toolkit found in $src/toolkit"
extra=$(cd "$work/prefix/share/quembos/toolkit" && find . -type f -not -name '*.py' | head -5)
[ -z "$extra" ] || fail "the installed toolkit holds what is no module: $extra"
for tree in "$work/prefix" "$work/unpacked/usr"; do
  cached=$(find "$tree" \( -name __pycache__ -o -name '*.pyc' -o -name tests \) | head -5)
  [ -z "$cached" ] || fail "$tree holds bytecode or tests: $cached"
done

# Where the tools must not reach: the build's programs, the compilers, CMake and git.
mkdir -p "$work/forbidden" "$work/home" "$work/elsewhere" "$work/ran"
for tool in cmake ctest ninja git i686-w64-mingw32-gcc i686-w64-mingw32-g++ i686-w64-mingw32-gcc-posix \
  i686-w64-mingw32-g++-posix i686-w64-mingw32-windres i686-w64-mingw32-ld; do
  printf '#!/bin/sh\necho "called: %s $*" >>"%s"\necho "%s must not be called here" >&2\nexit 127\n' \
    "$tool" "$work/forbidden.log" "$tool" >"$work/forbidden/$tool"
  chmod +x "$work/forbidden/$tool"
done
# Every other program on PATH through a stand-in that logs the name and runs it, so that the
# package's Depends are checked against what the tools really ran.
declare -A wrapped=()
IFS=: read -r -a path_folders <<<"$PATH"
for folder in "${path_folders[@]}"; do
  [ -d "$folder" ] || continue
  for program in "$folder"/*; do
    name=${program##*/}
    [ -x "$program" ] && [ -f "$program" ] && [ -z "${wrapped[$name]:-}" ] || continue
    [ -e "$work/forbidden/$name" ] && continue
    case $name in *[!A-Za-z0-9._+-]*) continue ;; esac
    wrapped[$name]=1
    printf '#!/bin/sh\necho "%s %s" >>"%s"\nexec "%s" "$@"\n' "$name" "$program" "$work/ran.log" \
      "$program" >"$work/ran/$name"
  done
done
chmod +x "$work/ran"/*
forbidden_path="$work/forbidden:$work/ran:$PATH"

# run COMMAND...: as an author runs the installed command, away from the checkout.
run() {
  (cd "$work/elsewhere" && env PATH="$forbidden_path" HOME="$work/home" \
    XDG_CACHE_HOME="$work/cache" "$@")
}
# A laid-out product: the sample's files without Setup.ini.
layout() {
  rm -rf "$1" && mkdir -p "$(dirname "$1")" && cp -r "$src/sample" "$1" && rm "$1/Setup.ini"
}
# listing TREE: every path with its mode, size and link target, and each file's sha256.
listing() {
  (cd "$1" && find . -printf '%p %M %s %T@ %l\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}

reference_zip=""
# session WHAT TREE N: the author's loop with the installed command of TREE: init on a laid-out
# product (all sessions draft the same Setup.ini), check, try, try --sample and release.
session() {
  local what=$1 tree=$2 n=$3 quembos=$2/bin/quembos product zip
  # init names the product after its folder: every session drafts it in a folder named Quembos.
  product=$work/product-$n/Quembos
  layout "$product"

  expect_status 0 "$what: --version" run "$quembos" --version
  expect_last "$what: --version" "quembos $toolkit_version (Setup.exe $setup_version, commit $commit)"
  expect_status 0 "$what: --help" run env -u XDG_CACHE_HOME "$quembos" --help
  expect_match "$what: --help" "XDG_CACHE_HOME"
  # The installed help holds nothing that is true only in a checkout.
  expect_no_match "$what: --help" "QUEMBOS_BUILD|QUEMBOS_SKIP_BUILD|checkout"
  for sub in init check try release; do
    expect_status 0 "$what: $sub --help" run "$quembos" "$sub" --help
    expect_no_match "$what: $sub --help" "QUEMBOS_BUILD|QUEMBOS_SKIP_BUILD|checkout"
  done

  expect_status 0 "$what: init" run "$quembos" init "$product"
  [ -f "$product/Setup.ini" ] || fail "$what: init wrote no $product/Setup.ini"
  [ "$n" -eq 1 ] || [ ! -f "$product/Setup.ini" ] ||
    cmp -s "$work/product-1/Quembos/Setup.ini" "$product/Setup.ini" ||
    fail "$what: init wrote another Setup.ini than the first session's"
  # Where init did not write, the rest of the loop needs a Setup.ini all the same; init has
  # failed above, and the sample's lets the other sub-commands be judged.
  [ -f "$product/Setup.ini" ] || cp "$src/sample/Setup.ini" "$product/Setup.ini"

  expect_status 0 "$what: check" run "$quembos" check "$product"
  expect_last "$what: check" "verdict: 0 errors, 0 warnings; every install and the uninstall would succeed"

  expect_status 0 "$what: try" run "$quembos" try "$product"
  expect_match "$what: try" "^(quembos )?try: ([1-9][0-9]*) runs, \\2 succeeded$"
  expect_status 0 "$what: try --sample" run "$quembos" try --sample --dest card1 --out "$work/try-sample-$n"
  expect_match "$what: try --sample" "^(quembos )?try: ([1-9][0-9]*) runs, \\2 succeeded$"

  if [ -z "$reference_zip" ]; then
    expect_status 0 "the checkout's release" env QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1 \
      QUEMBOS_WINEPREFIX="$slot_prefix" bash "$src/scripts/quembos" release "$product" "$work/out-checkout"
    reference_zip=$(sha256sum <"$work/out-checkout/Quembos.zip" | cut -d' ' -f1)
  fi
  expect_status 0 "$what: release" run "$quembos" release "$product" "$work/out-$n"
  zip=$(sha256sum <"$work/out-$n/Quembos.zip" 2>/dev/null | cut -d' ' -f1)
  if [ "$zip" != "$reference_zip" ]; then
    recorded=$(sed -n 's/^commit_time=//p' "$build/build-info")
    now=$(git -C "$src" log -1 --format=%ct)
    fail "$what: the release's zip is $zip, the checkout's $reference_zip$([ "$recorded" = "$now" ] ||
      echo " (the build recorded the commit time $recorded, the checkout's last commit is of $now: committed since the build?)")"
  fi
  # Nothing may hold the tree when it is unmounted or listed: a wineserver lingers a while.
  for prefix in "$work"/cache/quembos/*prefix*; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -w </dev/null >/dev/null 2>&1
  done
}

n=0
for tree in "$work/prefix" "$work/unpacked/usr"; do
  # Writable, as root: nothing below the tree may change, whoever runs the tools.
  n=$((n + 1))
  before=$(listing "$tree")
  session "tree $n, writable ($tree)" "$tree" "$n"
  after=$(listing "$tree")
  [ "$after" = "$before" ] ||
    fail "tree $n ($tree): run as root, the tools changed their own tree:"$'\n'"$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after"))"

  # Read-only, as a system folder or a CD is: the same loop, and the tree refused as an
  # output folder before anything is written.
  n=$((n + 1))
  what="tree $n, read-only ($tree)"
  mount --bind "$tree" "$tree" && mount -o remount,bind,ro "$tree" ||
    { fail "$what: cannot bind-mount it read-only"; continue; }
  mounted+=("$tree")
  if touch "$tree/share/quembos/written" 2>/dev/null; then
    fail "$what: the read-only mount takes writes"
    rm -f "$tree/share/quembos/written"
  fi
  session "$what" "$tree" "$n"
  product=$work/product-$n/Quembos
  for out in "$tree" "$tree/share" "$tree/bin" "$tree/share/quembos/sample" "$(dirname "$tree")"; do
    expect_status 2 "$what: release into $out" run "$tree/bin/quembos" release "$product" "$out"
    expect_match "$what: release into $out" "^quembos release: refused, the output folder $out .*the installed quembos"
    expect_status 2 "$what: try into $out" run env QUEMBOS_TRY_OUT="$out" "$tree/bin/quembos" try "$product"
    expect_match "$what: try into $out" "^quembos try: refused, the output folder $out .*the installed quembos"
  done
  umount "$tree" && mounted=("${mounted[@]:0:${#mounted[@]}-1}") || fail "$what: cannot unmount it"
  [ "$(listing "$tree")" = "$before" ] || fail "$what: the tree changed"
done

# One Wine prefix serves every sub-command.
prefixes=$(cd "$work/cache/quembos" 2>/dev/null && find . -maxdepth 1 -type d -name '*prefix*' | LC_ALL=C sort | tr '\n' ' ')
[ "$prefixes" = "./wine-prefix " ] || fail "the cache holds the prefixes $prefixes, not wine-prefix alone"
[ ! -e "$work/forbidden.log" ] || fail "the installed tools called:"$'\n'"$(cat "$work/forbidden.log")"
[ ! -e "$work/home/.cache/quembos" ] || fail "the tools wrote $work/home/.cache/quembos beside XDG_CACHE_HOME"

# The package brings every program the tools ran: those looked up on PATH, and those the
# launcher and the toolkit name by their path (the launcher's Python).
grep -rhoE '/(usr/)?s?bin/[A-Za-z0-9._+-]+' "$work/prefix/bin/quembos" "$work/prefix/share/quembos/toolkit" |
  LC_ALL=C sort -u | while read -r program; do
  [ -x "$program" ] && echo "${program##*/} $program" >>"$work/ran.log"
done
expect_status 0 "the package's Depends" python3 -B "$src/tests/install/depends_check.py" "$depends" \
  "$work/ran.log" "$work/prefix/share/quembos/toolkit"
printf '%s\n' "$output" | tail -1
echo "programs the installed tools ran: $(cut -d' ' -f1 "$work/ran.log" 2>/dev/null | LC_ALL=C sort -u | tr '\n' ' ')"

echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $depends"
if [ $failures -eq 0 ]; then
  cleanup
  mounted=()
  rm -rf "$work"
  echo "install tests: all passed"
else
  echo "install tests: $failures failed; the files are in $work"
fi
exit $((failures > 0))
