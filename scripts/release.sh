#!/usr/bin/env bash
# A product folder to a release that can be uploaded: checked with check.exe, then Setup.exe
# built from this checkout beside Setup.ini and exactly the files an install reads, signed when
# asked, in a folder, a zip and SHA256SUMS. Its options, what it writes, its environment and its
# exit codes: scripts/help/release.txt.
# Without a time stamp the release is the same bytes on every build of the same sources and
# product. A time-stamped signature differs on every run; removing it
# (osslsigncode remove-signature) gives back exactly the unsigned Setup.exe.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/paths.sh"
tools="$root/scripts/release_tools.py"
source "$root/scripts/usage.sh"
source "$root/scripts/outdir.sh"

usage() { quembos_usage release "$@"; }
fail() {
  echo "release: $*" >&2
  exit 1
}
refuse() {
  echo "release: $*" >&2
  exit 2
}
cannot_run() {
  echo "release: $*" >&2
  exit 3
}

cert="" key="" passfile="" ca="" tsurl="" tsca="" allow_warnings=0
positional=()
while [ $# -gt 0 ]; do
  case $1 in
    --allow-warnings) allow_warnings=1; shift; continue ;;
    --help) quembos_help release ;;
    --sign-cert | --sign-key | --sign-pass-file | --sign-ca | --timestamp-url | --timestamp-ca)
      [ $# -ge 2 ] || usage "$1 needs a value"
      case $1 in
        --sign-cert) cert=$2 ;;
        --sign-key) key=$2 ;;
        --sign-pass-file) passfile=$2 ;;
        --sign-ca) ca=$2 ;;
        --timestamp-url) tsurl=$2 ;;
        --timestamp-ca) tsca=$2 ;;
      esac
      shift 2
      ;;
    -*) usage "unknown option $1" ;;
    *) positional+=("$1"); shift ;;
  esac
done
[ ${#positional[@]} -eq 2 ] || usage "a product folder and an output folder, not ${#positional[@]} folders"
product=${positional[0]}
out=${positional[1]}

[ -d "$product" ] || refuse "no product folder $product"
product=$(cd "$product" && pwd -P)
[ -f "$product/Setup.ini" ] || refuse "the product folder $product has no Setup.ini"
out=$(realpath -m "$out")
case "$out/" in
  "$product"/*) refuse "the output folder $out lies inside the product folder $product" ;;
esac
# The release adds its three parts to OUT_DIR and replaces only an older release of its own, so
# OUT_DIR needs no marker; but it must never be a folder that holds what no tool may touch.
quembos_outdir_guard release "$out" "the product folder" "$product" || exit
# The first part of OUT_DIR that exists must be a folder, or the release has nowhere to go.
existing=$out
while [ ! -e "$existing" ] && [ ! -L "$existing" ]; do existing=$(dirname "$existing"); done
if [ ! -d "$existing" ]; then
  [ "$existing" = "$out" ] && refuse "the output folder $out is a file"
  refuse "the output folder $out cannot be made: $existing is a file"
fi
name=$(python3 "$tools" name "$product/Setup.ini")
appname=$(python3 "$tools" appname "$product/Setup.ini")
python3 "$tools" occupant "$out" "$name" || exit 2
[ -z "$tsca$tsurl" ] || [ -n "$tsurl" ] || refuse "--timestamp-ca goes with --timestamp-url"
[ -z "$tsurl" ] || [ -n "$cert$key" ] ||
  refuse "a time stamp is for a signature: --timestamp-url needs --sign-cert and --sign-key"
# openssl, osslsigncode and Python are among the packages (an installed tree's package
# depends on them).
[ "${QUEMBOS_SKIP_BUILD:-}" = 1 ] || [ "$quembos_installed" = 1 ] || bash "$root/scripts/setup.sh"
if [ -n "$cert$key$passfile$ca" ]; then
  { [ -n "$cert" ] && [ -n "$key" ]; } || refuse "signing needs both --sign-cert and --sign-key"
  for file in "$cert" "$key" ${passfile:+"$passfile"} ${ca:+"$ca"} ${tsca:+"$tsca"}; do
    [ -f "$file" ] || refuse "no such file: $file"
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
  SOURCE_DATE_EPOCH=$(quembos_commit_time)
  [ -n "$SOURCE_DATE_EPOCH" ] ||
    refuse "SOURCE_DATE_EPOCH is not set, and $root is neither a git checkout nor a build that recorded its commit's time"
fi
case $SOURCE_DATE_EPOCH in
  '' | *[!0-9]*) refuse "SOURCE_DATE_EPOCH is not a number of seconds: $SOURCE_DATE_EPOCH" ;;
esac
export SOURCE_DATE_EPOCH

quembos_need Setup.exe check.exe

# Every finding is shown, whether the product passes or not. An error stops some install or
# the uninstall; a warning is something that still runs to the end but is likely a mistake, so
# it ships only when the author says so.
[ "$quembos_installed" = 1 ] || export QUEMBOS_BUILD="$build"
export QUEMBOS_SKIP_BUILD=1
status=0
report=$(bash "$root/scripts/check.sh" "$product" 2>&1) || status=$?
if [ $status -eq 3 ]; then
  printf '%s\n' "$report" >&2
  cannot_run "check.exe could not run"
fi
findings=$(printf '%s\n' "$report" | grep -E '^(error|warning) ' || true)
errors=$(printf '%s\n' "$report" | grep -c '^error ' || true)
warnings=$(printf '%s\n' "$report" | grep -c '^warning ' || true)
[ -z "$findings" ] || printf '%s\n' "$findings"
budget=$(printf '%s\n' "$report" | grep '^budget: ' || true)
[ -z "$budget" ] || printf '%s\n' "$budget"
verdict=$(printf '%s\n' "$report" | grep '^verdict: ' || true)
count() { if [ "$1" -eq 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi; }
if [ $status -ne 0 ] || [ "$errors" -gt 0 ]; then
  if [ -n "$verdict" ]; then
    printf '%s\n' "$verdict"
  elif [ -z "$findings" ]; then
    printf '%s\n' "$report"  # no report at all, say check.exe's own refusal
  fi
  [ "$errors" -gt 0 ] && fail "refused, $(count "$errors" error) above;" \
    "a product with an error is never released"
  fail "refused, check.exe does not pass $product (exit $status)"
fi
[ -z "$verdict" ] || printf '%s\n' "$verdict"
if [ "$warnings" -gt 0 ] && [ $allow_warnings -eq 0 ]; then
  fail "refused, $(count "$warnings" warning) above;" \
    "fix them, or give --allow-warnings to release with them"
fi
listed=$(bash "$root/scripts/check.sh" "$product" --files) || fail "check.exe --files failed"
files=$(printf '%s\n' "$listed" | python3 "$tools" resolve "$product") || exit 1
if printf '%s\n' "$files" | grep -qix 'setup\.exe'; then
  fail "the product lists Setup.exe among its files; the release's Setup.exe is built here"
fi
echo "release: $appname from $product"

mkdir -p "$quembos_cache"
stage=$(quembos_outdir_mktemp release "$quembos_cache/release-stage.XXXXXX") ||
  cannot_run "cannot make a stage folder in $quembos_cache"
trap 'quembos_outdir_remove release "$stage"' EXIT
folder="$stage/$name"
mkdir -p "$folder"
cp "$product/Setup.ini" "$folder/Setup.ini"
while IFS= read -r file; do
  [ -n "$file" ] || continue
  mkdir -p "$folder/$(dirname "$file")"
  cp "$product/$file" "$folder/$file"
done <<<"$files"
cp "$quembos_bin/Setup.exe" "$folder/Setup.exe"
# A Setup.exe lying in the product folder is some earlier build; the release has its own.
printf 'Setup.ini\n%s\n' "$files" | python3 "$tools" others "$product" |
  sed -e 's/^[Ss][Ee][Tt][Uu][Pp]\.[Ee][Xx][Ee]$/&, replaced by the Setup.exe '"$quembos_origin"'/' \
    -e 's/^/left out: /'

if [ -n "$cert" ]; then
  # A time stamp from the authority keeps the signature valid after the certificate expires;
  # without one the signature is dated SOURCE_DATE_EPOCH, so it is the same bytes every time.
  when=(-time "$SOURCE_DATE_EPOCH")
  [ -z "$tsurl" ] || when=(-ts "$tsurl")
  if ! log=$(osslsigncode sign -certs "$cert" -key "$key" "${readpass[@]}" -h sha256 \
    -n "$appname" "${when[@]}" -in "$folder/Setup.exe" \
    -out "$stage/Setup.signed.exe" 2>&1); then
    fail "osslsigncode could not sign Setup.exe${tsurl:+ with a time stamp from $tsurl}:" \
      "$(printf '%s\n' "$log" | grep -v '^$' | tail -1)"
  fi
  verify=(osslsigncode verify -in "$stage/Setup.signed.exe")
  [ -n "$ca" ] && verify+=(-CAfile "$ca")
  [ -n "$tsca" ] && verify+=(-TSA-CAfile "$tsca")
  if ! log=$("${verify[@]}" 2>&1); then
    fail "the signature of Setup.exe does not verify${ca:+ against $ca}${tsca:+ (time stamp against $tsca)}:" \
      "$(printf '%s\n' "$log" | grep -oE 'Verify error: .*|MISMATCH|verification: failed' | head -1)"
  fi
  # osslsigncode verify succeeds on a good signature whose time stamp fails; its own line tells.
  if [ -n "$tsurl" ] && ! printf '%s\n' "$log" | grep -qx 'Timestamp Server Signature verification: ok'; then
    printf '%s\n' "$log" | grep -q '^Timestamp Server Signature verification' ||
      fail "the signature of Setup.exe carries no time stamp, though $tsurl answered"
    tsfrom=${tsca:-the system CAs}
    fail "the time stamp of Setup.exe does not verify against $tsfrom:" \
      "$(printf '%s\n' "$log" | grep -oE 'Verify error: .*' | head -1)"
  fi
  mv "$stage/Setup.signed.exe" "$folder/Setup.exe"
  echo "signed: Setup.exe, SHA-256, description \"$appname\"${tsurl:+, time-stamped by $tsurl}," \
    "verified${ca:+ against $ca}${tsca:+, the time stamp against $tsca}"
fi

# Every entry the same time and permissions, in sorted order.
find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$stage" && python3 "$tools" zip "$name" "$name.zip" "$SOURCE_DATE_EPOCH")
touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name.zip"
(
  cd "$stage"
  # The release's name may start with "-": no command may take it for an option.
  find "./$name" -type f -print0 | sed -z 's|^\./||' | LC_ALL=C sort -z | xargs -0 sha256sum --
  sha256sum -- "$name.zip"
) >"$stage/SHA256SUMS"

mkdir -p "$out"
python3 "$tools" place "$out" "$stage" "$name" || exit 1
echo "wrote: $out/$name/ ($(find "$out/$name" -type f | wc -l) files), $out/$name.zip, $out/SHA256SUMS"
awk -v exe="$name/Setup.exe" -v zip="$name.zip" \
  'substr($0, 67) == exe || substr($0, 67) == zip' "$out/SHA256SUMS"
