#!/usr/bin/env bash
# The check's budget, tried with the real Setup.exe where the player's files lie: with the
# user folder at the check's short location, a product folder of exactly N (the budget line's
# own number) installs and one of N+1 does not; with the product at the shortest folder of
# drive C:, a user folder of M installs and uninstalls and one of M+1 does not. For the sample
# under code page 1252, then for a Japanese product under --codepage 932, where N and M are
# bytes and the folders are made of double-byte characters ending in 表, whose second byte is
# that of "\".
#   tests/try/try_budget.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
work="$build/try-budget"
export QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1
source "$src/tests/support/expect.sh"
quembos="$src/scripts/quembos"
rm -rf "$work"
mkdir -p "$work"
# starts REPORT WORDS: the run's result is an error whose message starts with WORDS.
starts() {
  [ "$(printf '%s\n' "$1" | sed -n 2p)" = "  header:  Error." ] &&
    [[ "$(printf '%s\n' "$1" | sed -n 3p)" == "  message: $2"* ]]
}
run_report() { printf '%s\n' "$output" | awk -v n="$1" '$0 ~ "^== run " n ":" {on = 1} on && /^$/ {exit} on'; }

# folder LENGTH PARENT CODEPAGE: a Windows folder below PARENT of exactly LENGTH bytes in the
# code page, of components short enough for Linux; under 932 of 表 (an "a" first for an odd
# length), so the folder ends in 表.
folder() {
  python3 -c '
import sys
length, parent, cp = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
char = "表" if cp == 932 else "P"
size = len(char.encode("cp%d" % cp))
rest = length - len(parent.encode("cp%d" % cp)) - 1
path, first = parent, True
while rest > 0:
    n = min(rest, 100)
    if n < rest and rest - n == 1:
        n -= 2
    name = ("a" if n % size else "") + char * (n // size)
    path += "\\" + name
    rest -= n + 1
print(path)
' "$1" "$2" "$3"
}

# budget_case WHAT CODEPAGE PRODUCT: the four tries, N and M from the budget line of a try at
# the default places.
budget_case() {
  local what=$1 cp=$2 product=$3 line n m short_product="C:\\Q" short_user="C:\\HS\\A" f u
  expect_status 0 "$what: at the player's typical places" bash "$quembos" try "$product" \
    --codepage "$cp" --dest internal --out "$work/out"
  line=$(printf '%s\n' "$output" | grep '^budget: ')
  read -r n m < <(printf '%s\n' "$line" |
    sed -n 's/^budget: Setup.exe may run from a folder of up to \([0-9]*\) [a-z]*; the HotSync user folder may have up to \([0-9]*\);.*/\1 \2/p')
  if [ -z "${n:-}" ] || [ -z "${m:-}" ] || [ "$n" -le 10 ] || [ "$m" -le 10 ]; then
    fail "$what: no budget line with N and M:"$'\n'"$output"
    return
  fi
  echo "$what: N=$n M=$m"
  [ -z "${want:-}" ] || [ "$n $m" = "$want" ] || fail "$what: the budget is $n and $m, not $want"
  # The product folder of N, then N+1.
  f=$(folder "$n" 'C:' "$cp")
  expect_status 0 "$what: a product folder of $n" bash "$quembos" try "$product" --codepage "$cp" \
    --dest internal --out "$work/out" --product-folder "$f" --user-folder "$short_user"
  expect_line "$what: a product folder of $n" "Placed in:       $f"
  expect_line "$what: a product folder of $n" "try: 2 runs, 2 succeeded"
  f=$(folder $((n + 1)) 'C:' "$cp")
  expect_status 1 "$what: a product folder of $((n + 1))" bash "$quembos" try "$product" \
    --codepage "$cp" --dest internal --out "$work/out" --product-folder "$f" --user-folder "$short_user"
  starts "$(run_report 1)" "The path of a file is too long (" ||
    fail "$what: a product folder of $((n + 1)): run 1:"$'\n'"$(run_report 1)"
  expect_line "$what: a product folder of $((n + 1))" "try: 2 runs, 1 succeeded"
  # The user folder of M, then M+1: the installs on the internal memory, whose queue folder's
  # name is the longest, and the uninstall stop there.
  u=$(folder "$m" 'C:\HS' "$cp")
  expect_status 0 "$what: a user folder of $m" bash "$quembos" try "$product" --codepage "$cp" \
    --dest internal --out "$work/out" --product-folder "$short_product" --user-folder "$u"
  expect_line "$what: a user folder of $m" "User folder:     $u (Alice's)"
  expect_line "$what: a user folder of $m" "try: 2 runs, 2 succeeded"
  u=$(folder $((m + 1)) 'C:\HS' "$cp")
  expect_status 1 "$what: a user folder of $((m + 1))" bash "$quembos" try "$product" \
    --codepage "$cp" --dest internal --out "$work/out" --product-folder "$short_product" --user-folder "$u"
  starts "$(run_report 1)" "Unable to copy file to Tapwave Install folder (" ||
    fail "$what: a user folder of $((m + 1)): run 1:"$'\n'"$(run_report 1)"
  starts "$(run_report 2)" "The path of a file is too long (" ||
    fail "$what: a user folder of $((m + 1)): run 2:"$'\n'"$(run_report 2)"
  expect_line "$what: a user folder of $((m + 1))" "try: 2 runs, 0 succeeded"
}

# ----- the sample, code page 1252, in the pool's prefix -----
source "$src/scripts/wine-slot.sh"
quembos_take_slot "$build/wineprefix" || exit 1
env=$(python3 -B -I "$src/toolkit/maint.py" prefix "$QUEMBOS_SLOT_PREFIX" --env --tool try_budget) ||
  exit 1
eval "$env"
want="234 203" budget_case "the sample" 1252 "$src/sample"

# ----- a Japanese product, code page 932, in a prefix of its own -----
source "$src/tests/support/japanese-locale.sh"
if ! why=$(quembos_japanese_locale "$build"); then
  echo "SKIPPED: code page 932: $why"
else
  source "$src/tests/try/japanese-product.sh"
  japanese_product "$src" "$work/japanese"
  # A file of a long Japanese name, in a folder of one (on the medium too), longer in bytes than any other path on
  # either side: the budget is then its own, and counted in bytes, not characters.
  long=表表表表表表表表表表表表表表表
  sed -i 's/^\(Files=[^\r]*\)\(\r\{0,1\}\)$/\1 Long\2/' "$work/japanese/Setup.ini"
  printf '\r\n[Long]\r\nSource=%s.bin\r\nTarget=VFS\r\nFolder=%s\r\n' "$long" "$table" |
    iconv -f UTF-8 -t CP932 >>"$work/japanese/Setup.ini"
  echo "file $long" >"$work/japanese/$table/$long.bin"
  # 259 less "\表\表…表.bin" (38 bytes) and less
  # "\Tapwave Install\Slot-Internal\Quembos\表\表…表.bin" (76 bytes).
  want="221 183" WINEPREFIX="$build/try-budget-prefix-ja" budget_case "a Japanese product" 932 \
    "$work/japanese"
fi

[ $failures -eq 0 ] && echo "try at the budget's lengths: all cases passed"
exit $((failures > 0))
