#!/usr/bin/env bash
# How the built Setup.exe steps through a text by character, read from its import table: one
# way only. Two ways (kernel32's IsDBCSLeadByte beside user32's CharNextA, say) would be two
# rules for where a double-byte character ends. (startup_tests checks the DLLs it imports.)
#   setup_imports.sh OBJDUMP SETUP.EXE
set -uo pipefail
objdump=$1
exe=$2
table=$("$objdump" -p "$exe") || { echo "cannot read the import table of $exe"; exit 1; }
# "DLL function" lines, one per imported function.
imports=$(printf '%s\n' "$table" | awk '
  /^\tDLL Name: / { dll = toupper($3); next }
  /^$/ { dll = "" }
  dll != "" && /^\t[0-9a-f]+\t *[0-9]+ +[A-Za-z_]/ { print dll, $3 }')
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
[ -n "$imports" ] || fail "no imported function found in the output of $objdump -p"

steppers=$(printf '%s\n' "$imports" | awk '
  $2 ~ /^(CharNext|CharPrev|IsDBCSLeadByte|_mbs|_ismbb|mblen|mbrlen|_mbc)/ { print $2 }' |
  sort -u | tr '\n' ' ')
if [ "$steppers" != "IsDBCSLeadByte " ]; then
  fail "steps by character with: ${steppers:-nothing}(expected IsDBCSLeadByte alone)"
fi
[ "$status" = 0 ] && echo "Setup.exe steps with: $steppers"
exit "$status"
