# Sourced by the test scripts: each failed expectation prints a FAIL line and is counted in
# $failures; a script ends by exiting non-zero when it is above 0.
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect_status CODE WHAT COMMAND...: runs it, its output in $output.
expect_status() {
  local code=$1 what=$2 status=0
  shift 2
  output=$("$@" 2>&1) || status=$?
  [ "$status" -eq "$code" ] || fail "$what: exit status $status, not $code; output:"$'\n'"$output"
}
expect_line() {
  printf '%s\n' "$output" | grep -qxF -- "$2" || fail "$1: no line \"$2\" in:"$'\n'"$output"
}
