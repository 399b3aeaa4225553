#!/usr/bin/env bash
# The installed quembos, both ways it reaches an author: installed with cmake --install into a
# prefix, and the Debian package of scripts/package.sh unpacked with dpkg -x. Each tree is
# bind-mounted read-only (as root a chmod would stop nothing) and run from a folder outside the
# checkout, with cmake, git and the mingw compilers on PATH failing if called: init on a
# laid-out product, then check, try, and a release whose zip must be the same bytes as the
# checkout's release of that product. Also the package's name and fields, --version and
# --help, and output folders that hold the installed tree refused.
#   tests/install/install_tests.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$(cd "$1" && pwd -P)
build=$(cd "$2" && pwd -P)
source "$src/tests/support/expect.sh"
expect_match() {
  printf '%s\n' "$output" | grep -qE -- "$2" || fail "$1: no line matching /$2/ in:"$'\n'"$output"
}
expect_last() {
  local last
  last=$(printf '%s\n' "$output" | tail -1)
  [ "$last" = "$2" ] || fail "$1: last line \"$last\", not \"$2\"; output:"$'\n'"$output"
}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the read-only bind mounts need root"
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
  # The Wine prefixes the tools made in the cache are about 590 MB each: gone in every case,
  # with the wineservers that serve them.
  for prefix in "$work"/cache/quembos/*-prefix; do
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
version=$(sed -n 's/^version=//p' "$build/build-info")
commit=$(sed -n 's/^commit=//p' "$build/build-info")
[ "$commit" = "$(git -C "$src" rev-parse HEAD)" ] || [ "$commit" = "$(git -C "$src" rev-parse HEAD)-dirty" ] ||
  fail "build-info names the commit $commit, not the checkout's $(git -C "$src" rev-parse HEAD)"

# ----- the two trees -----
expect_status 0 "cmake --install" cmake --install "$build" --prefix "$work/prefix"
expect_status 0 "scripts/package.sh" env QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1 \
  bash "$src/scripts/package.sh" "$work/deb"
deb=$work/deb/quembos-tools_${version}_all.deb
expect_line "scripts/package.sh" "wrote: $deb ($(stat -c %s "$deb" 2>/dev/null) bytes)"
[ "$(dpkg-deb -f "$deb" Package Architecture)" = "Package: quembos-tools
Architecture: all" ] || fail "the package's name or architecture: $(dpkg-deb -f "$deb" Package Architecture)"
depends=$(dpkg-deb -f "$deb" Depends | tr -d ' ' | tr ',' '\n')
for needed in wine wine32 xvfb xauth x11-utils imagemagick util-linux python3 openssl osslsigncode unzip; do
  printf '%s\n' "$depends" | grep -qx "$needed" || fail "the package does not depend on $needed: $depends"
done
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
expect_status 0 "dpkg -x" dpkg -x "$deb" "$work/unpacked"
# The package is the install, under /usr (its manual page compressed, as Debian keeps them).
diff <(cd "$work/prefix" && find . | LC_ALL=C sort | sed 's|^\./share/man/man1/quembos\.1$|&.gz|') \
  <(cd "$work/unpacked/usr" && find . | LC_ALL=C sort) >/dev/null ||
  fail "the package's files are not the install's:"$'\n'"$(diff <(cd "$work/prefix" && find . | LC_ALL=C sort) <(cd "$work/unpacked/usr" && find . | LC_ALL=C sort))"
for file in bin/quembos share/quembos/Setup.exe share/quembos/check.exe share/quembos/InstAide.dll \
  share/quembos/UserData.dll share/quembos/uidrive.exe share/quembos/demo/HotSync.ini \
  share/quembos/sample/Setup.ini share/quembos/build-info share/man/man1/quembos.1 \
  share/doc/quembos/README.md; do
  [ -f "$work/prefix/$file" ] || fail "cmake --install did not install $file"
done
cmp -s "$work/prefix/share/quembos/Setup.exe" "$build/bin/Setup.exe" || fail "the installed Setup.exe is not the one built"

# Where the tools must not reach: the build's programs, the compilers, CMake and git.
mkdir -p "$work/forbidden" "$work/home" "$work/elsewhere"
for tool in cmake ctest ninja git i686-w64-mingw32-gcc i686-w64-mingw32-g++ i686-w64-mingw32-gcc-posix \
  i686-w64-mingw32-g++-posix i686-w64-mingw32-windres i686-w64-mingw32-ld; do
  printf '#!/bin/sh\necho "called: %s $*" >>"%s"\necho "%s must not be called here" >&2\nexit 127\n' \
    "$tool" "$work/forbidden.log" "$tool" >"$work/forbidden/$tool"
  chmod +x "$work/forbidden/$tool"
done
forbidden_path="$work/forbidden:$PATH"

# run COMMAND...: as an author runs the installed command, away from the checkout.
run() {
  (cd "$work/elsewhere" && env PATH="$forbidden_path" HOME="$work/home" \
    XDG_CACHE_HOME="$work/cache" "$@")
}
# A laid-out product: the sample's files without Setup.ini.
layout() {
  cp -r "$src/sample" "$1" && rm "$1/Setup.ini"
}

# The checkout's reference release comes after the first tree's init has made the product's
# Setup.ini; so that both trees release the same product, the second's must be the same file.
reference_zip=""
n=0
for tree in "$work/prefix" "$work/unpacked/usr"; do
  n=$((n + 1))
  what="tree $n ($tree)"
  before=$(cd "$tree" && find . -printf '%p %m %s %T@\n' | LC_ALL=C sort)
  mount --bind "$tree" "$tree" && mount -o remount,bind,ro "$tree" ||
    { fail "$what: cannot bind-mount it read-only"; continue; }
  mounted+=("$tree")
  if touch "$tree/share/quembos/written" 2>/dev/null; then
    fail "$what: the read-only mount takes writes"
    rm -f "$tree/share/quembos/written"
  fi
  quembos=$tree/bin/quembos
  # init names the product after its folder: both trees draft it in a folder named Quembos.
  product=$work/product-$n/Quembos
  mkdir -p "$work/product-$n"
  layout "$product"

  expect_status 0 "$what: --version" run "$quembos" --version
  expect_last "$what: --version" "quembos $version (commit $commit)"
  echo "$what:"
  printf '%s\n' "$output"
  expect_status 0 "$what: --help" run "$quembos" --help
  expect_last "$what: --help" "The cache here: $work/cache/quembos"
  expect_status 0 "$what: --help without XDG_CACHE_HOME" run env -u XDG_CACHE_HOME "$quembos" --help
  expect_last "$what: --help without XDG_CACHE_HOME" "The cache here: $work/home/.cache/quembos"

  if [ -f "$tree/share/quembos/scripts/quembos_init.py" ]; then
    expect_status 0 "$what: init" run "$quembos" init "$product"
    [ -f "$product/Setup.ini" ] || fail "$what: init wrote no $product/Setup.ini"
  else
    expect_status 3 "$what: init where it is not installed" run "$quembos" init "$product"
    expect_line "$what: init where it is not installed" \
      "quembos: init is not in this installation ($tree/share/quembos/scripts/quembos_init.py)"
    echo "init is not installed: the check takes the sample's Setup.ini"
    cp "$src/sample/Setup.ini" "$product/Setup.ini"
  fi
  [ $n -eq 1 ] || cmp -s "$work/product-1/Quembos/Setup.ini" "$product/Setup.ini" ||
    fail "$what: init wrote another Setup.ini than the first tree's"
  expect_status 0 "$what: check" run "$quembos" check "$product"
  expect_last "$what: check" "verdict: 0 errors, 0 warnings; every install and the uninstall would succeed"
  printf '%s\n' "$output" | tail -1

  expect_status 0 "$what: try" run "$quembos" try "$product"
  expect_line "$what: try" "Setup.exe:       $tree/share/quembos/Setup.exe (installed with this quembos, the one a release ships)"
  expect_line "$what: try" "Screenshots:     $work/cache/quembos/try/shots"
  expect_last "$what: try" "try: 6 runs, 6 succeeded"
  printf '%s\n' "$output"
  if [ $n -eq 2 ]; then
    expect_status 0 "$what: try --sample" run "$quembos" try --sample --dest card1
    expect_line "$what: try --sample" "Product:         $tree/share/quembos/sample"
    expect_last "$what: try --sample" "try: 2 runs, 2 succeeded"
  fi

  if [ -z "$reference_zip" ]; then
    expect_status 0 "the checkout's release" env QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1 \
      QUEMBOS_WINEPREFIX="$slot_prefix" bash "$src/scripts/quembos" release "$product" "$work/out-checkout"
    reference_zip=$(sha256sum <"$work/out-checkout/Quembos.zip" | cut -d' ' -f1)
  fi
  expect_status 0 "$what: release" run "$quembos" release "$product" "$work/out-$n"
  printf '%s\n' "$output"
  zip=$(sha256sum <"$work/out-$n/Quembos.zip" | cut -d' ' -f1)
  if [ "$zip" != "$reference_zip" ]; then
    recorded=$(sed -n 's/^commit_time=//p' "$build/build-info")
    now=$(git -C "$src" log -1 --format=%ct)
    fail "$what: the release's zip is $zip, the checkout's $reference_zip$([ "$recorded" = "$now" ] ||
      echo " (the build recorded the commit time $recorded, the checkout's last commit is of $now: committed since the build?)")"
  fi
  echo "zip sha256 from $what: $zip; from the checkout: $reference_zip"

  # An output folder that holds the installed tree, or the command, is refused before anything
  # is written.
  for out in "$tree" "$tree/share" "$tree/bin" "$(dirname "$tree")"; do
    expect_status 2 "$what: release into $out" run "$quembos" release "$product" "$out"
    expect_match "$what: release into $out" "^release: refused, the output folder $out (is|holds) the installed quembos"
    expect_status 2 "$what: try into $out" run env QUEMBOS_TRY_OUT="$out" "$quembos" try "$product"
    expect_match "$what: try into $out" "^try: refused, the output folder $out (is|holds) the installed quembos"
  done

  # Nothing may hold the tree when it is unmounted: the check's wineserver lingers a while.
  WINEPREFIX=$work/cache/quembos/check-prefix wineserver -w </dev/null >/dev/null 2>&1 || true
  umount "$tree" && mounted=("${mounted[@]:0:${#mounted[@]}-1}") || fail "$what: cannot unmount it"
  [ "$(cd "$tree" && find . -printf '%p %m %s %T@\n' | LC_ALL=C sort)" = "$before" ] ||
    fail "$what: the tree changed"
done

for made in check-prefix try-prefix try; do
  [ -d "$work/cache/quembos/$made" ] || fail "no $made in the cache $work/cache/quembos"
done
[ ! -e "$work/forbidden.log" ] || fail "the installed tools called:"$'\n'"$(cat "$work/forbidden.log")"
[ ! -e "$work/home/.cache/quembos" ] || fail "the tools wrote $work/home/.cache/quembos beside XDG_CACHE_HOME"

echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends)"
if [ $failures -eq 0 ]; then
  cleanup
  mounted=()
  rm -rf "$work"
  echo "install tests: all passed"
else
  echo "install tests: $failures failed; the files are in $work"
fi
exit $((failures > 0))
