#!/usr/bin/env bash
# A product folder to a release that can be uploaded: checked with check.exe --strict, then
# Setup.exe built from this checkout beside Setup.ini and exactly the files an install reads,
# signed when asked, in a folder, a zip and SHA256SUMS that are the same bytes on every build
# of the same sources and product.
#   scripts/release.sh PRODUCT_DIR OUT_DIR [--sign-cert CERT.pem --sign-key KEY.pem
#                      [--sign-pass-file FILE] [--sign-ca CA.pem]]
# Writes OUT_DIR/<Name>/, OUT_DIR/<Name>.zip and OUT_DIR/SHA256SUMS (<Name>: the product's
# AppName). A product that does not pass, or a signature that does not verify, is refused:
# exit 1, OUT_DIR left as it was. Exit 2 on bad usage.
#   SOURCE_DATE_EPOCH     time of the zip's entries and of the signature (default: the time
#                         of this checkout's last commit)
#   QUEMBOS_BUILD         the build folder (default: build)
#   QUEMBOS_SKIP_BUILD=1  use the build as it is
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUEMBOS_BUILD:-$root/build}"
tools="$root/scripts/release_tools.py"

usage() {
  echo "usage: scripts/release.sh PRODUCT_DIR OUT_DIR [--sign-cert CERT.pem --sign-key KEY.pem" \
    "[--sign-pass-file FILE] [--sign-ca CA.pem]]" >&2
  exit 2
}
fail() {
  echo "release: $*" >&2
  exit 1
}

[ $# -ge 2 ] || usage
product=$1
out=$2
shift 2
cert="" key="" passfile="" ca=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --sign-cert) cert=$2 ;;
    --sign-key) key=$2 ;;
    --sign-pass-file) passfile=$2 ;;
    --sign-ca) ca=$2 ;;
    *) usage ;;
  esac
  shift 2
done

[ -d "$product" ] || fail "no product folder $product"
product=$(cd "$product" && pwd -P)
[ -f "$product/Setup.ini" ] || fail "the product folder $product has no Setup.ini"
out=$(realpath -m "$out")
case "$out/" in
  "$product"/*) fail "the output folder $out lies inside the product folder $product" ;;
esac
# openssl, osslsigncode and Python are among the packages.
[ "${QUEMBOS_SKIP_BUILD:-}" = 1 ] || bash "$root/scripts/setup.sh"
if [ -n "$cert$key$passfile$ca" ]; then
  { [ -n "$cert" ] && [ -n "$key" ]; } || fail "signing needs both --sign-cert and --sign-key"
  for file in "$cert" "$key" ${passfile:+"$passfile"} ${ca:+"$ca"}; do
    [ -f "$file" ] || fail "no such file: $file"
  done
  passin=(-passin pass:)
  readpass=(-pass "")
  if [ -n "$passfile" ]; then
    passin=(-passin "file:$passfile")
    readpass=(-readpass "$passfile")
  fi
  openssl x509 -in "$cert" -noout 2>/dev/null || fail "$cert is not a PEM certificate"
  keypub=$(openssl pkey -in "$key" "${passin[@]}" -pubout 2>/dev/null) ||
    fail "cannot read the private key $key: not a key, or a wrong password"
  [ "$keypub" = "$(openssl x509 -in "$cert" -noout -pubkey)" ] ||
    fail "the key $key does not belong to the certificate $cert"
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    fail "SOURCE_DATE_EPOCH is not set and $root is not a git checkout"
fi
case $SOURCE_DATE_EPOCH in
  '' | *[!0-9]*) fail "SOURCE_DATE_EPOCH is not a number of seconds: $SOURCE_DATE_EPOCH" ;;
esac
export SOURCE_DATE_EPOCH

if [ "${QUEMBOS_SKIP_BUILD:-}" != 1 ]; then
  (cd "$root" && cmake --preset mingw -B "$build" >/dev/null)
  if ! log=$(cmake --build "$build" --target Setup check 2>&1); then
    printf '%s\n' "$log" >&2
    fail "the build failed"
  fi
fi

# The product must pass as strictly as the checker can tell.
export QUEMBOS_BUILD="$build" QUEMBOS_SKIP_BUILD=1
status=0
report=$(bash "$root/scripts/check.sh" "$product" --strict) || status=$?
if [ $status -ne 0 ]; then
  echo "release: refused, check.exe --strict does not pass $product:"
  printf '%s\n' "$report" | grep -E '^(error |warning |verdict: )' || printf '%s\n' "$report"
  exit 1
fi
listed=$(bash "$root/scripts/check.sh" "$product" --files) || fail "check.exe --files failed"
files=$(printf '%s\n' "$listed" | python3 "$tools" resolve "$product") || exit 1
if printf '%s\n' "$files" | grep -qix 'setup\.exe'; then
  fail "the product lists Setup.exe among its files; the release's Setup.exe is built here"
fi
name=$(python3 "$tools" name "$product/Setup.ini")
appname=$(python3 "$tools" appname "$product/Setup.ini")
case "$product/" in
  "$out/$name"/*) fail "the release would replace $out/$name, which holds the product folder" ;;
esac
echo "release: $appname from $product"
printf '%s\n' "$report" | grep '^verdict: ' || true

stage=$(mktemp -d "$build/release-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
folder="$stage/$name"
mkdir -p "$folder"
cp "$product/Setup.ini" "$folder/Setup.ini"
while IFS= read -r file; do
  [ -n "$file" ] || continue
  mkdir -p "$folder/$(dirname "$file")"
  cp "$product/$file" "$folder/$file"
done <<<"$files"
cp "$build/bin/Setup.exe" "$folder/Setup.exe"
printf 'Setup.ini\n%s\n' "$files" | python3 "$tools" others "$product" | sed 's/^/left out: /'

if [ -n "$cert" ]; then
  if ! log=$(osslsigncode sign -certs "$cert" -key "$key" "${readpass[@]}" -h sha256 \
    -n "$appname" -time "$SOURCE_DATE_EPOCH" -in "$folder/Setup.exe" \
    -out "$stage/Setup.signed.exe" 2>&1); then
    fail "osslsigncode could not sign Setup.exe: $(printf '%s\n' "$log" | grep -v '^$' | tail -1)"
  fi
  verify=(osslsigncode verify -in "$stage/Setup.signed.exe")
  [ -n "$ca" ] && verify+=(-CAfile "$ca")
  if ! log=$("${verify[@]}" 2>&1); then
    fail "the signature of Setup.exe does not verify${ca:+ against $ca}:" \
      "$(printf '%s\n' "$log" | grep -oE 'Verify error: .*|MISMATCH|verification: failed' | head -1)"
  fi
  mv "$stage/Setup.signed.exe" "$folder/Setup.exe"
  echo "signed: Setup.exe, SHA-256, description \"$appname\", verified${ca:+ against $ca}"
fi

# Every entry the same time and permissions, in sorted order.
find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$stage" && python3 "$tools" zip "$name" "$name.zip" "$SOURCE_DATE_EPOCH")
touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name.zip"
(
  cd "$stage"
  find "$name" -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum
  sha256sum "$name.zip"
) >"$stage/SHA256SUMS"

mkdir -p "$out"
rm -rf "${out:?}/$name" "$out/$name.zip" "$out/SHA256SUMS"
mv "$folder" "$stage/$name.zip" "$stage/SHA256SUMS" "$out/"
echo "wrote: $out/$name/ ($(find "$out/$name" -type f | wc -l) files), $out/$name.zip, $out/SHA256SUMS"
awk -v exe="$name/Setup.exe" -v zip="$name.zip" \
  'substr($0, 67) == exe || substr($0, 67) == zip' "$out/SHA256SUMS"
