# Shared by the release test scripts: sourced after src and build are set. Each script works in
# a folder of its own below the build folder, so they can run side by side, and removes it when
# everything passed (a failure leaves it to look at).
export QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1
unset QUEMBOS_WINEPREFIX QUEMBOS_RELEASE_FAIL_STEP
# check.exe and the end-to-end runs use the pool prefix this test holds (or the build's default
# prefix under a bare ctest); quembos check and release take it through QUEMBOS_WINEPREFIX.
source "$src/scripts/wine-slot.sh"
quembos_take_slot "$build/wineprefix" || exit 1
export QUEMBOS_WINEPREFIX="$QUEMBOS_SLOT_PREFIX"
export SOURCE_DATE_EPOCH=1700000000  # 2023-11-14 22:13:20 UTC
work=$(mktemp -d "$build/release-tests.XXXXXX")
source "$src/tests/support/expect.sh"
expect_start() {
  printf '%s\n' "$output" | grep -q "^$2" || fail "$1: no line starting \"$2\" in:"$'\n'"$output"
}
expect_match() {
  printf '%s\n' "$output" | grep -qE -- "$2" || fail "$1: no line matching /$2/ in:"$'\n'"$output"
}
expect_last_start() {
  local last
  last=$(printf '%s\n' "$output" | tail -1)
  case $last in "$2"*) ;; *) fail "$1: last line \"$last\", not \"$2...\"" ;; esac
}
# A copy of the sample product. Its Setup.ini has CR LF line ends, as Windows editors write.
product() {
  rm -rf "${work:?}/$1"
  cp -r "$src/sample" "$work/$1"
  echo "$work/$1"
}
# Every path below a folder and every file's checksum: two trees are the same when these are.
listing() { (cd "$1" && find . | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort); }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
release() { bash "$src/scripts/quembos" release "$@"; }
finish() {
  if [ $failures -eq 0 ]; then
    rm -rf "$work"
    echo "$1: all passed"
  else
    echo "$1: $failures failed; the files are in $work"
  fi
  exit $((failures > 0))
}
