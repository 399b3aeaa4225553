#!/usr/bin/env bash
# A signed release with an RFC 3161 time stamp from an authority this test serves on 127.0.0.1
# (openssl ts -reply behind tsa_server.py), verified with the time stamp present; what the time
# stamp is for (the signature still verifies after the certificate has expired, one without a
# time stamp does not); and the reproducibility that holds for signed releases: removing the
# signature gives back exactly the unsigned Setup.exe, time-stamped or not.
#   tests/release/release_timestamp_tests.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
source "$src/tests/release/lib.sh"

certs="$work/certs"
mkdir -p "$certs/tsa-db"
(
  cd "$certs" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Quembos Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" &&
    openssl req -new -newkey rsa:2048 -nodes -keyout sign.key -subj "/CN=Quembos Test Signer" -out sign.csr &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >sign.ext &&
    openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile sign.ext -out sign.pem &&
    openssl req -new -newkey rsa:2048 -nodes -keyout tsa.key -subj "/CN=Quembos Test Time Stamps" -out tsa.csr &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext &&
    openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile tsa.ext -out tsa.pem
) >"$work/openssl.log" 2>&1 || fail "openssl could not make the test certificates: $(cat "$work/openssl.log")"
echo 01 >"$certs/tsa-db/serial"
cat >"$certs/tsa.cnf" <<EOF
[tsa]
default_tsa = quembos_tsa
[quembos_tsa]
serial = $certs/tsa-db/serial
signer_cert = $certs/tsa.pem
certs = $certs/tsa.pem
signer_key = $certs/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF

python3 "$src/tests/release/tsa_server.py" "$certs/tsa.cnf" "$work/tsa.port" "$work/tsa.log" \
  </dev/null >"$work/tsa.out" 2>&1 &
tsa_pid=$!
trap 'kill $tsa_pid 2>/dev/null' EXIT
for _ in $(seq 100); do
  [ -s "$work/tsa.port" ] && break
  kill -0 $tsa_pid 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/tsa.port" ] || { fail "the time stamp authority did not start: $(cat "$work/tsa.out")"; finish "release time stamp tests"; }
tsa="http://127.0.0.1:$(cat "$work/tsa.port")/"
sign=(--sign-cert "$certs/sign.pem" --sign-key "$certs/sign.key" --sign-ca "$certs/ca.pem")

# ----- time-stamped -----
stamped="$work/stamped"
expect_status 0 "a time-stamped release" release "$src/sample" "$stamped" "${sign[@]}" \
  --timestamp-url "$tsa" --timestamp-ca "$certs/ca.pem"
expect_line "a time-stamped release" "signed: Setup.exe, SHA-256, description \"Quembos\", time-stamped by $tsa, verified against $certs/ca.pem, the time stamp against $certs/ca.pem"
[ -s "$work/tsa.log" ] || fail "the time stamp authority was never asked"
exe="$stamped/Quembos/Setup.exe"
osslsigncode verify -in "$exe" -CAfile "$certs/ca.pem" -TSA-CAfile "$certs/ca.pem" >"$work/verify.log" 2>&1 ||
  fail "the time-stamped signature does not verify: $(cat "$work/verify.log")"
grep -qx 'Timestamp Server Signature verification: ok' "$work/verify.log" ||
  fail "no verified time stamp in: $(cat "$work/verify.log")"
(cd "$stamped" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS of the time-stamped release does not match"
unzip -p "$stamped/Quembos.zip" Quembos/Setup.exe | cmp -s - "$exe" || fail "the zip's Setup.exe is not the time-stamped one"

# Ten days on, both certificates have expired: the time stamp vouches that the signature was
# made while they were valid, so it still verifies; a signature without one does not.
unstamped="$work/unstamped"
expect_status 0 "a signed release without a time stamp" release "$src/sample" "$unstamped" "${sign[@]}"
later=$(($(date +%s) + 10 * 86400))
osslsigncode verify -in "$exe" -CAfile "$certs/ca.pem" -TSA-CAfile "$certs/ca.pem" -time "$later" \
  >"$work/verify-later.log" 2>&1 || fail "the time-stamped signature expired with its certificate: $(cat "$work/verify-later.log")"
osslsigncode verify -in "$unstamped/Quembos/Setup.exe" -CAfile "$certs/ca.pem" -time "$later" \
  >"$work/verify-unstamped.log" 2>&1 && fail "a signature without a time stamp still verifies after its certificate expired"
grep -q 'certificate has expired' "$work/verify-unstamped.log" ||
  fail "the signature without a time stamp fails for another reason: $(cat "$work/verify-unstamped.log")"

# ----- what stays the same bytes -----
# The unsigned release's Setup.exe is the build's; taking the signature off either signed one
# gives exactly those bytes back.
expect_status 0 "an unsigned release" release "$src/sample" "$work/plain"
cmp -s "$work/plain/Quembos/Setup.exe" "$build/bin/Setup.exe" || fail "the unsigned release's Setup.exe is not the built one"
for signed in "$exe" "$unstamped/Quembos/Setup.exe"; do
  rm -f "$work/removed.exe"
  osslsigncode remove-signature -in "$signed" -out "$work/removed.exe" >"$work/remove.log" 2>&1 ||
    fail "osslsigncode cannot remove the signature of $signed: $(cat "$work/remove.log")"
  cmp "$work/removed.exe" "$work/plain/Quembos/Setup.exe" ||
    fail "$signed without its signature is not the unsigned Setup.exe"
done

# ----- refused: one line, exit 1 (2 for options that do not go together), the output folder as
# it was -----
before=$(listing "$stamped")
# A port nobody listens on: bound, then let go.
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
while IFS='#' read -r what options code message; do
  read -ra extra <<<"$options"
  expect_status "$code" "a release with $what" release "$src/sample" "$stamped" "${extra[@]}"
  expect_last_start "a release with $what" "$message"
  [ "$(listing "$stamped")" = "$before" ] || fail "a release with $what changed the output folder"
done <<EOF
an authority that does not answer#${sign[*]} --timestamp-url http://127.0.0.1:$closed/#1#quembos release: osslsigncode could not sign Setup.exe with a time stamp from http://127.0.0.1:$closed/:
a time stamp of an authority the CA file does not know#${sign[*]} --timestamp-url $tsa --timestamp-ca $certs/sign.pem#1#quembos release: the time stamp of Setup.exe does not verify against $certs/sign.pem: Verify error: unable to get local issuer certificate
a time stamp without a signature#--timestamp-url $tsa#2#quembos release: a time stamp is for a signature: --timestamp-url needs --sign-cert and --sign-key
a time stamp CA without a time stamp#${sign[*]} --timestamp-ca $certs/ca.pem#2#quembos release: --timestamp-ca goes with --timestamp-url
EOF

finish "release time stamp tests"
