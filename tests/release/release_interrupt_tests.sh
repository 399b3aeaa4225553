#!/usr/bin/env bash
# quembos release cut short by SIGINT (and SIGTERM) at each moment of its work: while check.exe
# runs, while the stage is filled, while the zip is written, while the new release is copied
# beside the old one. Each time it exits 130 (143) within 5 s, saying "interrupted"; no process
# it started is left; its stage is gone; the output folder holds the old release whole (or,
# when the signal came once the renames had begun, the new one whole), never a mixture, and
# every file around is as it was; and the next release succeeds.
#   tests/release/release_interrupt_tests.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/release/lib.sh"
# A build folder of the test's own, with this build's programs: the release's stage and locks
# lie there, apart from those of the tests that run beside this one.
own="$work/build"
mkdir -p "$own"
ln -s "$build/bin" "$own/bin"
export QUEMBOS_BUILD="$own"
tag="release-interrupt-$$"

# A product with a large file, so that each moment lasts long enough to be hit.
big=$(product big)
python3 -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(random.randbytes(48 << 20))' \
  >"$big/music.bin"
out="$work/out"
mkdir -p "$out"
echo "the author's" >"$out/notes.txt"
expect_status 0 "the old release" release "$big" "$out"
old=$(listing "$out")
cp -a "$out" "$work/old-copy"
# The new release differs from the old one in a file both have.
echo "a newer core" >"$big/core1.bin"
expect_status 0 "a fresh release" release "$big" "$work/fresh"
echo "the author's" >"$work/fresh/notes.txt"
new=$(listing "$work/fresh")
product_before=$(listing "$big")

# Each row: the moment, the signal, its exit code, and whether the new release may be in place.
while read -r moment signal code may_be_new; do
  what="a release interrupted by $signal at $moment"
  got=$(python3 "$src/tests/release/interrupt.py" "$moment" "$signal" "$tag" "$out" "$own" -- \
    bash "$src/scripts/quembos" release "$big" "$out" 2>"$work/stderr")
  read -r status seconds left <<<"$got"
  if [ "$status" = missed ]; then
    fail "$what: the release ended (exit $seconds) before that moment"
    continue
  fi
  echo "$what: exit $status after $seconds s"
  # The check's verdict comes before the stage is made: it tells that the signal came where
  # it was meant to.
  case $moment in
    check) grep -q '^verdict: ' "$work/stderr" && fail "$what: the check had ended already" ;;
    *) grep -q '^verdict: ' "$work/stderr" || fail "$what: the check had not ended yet" ;;
  esac
  [ "$status" = "$code" ] || fail "$what: exit $status, not $code:"$'\n'"$(cat "$work/stderr")"
  awk -v s="$seconds" 'BEGIN { exit !(s < 5) }' || fail "$what: took $seconds s to end"
  [ "$left" = - ] || fail "$what: left the processes $left"
  [ "$(tail -1 "$work/stderr")" = "quembos release: interrupted" ] ||
    fail "$what: its last line is not \"interrupted\":"$'\n'"$(cat "$work/stderr")"
  stages=$(find "$own" -maxdepth 1 -name 'release-stage.*')
  [ -z "$stages" ] || fail "$what: left its stage $stages"
  after=$(listing "$out")
  if [ "$after" != "$old" ]; then
    if [ "$may_be_new" = yes ] && [ "$after" = "$new" ]; then
      echo "$what: the new release was whole in place before the signal was taken"
    else
      fail "$what: the output folder holds neither the old release nor the new one:"$'\n'"$(diff <(echo "$old") <(echo "$after"))"
    fi
    # The rows after this one need the old release again.
    rm -rf "$out" && cp -a "$work/old-copy" "$out"
  fi
  [ "$(listing "$big")" = "$product_before" ] || fail "$what: changed the product folder"
done <<EOF
check SIGINT 130 no
stage SIGINT 130 no
zip SIGINT 130 no
place SIGINT 130 yes
zip SIGTERM 143 no
EOF

# Into an output folder that did not exist: nothing of the release is left, not even the folder.
what="a first release interrupted while it is copied into place"
got=$(python3 "$src/tests/release/interrupt.py" place SIGINT "$tag" "$work/first" "$own" -- \
  bash "$src/scripts/quembos" release "$big" "$work/first" 2>"$work/stderr")
read -r status seconds left <<<"$got"
[ "$status" = 130 ] && [ "$left" = - ] || fail "$what: $got"$'\n'"$(cat "$work/stderr")"
if [ -e "$work/first" ] && [ "$(listing "$work/first")" != "$(listing "$work/fresh" | grep -v notes.txt)" ]; then
  fail "$what: left $(find "$work/first")"
fi

# The next release after all of these: whole, and the same as a fresh one.
expect_status 0 "the release after the interrupted ones" release "$big" "$out"
[ "$(listing "$out")" = "$new" ] || fail "the release after the interrupted ones is not the fresh one"
[ -z "$(find "$own" -maxdepth 1 -name 'release-stage.*')" ] || fail "a stage was left behind"

finish "release interrupt tests"
