#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# quillet-cli end to end, on real objects made by the openssl tool and python3-cryptography:
#   check_cli.sh QUILLET-CLI PART
# PART is one of: fields, export, chain, check, plugin, deployed, notify, trust, escapes, import,
# usage.
set -euo pipefail

cli=$1
part=$2
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3 # Debian's, with python3-cryptography and python3-dbus
work=$(mktemp -d)
server='' # a TLS server the part started
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data"
umask 022
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

expect_eq() { # actual expected what
    if [ "$1" != "$2" ]; then
        fail "$3: expected '$2', got '$1'"
    fi
}

expect_status() { # expected what command...
    local expected=$1 what=$2 status=0
    shift 2
    "$@" >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -ne "$expected" ]; then
        fail "$what: exit status $status, expected $expected (stderr: $(cat "$work/err"))"
    fi
}

mode_of() { stat -c %a "$1"; }

now=$(date +%s)
day=86400

# A private key of KIND (rsa, p256, p384, ed25519) at FILE, PEM, unencrypted.
make_key() {
    case $1 in
    rsa) openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$2" 2>/dev/null ;;
    p256) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$2" ;;
    p384) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out "$2" ;;
    ed25519) openssl genpkey -algorithm ED25519 -out "$2" ;;
    esac
}

# A self-signed DER certificate for KEY at FILE, valid from NOT-BEFORE to NOT-AFTER (epoch
# seconds), with common name CN; with a sixth argument "ca", a certification authority.
make_cert() { # file key cn not-before not-after [ca]
    "$py" "$here/make_certificate.py" "$@"
}

# The date and time of epoch seconds as the check's texts give them, in UTC.
utc_date() { TZ=UTC date -d "@$1" '+%Y-%m-%d %H:%M:%S'; }

# The base64 SHA-256 of the DER SubjectPublicKeyInfo of a private key, as openssl gives it.
spki_hash() {
    openssl pkey -in "$1" -pubout -outform DER | openssl dgst -sha256 -binary | base64
}

part_fields() {
    local folder="$XDG_DATA_HOME/Morvel/Certificates" kind json
    mkdir -p "$folder"
    for kind in rsa p256 p384 ed25519; do
        make_key "$kind" "$folder/$kind.key"
        openssl req -x509 -key "$folder/$kind.key" -subj "/CN=$kind.example/O=Morvel" \
            -addext "subjectAltName=DNS:$kind.example,IP:192.0.2.1,URI:urn:x:$kind" \
            -days 400 -outform DER -out "$folder/$kind.crt"
        openssl req -new -key "$folder/$kind.key" -subj "/CN=$kind.example" \
            -out "$folder/$kind.csr"
    done
    # An encrypted key and its certificate; a mismatched pair; a certificate without any key.
    make_key p256 "$work/locked.plain"
    openssl pkey -in "$work/locked.plain" -aes-256-cbc -passout pass:secret -out "$folder/locked.key"
    make_cert "$folder/locked.crt" "$work/locked.plain" locked "$((now - day))" "$((now + 400 * day))"
    make_key p256 "$work/other.key"
    make_cert "$folder/mismatch.crt" "$work/other.key" mismatch "$((now - day))" "$((now + 400 * day))"
    make_key p384 "$folder/mismatch.key"

    for kind in rsa p256 p384 ed25519; do
        json=$("$cli" show --json "$kind.crt")
        local der="$folder/$kind.crt"
        expect_eq "$(jq -r .sha256 <<<"$json")" \
            "$(openssl x509 -inform DER -in "$der" -noout -fingerprint -sha256 | cut -d= -f2)" \
            "$kind sha256"
        expect_eq "$(jq -r .sha1 <<<"$json")" \
            "$(openssl x509 -inform DER -in "$der" -noout -fingerprint -sha1 | cut -d= -f2)" \
            "$kind sha1"
        expect_eq "$(jq -r .serial <<<"$json")" \
            "$(openssl x509 -inform DER -in "$der" -noout -serial | cut -d= -f2)" "$kind serial"
        expect_eq "$(jq -r .notAfter <<<"$json")" \
            "$(date -u -d "$(openssl x509 -inform DER -in "$der" -noout -enddate | cut -d= -f2)" \
                +%Y-%m-%dT%H:%M:%SZ)" "$kind notAfter"
        expect_eq "$(jq -r .spkiSha256 <<<"$json")" "$(spki_hash "$folder/$kind.key")" \
            "$kind spkiSha256"
        expect_eq "$(jq -r .spkiSha256 <<<"$json")" \
            "$(openssl x509 -inform DER -in "$der" -noout -pubkey | openssl pkey -pubin \
                -outform DER | openssl dgst -sha256 -binary | base64)" "$kind certificate key"
        expect_eq "$(jq -r .keyFile <<<"$json")" "$kind.key" "$kind keyFile"
        expect_eq "$(jq -c .requests <<<"$json")" "[\"$kind.csr\"]" "$kind requests"
        expect_eq "$(jq -r .subject <<<"$json")" "O=Morvel,CN=$kind.example" "$kind subject"
        expect_eq "$(jq -c '[.subjectAltNames[] | .type + " " + .value]' <<<"$json")" \
            "[\"DNS $kind.example\",\"IP 192.0.2.1\",\"URI urn:x:$kind\"]" "$kind SANs"
        expect_eq "$(jq -r .state <<<"$json")" valid "$kind state"
        expect_eq "$(jq -r .daysLeft <<<"$json")" 400 "$kind daysLeft"

        json=$("$cli" show --json "$kind.key")
        expect_eq "$(jq -r .spkiSha256 <<<"$json")" "$(spki_hash "$folder/$kind.key")" \
            "$kind key hash"
        expect_eq "$(jq -c '[.encrypted, .certificates, .requests]' <<<"$json")" \
            "[false,[\"$kind.crt\"],[\"$kind.csr\"]]" "$kind key pairing"
        json=$("$cli" show --json "$kind.csr")
        expect_eq "$(jq -c '[.signatureValid, .keyFile, .spkiSha256]' <<<"$json")" \
            "[true,\"$kind.key\",\"$(spki_hash "$folder/$kind.key")\"]" "$kind request"
    done
    expect_eq "$("$cli" show --json rsa.crt | jq -c .publicKey)" '{"type":"RSA","bits":2048}' \
        "RSA key"
    expect_eq "$("$cli" show --json p384.crt | jq -c .publicKey)" \
        '{"type":"EC","bits":384,"curve":"P-384"}' "P-384 key"
    expect_eq "$("$cli" show --json ed25519.key | jq -r .publicKey.type)" Ed25519 "Ed25519 key"
    expect_eq "$("$cli" show --json ed25519.crt | jq -r .signatureAlgorithm)" ED25519 \
        "Ed25519 signature"
    expect_eq "$("$cli" show --json rsa.crt | jq -r .signatureAlgorithm)" \
        sha256WithRSAEncryption "RSA signature"

    # A folder's file named by a path of its own is still that one file, paired once.
    expect_eq "$(cd "$folder/.." && "$cli" show --json ./Certificates/p256.key | jq -c .certificates)" \
        '["p256.crt"]' "a folder's file named by a path"

    # The encrypted key is not opened and matches nothing, and says so.
    json=$("$cli" show --json locked.key)
    expect_eq "$(jq -c '[.encrypted, .spkiSha256, .certificates]' <<<"$json")" '[true,null,[]]' \
        "encrypted key"
    json=$("$cli" show --json locked.crt)
    expect_eq "$(jq -c '[.keyFile, .unopenedKeys]' <<<"$json")" '[null,["locked.key"]]' \
        "certificate of an encrypted key"
    "$cli" show locked.crt >"$work/out"
    grep -q '^Key: none (encrypted keys not opened: locked.key)$' "$work/out" ||
        fail "show does not say the encrypted key was not opened"
    # A key named like the certificate but of another pair is no match.
    expect_eq "$("$cli" show --json mismatch.crt | jq -r .keyFile)" null "mismatched pair"
    expect_eq "$("$cli" show --json mismatch.key | jq -c .certificates)" '[]' "mismatched key"

    # list: every file, oldest first, the same keys as show.
    local i=0 file
    for file in "$folder"/*; do
        touch -d "@$((now - 1000 + i))" "$file"
        i=$((i + 1))
    done
    touch -d "@$((now - 5000))" "$folder/p384.csr"
    json=$("$cli" list --json)
    expect_eq "$(jq -r '.[0].file' <<<"$json")" p384.csr "list order"
    expect_eq "$(jq length <<<"$json")" "$(find "$folder" -type f | wc -l)" "list length"
    expect_eq "$(jq -c 'map(select(.file == "p256.crt"))[0]' <<<"$json")" \
        "$("$cli" show --json p256.crt)" "list and show agree"
    "$cli" list >"$work/out"
    expect_eq "$(head -n 1 "$work/out" | cut -f 1,2)" "$(printf 'request\tp384.csr')" "list text"
    expect_eq "$(grep -P '^certificate\tp256.crt\t' "$work/out" | cut -f 4,5)" \
        "$(printf '400\tp256.example')" "list text certificate"

    # A folder with no key: no keyFile, and the export that needs one fails.
    local bare="$work/bare"
    mkdir "$bare"
    cp "$folder/rsa.crt" "$bare/"
    # A certificate without alternative names, whose list in the window stops before its dates:
    # the text list still gives the end of its validity.
    openssl req -x509 -key "$folder/rsa.key" -subj "/CN=plain.example" -days 30 -outform DER \
        -out "$bare/plain.crt"
    expect_eq "$("$cli" --folder "$bare" list | grep -P '^certificate\tplain.crt\t' | cut -f 3)" \
        "$(date -d "$("$cli" --folder "$bare" show --json plain.crt | jq -r .notAfter)" \
            '+%Y-%m-%d %H:%M:%S')" "list text end of a certificate without alternative names"
    expect_eq "$("$cli" --folder "$bare" show --json rsa.crt | jq -r .keyFile)" null "no key"
    expect_status 1 "export without a key" "$cli" --folder "$bare" export rsa.crt \
        --format pkcs12 --output "$work/x.pfx" --no-password
    grep -q 'no private key in the folder matches it' "$work/err" || fail "no-key message"
    [ ! -e "$work/x.pfx" ] || fail "a failed export left a file"
}

part_export() {
    local folder="$XDG_DATA_HOME/Morvel/Certificates" out="$work/out.d" format info rounds
    mkdir -p "$folder" "$out"
    make_key p256 "$folder/web.key"
    make_cert "$folder/web.crt" "$folder/web.key" web "$((now - day))" "$((now + 400 * day))"
    printf 'correct horse\nsecond line\n' >"$work/pw"

    "$cli" export web.crt --format pkcs12 --output "$out/web.p12" --password-file "$work/pw"
    # The key and the certificates under 600,000 rounds of PBKDF2-HMAC-SHA-256; the MAC's PKCS #12
    # derivation (one SHA-256 compression a round, against PBKDF2's two) 2,000,000 rounds.
    info=$(openssl pkcs12 -info -noout -in "$out/web.p12" -passin pass:'correct horse' 2>&1)
    grep -qx 'MAC: sha256, Iteration 2000000' <<<"$info" || fail "pkcs12 MAC: $info"
    rounds='PBES2, PBKDF2, AES-256-CBC, Iteration 600000, PRF hmacWithSHA256'
    expect_eq "$(grep -cx "\(Shrouded Keybag\|PKCS7 Encrypted data\): $rounds" <<<"$info")" 2 \
        "pkcs12 key and certificate encryption: $info"
    grep -q 'pbeWithSHA1And3-KeyTripleDES-CBC' <<<"$info" && fail "pkcs12 uses 3DES"

    # The owner's password opens the file; the empty one does not, not even without the MAC.
    openssl pkcs12 -in "$out/web.p12" -passin pass:'correct horse' -nodes >/dev/null 2>&1 ||
        fail "pkcs12 not opened with its password"
    if openssl pkcs12 -in "$out/web.p12" -passin pass: -nomacver -nodes >/dev/null 2>&1; then
        fail "pkcs12 opened with the empty password"
    fi
    # A password holding a NUL byte is refused: the bags would be encrypted with the part before
    # it, and the MAC made with the whole.
    printf '\0secret\n' >"$work/nul"
    expect_status 1 "a NUL in the password" "$cli" export web.crt --format pkcs12 \
        --output "$out/nul.p12" --password-file "$work/nul"
    grep -q 'NUL byte' "$work/err" || fail "NUL message: $(cat "$work/err")"
    [ ! -e "$out/nul.p12" ] || fail "a password with a NUL wrote a file"

    "$cli" export web.crt --format pkcs12-legacy --output "$out/web.pfx" --password-file "$work/pw"
    # What old readers accept: OpenSSL's default 2,048 rounds for the bags and the MAC.
    info=$(openssl pkcs12 -info -noout -in "$out/web.pfx" -passin pass:'correct horse' 2>&1)
    grep -qx 'MAC: sha1, Iteration 2048' <<<"$info" || fail "legacy MAC: $info"
    expect_eq "$(grep -c 'pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048$' <<<"$info")" 2 \
        "legacy key and certificate bags"
    grep -q 'AES' <<<"$info" && fail "legacy uses AES: $info"

    for format in pkcs12 pkcs12-legacy; do
        local file="$out/web.p12"
        [ "$format" = pkcs12-legacy ] && file="$out/web.pfx"
        "$py" "$here/read_pkcs12.py" pkcs12 "$file" "$work/pw" "$folder/web.key" \
            "$folder/web.crt" || fail "$format not read back by python3-cryptography"
        expect_eq "$(mode_of "$file")" 600 "$format mode"
        expect_eq "$(openssl pkcs12 -in "$file" -passin file:"$work/pw" -nocerts -nodes 2>/dev/null |
            openssl pkey -pubout -outform DER | openssl dgst -sha256 -binary | base64)" \
            "$(spki_hash "$folder/web.key")" "$format key read back by openssl"
    done

    "$cli" export web.crt --format pem-with-key --output "$out/web.pem" --password-file "$work/pw"
    expect_eq "$(mode_of "$out/web.pem")" 600 "pem-with-key mode"
    grep -q -- '-----BEGIN ENCRYPTED PRIVATE KEY-----' "$out/web.pem" || fail "key not encrypted"
    "$py" "$here/read_pkcs12.py" pem-with-key "$out/web.pem" "$work/pw" "$folder/web.key" \
        "$folder/web.crt" || fail "pem-with-key not read back"
    openssl pkcs8 -in "$out/web.pem" -passin file:"$work/pw" -topk8 -nocrypt >/dev/null 2>&1 ||
        fail "pem-with-key key not opened by openssl"
    # PBES2: PBKDF2 with HMAC-SHA-256 and 600,000 rounds (its one INTEGER), AES-256-CBC.
    openssl asn1parse -in <(sed -n '/BEGIN ENCRYPTED/,/END ENCRYPTED/p' "$out/web.pem") \
        >"$work/asn1" || fail "pem-with-key key not DER"
    for object in PBES2 PBKDF2 hmacWithSHA256 aes-256-cbc; do
        grep -q "prim: OBJECT *:$object\$" "$work/asn1" || fail "pem-with-key lacks $object"
    done
    rounds=$(sed -n 's/.*prim: INTEGER *:\([0-9A-F]*\)$/\1/p' "$work/asn1")
    expect_eq "$((16#${rounds:-0}))" 600000 "pem-with-key PBKDF2 rounds"

    "$cli" export web.crt --format pem --output "$out/web.crt.pem"
    "$cli" export web.crt --format der --output "$out/web.der"
    cmp -s "$out/web.der" "$folder/web.crt" || fail "der differs from the certificate"
    expect_eq "$(openssl x509 -in "$out/web.crt.pem" -outform DER | base64 -w0)" \
        "$(base64 -w0 <"$folder/web.crt")" "pem"
    expect_eq "$(mode_of "$out/web.der")" 644 "der mode"
    grep -q 'PRIVATE' "$out/web.crt.pem" && fail "pem holds a key"

    # No password: nothing encrypted, still read back.
    "$cli" export web.crt --format pkcs12 --output "$out/open.p12" --no-password
    "$py" "$here/read_pkcs12.py" pkcs12 "$out/open.p12" - "$folder/web.key" "$folder/web.crt" ||
        fail "pkcs12 without password"
    "$cli" export web.crt --format pem-with-key --output "$out/open.pem" --no-password
    grep -q -- '-----BEGIN PRIVATE KEY-----' "$out/open.pem" || fail "unencrypted pem-with-key"

    # The password from standard input.
    printf 'from stdin\n' | "$cli" export web.crt --format pkcs12 --output "$out/stdin.p12" \
        --password-file -
    openssl pkcs12 -info -noout -in "$out/stdin.p12" -passin pass:'from stdin' >/dev/null 2>&1 ||
        fail "password from standard input"

    # Refusals: an existing output, a link at the output, an empty password.
    cp "$out/web.p12" "$work/before"
    expect_status 1 "existing output" "$cli" export web.crt --format pkcs12 \
        --output "$out/web.p12" --password-file "$work/pw"
    grep -q 'exists already; give --force' "$work/err" || fail "existing output message"
    cmp -s "$out/web.p12" "$work/before" || fail "a refused export changed the output"
    expect_status 0 "forced output" "$cli" export web.crt --format pkcs12 --output "$out/web.p12" \
        --password-file "$work/pw" --force
    cmp -s "$out/web.p12" "$work/before" && fail "--force did not replace the output"

    echo "do not touch" >"$work/target"
    ln -s "$work/target" "$out/link.pfx"
    expect_status 1 "link at the output" "$cli" export web.crt --format pkcs12 \
        --output "$out/link.pfx" --password-file "$work/pw"
    expect_status 0 "forced link" "$cli" export web.crt --format pkcs12 --output "$out/link.pfx" \
        --password-file "$work/pw" --force
    expect_eq "$(cat "$work/target")" "do not touch" "link target"
    [ -L "$out/link.pfx" ] && fail "the link was followed instead of replaced"

    # --force replaces a regular file or a link to one, nothing else; "-" is standard output.
    "$cli" export web.crt --format der --output - | cmp -s - "$folder/web.crt" ||
        fail "der to standard output"
    [ ! -e ./- ] || fail "a file named - was made"
    mkfifo "$out/fifo"
    ln -s /proc/self/fd/1 "$out/stdout"
    local refused
    for refused in fifo:"a FIFO" stdout:"a link into /proc"; do
        expect_status 1 "forced over ${refused#*:}" "$cli" export web.crt --format pem \
            --output "$out/${refused%%:*}" --force
        expect_eq "$(cat "$work/err")" "quillet-cli: $out/${refused%%:*}: is ${refused#*:}; an export replaces only a regular file or a link to one" \
            "refusal of ${refused#*:}"
    done
    [ -p "$out/fifo" ] || fail "the FIFO was replaced"
    [ -L "$out/stdout" ] || fail "the link into /proc was replaced"
    # As root, /dev/stdout itself: in a private mount namespace, over a /dev of its own, so that
    # the test machine's /dev is never touched.
    if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
        # shellcheck disable=SC2016 # expanded by the namespace's shell
        expect_status 1 "export --output /dev/stdout --force as root" \
            unshare --mount --propagation private bash -c '
                mount -t tmpfs quillet-test /dev || exit 90
                [ -z "$(ls -A /dev)" ] || exit 91
                ln -s /proc/self/fd/1 /dev/stdout
                status=0
                "$@" || status=$?
                [ -L /dev/stdout ] || exit 92
                exit "$status"' bash "$cli" export web.crt --format pem --output /dev/stdout --force
        expect_eq "$(cat "$work/err")" "quillet-cli: /dev/stdout: is a link into /proc; an export replaces only a regular file or a link to one" \
            "refusal of /dev/stdout"
    else
        echo "not root, or no mount namespace: /dev/stdout itself is not tried"
    fi

    : >"$work/empty"
    expect_status 1 "empty password" "$cli" export web.crt --format pkcs12 \
        --output "$out/empty.p12" --password-file "$work/empty"
    grep -q 'an empty password is refused' "$work/err" || fail "empty password message"
    [ ! -e "$out/empty.p12" ] || fail "an empty password wrote a file"
    expect_status 1 "no password and no terminal" "$cli" export web.crt --format pkcs12 \
        --output "$out/none.p12" </dev/null

    # An encrypted source key, opened with --key-password-file; a key given with --key.
    openssl pkey -in "$folder/web.key" -aes-256-cbc -passout pass:keypass -out "$work/web-locked.key"
    printf 'keypass\n' >"$work/keypw"
    expect_status 1 "encrypted key without passphrase" "$cli" export web.crt --format pkcs12 \
        --output "$out/k.p12" --key "$work/web-locked.key" --password-file "$work/pw" </dev/null
    expect_status 0 "encrypted key" "$cli" export web.crt --format pkcs12 --output "$out/k.p12" \
        --key "$work/web-locked.key" --key-password-file "$work/keypw" --password-file "$work/pw"
    "$py" "$here/read_pkcs12.py" pkcs12 "$out/k.p12" "$work/pw" "$folder/web.key" \
        "$folder/web.crt" || fail "export of an encrypted key"
    make_key p256 "$work/foreign.key"
    expect_status 1 "foreign key" "$cli" export web.crt --format pkcs12 --output "$out/f.p12" \
        --key "$work/foreign.key" --password-file "$work/pw"
}

# ---- Chains --------------------------------------------------------------------------------

# A certificate authority of its own: key NAME.key and PEM certificate NAME.pem in $pki.
make_root() { # name subject
    make_key p256 "$pki/$1.key"
    openssl req -x509 -new -key "$pki/$1.key" -subj "$2" -days 3650 \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -out "$pki/$1.pem"
}

# A certificate issued by ISSUER (in $pki) with the extensions of EXTFILE, valid for DAYS (-1:
# it expired a day ago), with a key of its own.
issue() { # name subject issuer extfile days
    make_key p256 "$pki/$1.key"
    openssl req -new -key "$pki/$1.key" -subj "$2" -out "$pki/$1.csr"
    openssl x509 -req -in "$pki/$1.csr" -CA "$pki/$3.pem" -CAkey "$pki/$3.key" -extfile "$4" \
        -days "$5" -out "$pki/$1.pem" 2>/dev/null
}

# The common names of the certificates `openssl pkcs12 -info` prints, in order, one a line.
pkcs12_names() { # file password-file
    openssl pkcs12 -info -nokeys -in "$1" -passin file:"$2" 2>/dev/null |
        sed -n 's/^subject=.*CN = //p'
}

# The common names of the certificates of PEM text, in order, as openssl reads them.
pem_names() { # file
    openssl crl2pkcs7 -nocrl -certfile "$1" | openssl pkcs7 -print_certs -noout |
        sed -n 's/^subject=.*CN = //p'
}

# Serves KEY with the certificate file CHAIN on a loopback port that the kernel chooses: openssl
# s_server takes the file's first certificate as its own and, with -cert_chain, sends every
# certificate of the file after it. Sets $port.
serve() { # chain key
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    openssl s_server -accept 127.0.0.1:0 -cert "$1" -cert_chain "$1" -key "$2" -www \
        </dev/null >"$work/server.out" 2>&1 &
    server=$!
    port=''
    for _ in $(seq 600); do
        port=$(sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/server.out")
        [ -z "$port" ] || break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$port" ] || fail "openssl s_server did not start: $(cat "$work/server.out")"
}

# Whether a TLS client verifies the server as web.example with ANCHOR as its only trust anchor:
# openssl s_client, or Python's ssl (the host name against the alternative names alone, strict).
openssl_verifies() { # anchor
    openssl s_client -connect "127.0.0.1:$port" -servername web.example -verify_return_error \
        -verify_hostname web.example -CAfile "$1" -CApath "$work/empty" </dev/null \
        >"$work/client.out" 2>&1 && grep -q 'Verify return code: 0 (ok)' "$work/client.out"
}
python_verifies() { # anchor
    "$py" - "$port" "$1" >"$work/client.out" 2>&1 <<'PY'
import socket, ssl, sys
port, anchor = int(sys.argv[1]), sys.argv[2]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.hostname_checks_common_name = False
context.verify_flags |= ssl.VERIFY_X509_STRICT
context.load_verify_locations(cafile=anchor)
with socket.create_connection(("127.0.0.1", port), timeout=60) as raw:
    with context.wrap_socket(raw, server_hostname="web.example") as tls:
        print(tls.version())
PY
}

part_chain() {
    local folder="$XDG_DATA_HOME/Morvel/Certificates" pki="$work/pki" out="$work/out.d"
    local ca="$work/ca.ext" leaf="$work/leaf.ext" forged="$work/forged.ext"
    local json file status files line format option expected i pem
    mkdir -p "$folder" "$pki" "$out" "$work/empty"
    # This system's trust store, for the test: one root of its own, never the machine's.
    export SSL_CERT_FILE="$work/store.pem" SSL_CERT_DIR="$work/empty"
    printf '%s\n' basicConstraints=critical,CA:TRUE keyUsage=critical,keyCertSign,cRLSign \
        subjectKeyIdentifier=hash authorityKeyIdentifier=keyid >"$ca"
    printf '%s\n' basicConstraints=critical,CA:FALSE keyUsage=critical,digitalSignature \
        extendedKeyUsage=serverAuth subjectAltName=DNS:web.example subjectKeyIdentifier=hash \
        authorityKeyIdentifier=keyid >"$leaf"
    # Without an authority key identifier: the forged leaf names its issuer by name alone.
    sed 's/^authorityKeyIdentifier=.*/authorityKeyIdentifier=none/' "$leaf" >"$forged"

    make_root root "/O=Example/CN=Example Root"
    issue intermediate "/O=Example/CN=Example Intermediate" root "$ca" 1000
    issue web "/O=Example/CN=web.example" intermediate "$leaf" 200
    issue missing "/O=Example/CN=Missing Intermediate" root "$ca" 1000
    issue orphan "/O=Example/CN=orphan.example" missing "$leaf" 200
    make_root forger "/O=Example/CN=Example Intermediate"
    issue forged "/O=Example/CN=bank.example" forger "$forged" 200
    issue old-intermediate "/O=Example/CN=Old Intermediate" root "$ca" -1
    issue legacy "/O=Example/CN=legacy.example" old-intermediate "$leaf" 200
    issue server "/O=Example/CN=server.example" intermediate "$leaf" 200
    issue client "/O=Example/CN=client.example" server "$leaf" 200
    make_root store-root "/O=Example/CN=Store Root"
    issue store-intermediate "/O=Example/CN=Store Intermediate" store-root "$ca" 1000
    issue shop "/O=Example/CN=shop.example" store-intermediate "$leaf" 200
    make_root self "/O=Example/CN=self.example"
    cp "$pki/store-root.pem" "$SSL_CERT_FILE"
    for file in root web orphan forged old-intermediate legacy server client \
        store-intermediate shop self; do
        openssl x509 -in "$pki/$file.pem" -outform DER -out "$folder/$file.crt"
    done
    cp "$pki/intermediate.pem" "$folder/intermediate.crt" # PEM
    cp "$pki/web.key" "$folder/web.key"

    # Each certificate's status and links, in show's JSON and in list's.
    "$cli" list --json >"$work/list.json"
    while read -r file status files; do
        json=$("$cli" show --json "$file")
        expect_eq "$(jq -r .chainStatus <<<"$json")" "$status" "$file chainStatus"
        expect_eq "$(jq -c '[.chain[].file]' <<<"$json")" "$files" "$file chain"
        expect_eq "$(jq -c --arg f "$file" '.[] | select(.file == $f) | [.chainStatus,
            [.chain[].file]]' "$work/list.json")" "[\"$status\",$files]" "$file in list --json"
    done <<'END'
web.crt untrusted-root ["web.crt","intermediate.crt","root.crt"]
intermediate.crt untrusted-root ["intermediate.crt","root.crt"]
root.crt self-signed ["root.crt"]
orphan.crt incomplete ["orphan.crt"]
forged.crt invalid ["forged.crt"]
legacy.crt untrusted-root ["legacy.crt","old-intermediate.crt","root.crt"]
client.crt invalid ["client.crt","server.crt"]
shop.crt trusted ["shop.crt","store-intermediate.crt",null]
self.crt self-signed ["self.crt"]
END
    expect_eq "$(jq -c '[.[] | select(.kind == "key") | has("chain")]' "$work/list.json")" \
        '[false]' "a key has no chain"
    # The links as openssl reads their certificates.
    json=$("$cli" show --json web.crt)
    i=0
    for pem in web intermediate root; do
        expect_eq "$(jq -r ".chain[$i].sha256" <<<"$json")" \
            "$(openssl x509 -in "$pki/$pem.pem" -noout -fingerprint -sha256 | cut -d= -f2)" \
            "$pem sha256"
        expect_eq "$(jq -r ".chain[$i].notAfter" <<<"$json")" \
            "$(date -u -d "$(openssl x509 -in "$pki/$pem.pem" -noout -enddate | cut -d= -f2)" \
                +%Y-%m-%dT%H:%M:%SZ)" "$pem notAfter"
        expect_eq "$(jq -r ".chain[$i].source" <<<"$json")" folder "$pem source"
        i=$((i + 1))
    done
    expect_eq "$(jq -r '.chain[1].subject' <<<"$json")" "CN=Example Intermediate,O=Example" \
        "intermediate subject"
    expect_eq "$("$cli" show --json shop.crt | jq -c '.chain[2] | [.file, .subject, .source]')" \
        '[null,"CN=Store Root,O=Example","system"]' "the trust store's link"
    # Without the private store, the same chain stops where the folder's certificates do.
    expect_eq "$(SSL_CERT_FILE="$work/empty/none.pem" "$cli" show --json shop.crt |
        jq -r .chainStatus)" incomplete "shop.crt without its root"

    # The same in words.
    "$cli" show web.crt >"$work/show"
    expect_eq "$(grep -c '^Chain: ' "$work/show")" 3 "web.crt's chain lines"
    grep -q '^Chain: intermediate\.crt: CN=Example Intermediate,O=Example (until 20' \
        "$work/show" || fail "intermediate line: $(grep Chain "$work/show")"
    while IFS='|' read -r file line; do
        "$cli" show "$file" >"$work/show"
        grep -qF -- "$line" "$work/show" || fail "$file: '$line' not in: $(grep Chain "$work/show")"
    done <<'END'
web.crt|Chain status: untrusted-root (it ends at a root that this system does not trust)
shop.crt|Chain: this system's trust store: CN=Store Root,O=Example (until 20
shop.crt|Chain status: trusted (it ends at a root that this system trusts)
orphan.crt|Chain status: incomplete (the issuer of orphan.crt (CN=Missing Intermediate,O=Example) is in neither the folder nor this system's trust store)
forged.crt|Chain status: invalid (no certificate named CN=Example Intermediate,O=Example verifies the signature of forged.crt)
client.crt|Chain status: invalid (the issuer of client.crt, server.crt, may not issue certificates)
legacy.crt|Chain status: untrusted-root (it ends at a root that this system does not trust); old-intermediate.crt expired
self.crt|Chain status: self-signed (the certificate is its own issuer)
END

    # Exports with the chain, read back in order by openssl and by python3-cryptography.
    printf 'chain pass\n' >"$work/pw"
    # The common names each export holds, in order.
    local -A held=(
        [chain]=$(printf '%s\n' web.example "Example Intermediate")
        [root]=$(printf '%s\n' web.example "Example Intermediate" "Example Root")
        [none]=web.example
    )
    while read -r format option expected; do
        file="$out/$format$option"
        [ "$option" != - ] || option=''
        # shellcheck disable=SC2086 # the option is one word or none
        "$cli" export web.crt --format "$format" $option --output "$file" \
            --password-file "$work/pw" 2>"$work/err" ||
            fail "export $format $option: $(cat "$work/err")"
        case $format in
        pkcs12*)
            expect_eq "$(pkcs12_names "$file" "$work/pw")" "${held[$expected]}" \
                "$format $option read by openssl pkcs12 -info"
            expect_eq "$("$py" "$here/read_chain.py" pkcs12 "$file" "$work/pw")" \
                "${held[$expected]}" "$format $option read by python3-cryptography"
            ;;
        *)
            expect_eq "$(pem_names "$file")" "${held[$expected]}" "$format $option read by openssl"
            expect_eq "$("$py" "$here/read_chain.py" pem "$file" -)" "${held[$expected]}" \
                "$format $option read by python3-cryptography"
            ;;
        esac
    done <<'END'
pkcs12 - chain
pkcs12 --with-root root
pkcs12 --no-chain none
pkcs12-legacy - chain
pkcs12-legacy --with-root root
pem - chain
pem --with-root root
pem --no-chain none
pem-with-key - chain
fullchain - chain
END
    "$py" "$here/read_pkcs12.py" pkcs12 "$out/pkcs12-" "$work/pw" "$folder/web.key" \
        "$folder/web.crt" || fail "the key and certificate of the PKCS #12 with its chain"
    "$cli" export web.crt --format der --output "$out/web.der"
    cmp -s "$out/web.der" "$folder/web.crt" || fail "der is not the certificate alone"

    # fullchain as a web server sends it: a client with the root alone as its trust anchor
    # verifies web.example. The certificate alone is not enough, so the intermediate the client
    # used came from the file.
    serve "$out/fullchain-" "$folder/web.key"
    openssl_verifies "$pki/root.pem" ||
        fail "s_client refused the fullchain: $(cat "$work/client.out")"
    python_verifies "$pki/root.pem" ||
        fail "Python's ssl refused the fullchain: $(cat "$work/client.out")"
    serve "$out/pem--no-chain" "$folder/web.key"
    if openssl_verifies "$pki/root.pem"; then
        fail "s_client verified a server that sent no intermediate"
    fi
    if python_verifies "$pki/root.pem"; then
        fail "Python's ssl verified a server that sent no intermediate"
    fi

    # An incomplete chain is exported as far as it goes, and said so.
    expect_status 0 "export of an incomplete chain" "$cli" export orphan.crt --format fullchain \
        --output "$out/orphan.pem"
    grep -qF 'its chain is incomplete (the issuer of orphan.crt (CN=Missing Intermediate' \
        "$work/err" || fail "incomplete chain warning: $(cat "$work/err")"
    expect_eq "$(pem_names "$out/orphan.pem")" orphan.example "the incomplete chain's export"
}

part_check() {
    local folder="$work/check" key="$work/check.key"
    make_key p256 "$key"
    run_check() { # expected-status what args...
        local expected=$1 what=$2
        shift 2
        expect_status "$expected" "$what" "$cli" --folder "$folder" check "$@"
    }
    mkdir "$folder"
    run_check 0 "empty folder"
    make_cert "$folder/fine.crt" "$key" fine "$((now - day))" "$((now + 400 * day))"
    cp "$key" "$folder/fine.key"
    run_check 0 "all fine"
    expect_eq "$(cat "$work/out")" "" "nothing printed when all is fine"
    make_cert "$folder/soon.crt" "$key" soon "$((now - day))" "$((now + 20 * day + 3600))"
    run_check 1 "expiring within 30 days"
    grep -q '^soon.crt: expires in 21 days, on ' "$work/out" || fail "expiring line: $(cat "$work/out")"
    expect_eq "$(wc -l <"$work/out")" 1 "one line per certificate that is not fine"
    run_check 0 "not within 14 days" --days 14
    run_check 1 "within 21 days" --days 21
    run_check 1 "json" --json
    expect_eq "$(jq -c '[.[] | [.file, .state, .daysLeft]]' "$work/out")" '[["soon.crt","expiring",21]]' \
        "check json"
    make_cert "$folder/old.crt" "$key" old "$((now - 100 * day))" "$((now - 3 * day))"
    run_check 2 "expired"
    grep -q '^old.crt: expired 3 days ago, on ' "$work/out" || fail "expired line"
    rm "$folder/old.crt"
    make_cert "$folder/early.crt" "$key" early "$((now + 2 * day))" "$((now + 400 * day))"
    run_check 2 "not yet valid"
    grep -q '^early.crt: not yet valid: valid from ' "$work/out" || fail "not-yet-valid line"
    rm "$folder/early.crt" "$folder/soon.crt"
    # A PEM certificate named .crt is read as what it is.
    openssl req -x509 -key "$key" -subj "/CN=pem" -days 5 -out "$folder/pem.crt" 2>/dev/null
    run_check 1 "a PEM .crt"
    grep -q '^pem.crt: expires in 5 days, on ' "$work/out" || fail "PEM .crt line: $(cat "$work/out")"
    rm "$folder/pem.crt"
    echo "not a certificate" >"$folder/broken.crt"
    run_check 3 "a certificate that cannot be decoded"
    grep -q '^broken.crt: cannot be read: ' "$work/out" || fail "unreadable line"
    rm "$folder/broken.crt"
    run_check 0 "fine again"
    expect_status 3 "missing folder" "$cli" --folder "$work/nowhere" check
    grep -q 'nowhere: cannot be read' "$work/err" || fail "missing folder message"
    # The default folder under XDG_DATA_HOME.
    mkdir -p "$XDG_DATA_HOME/Morvel/Certificates"
    cp "$folder/fine.crt" "$XDG_DATA_HOME/Morvel/Certificates/"
    make_cert "$XDG_DATA_HOME/Morvel/Certificates/soon.crt" "$key" soon "$((now - day))" \
        "$((now + 5 * day))"
    expect_status 1 "default folder" "$cli" check
}

# Plugin output over a table of folders: the exact first line, read as the monitoring-plugin
# guidelines define it (plugin_output.py), and the exit status.
part_plugin() {
    local key="$work/p.key" root_key="$work/root.key" name
    make_key p256 "$key"
    make_key p256 "$root_key"
    fill() { # folder kind...: kinds are fine, expiring, expired, unreadable, root
        local folder="$work/plugin/$1" kind
        shift
        mkdir -p "$folder"
        for kind in "$@"; do
            case $kind in
            fine) make_cert "$folder/fine.crt" "$key" fine "$((now - day))" "$((now + 400 * day))" ;;
            expiring) make_cert "$folder/web.crt" "$key" web "$((now - day))" \
                "$((now + 20 * day + 3600))" ;;
            expired) make_cert "$folder/old.crt" "$key" old "$((now - 90 * day))" "$((now - 3 * day))" ;;
            unreadable) echo "not a certificate" >"$folder/broken.crt" ;;
            root) make_cert "$folder/root.crt" "$root_key" "Example Root" "$((now - 900 * day))" \
                "$((now - 10 * day))" ca ;;
            esac
        done
    }
    fill fine fine
    fill expiring fine expiring
    fill expired fine expired
    fill unreadable fine unreadable
    fill roots root
    local thresholds="@~:30;@~:7"
    local -A status=([fine]=0 [expiring]=1 [expired]=2 [unreadable]=3 [roots]=0)
    local -A first=(
        [fine]="QUILLET OK - 0 expiring, soonest fine.crt in 400 days; 0 expired; 0 unreadable | expiring=0;;;0 expired=0;;;0 unreadable=0;;;0 soonest_days=400;$thresholds"
        [expiring]="QUILLET WARNING - 1 expiring, soonest web.crt in 21 days; 0 expired; 0 unreadable | expiring=1;;;0 expired=0;;;0 unreadable=0;;;0 soonest_days=21;$thresholds"
        [expired]="QUILLET CRITICAL - 0 expiring, soonest fine.crt in 400 days; 1 expired, earliest old.crt 3 days ago; 0 unreadable | expiring=0;;;0 expired=1;;;0 unreadable=0;;;0 soonest_days=-3;$thresholds"
        [unreadable]="QUILLET UNKNOWN - 0 expiring, soonest fine.crt in 400 days; 0 expired; 1 unreadable | expiring=0;;;0 expired=0;;;0 unreadable=1;;;0 soonest_days=400;$thresholds"
        [roots]="QUILLET OK - 0 expiring; 0 expired; 0 unreadable; 1 trust root not counted | expiring=0;;;0 expired=0;;;0 unreadable=0;;;0 soonest_days=U;$thresholds"
    )
    local -A second=(
        [fine]=""
        [expiring]="[WARNING] web.crt: expires in 21 days, on $(utc_date $((now + 20 * day + 3600))) UTC"
        [expired]="[CRITICAL] old.crt: expired 3 days ago, on $(utc_date $((now - 3 * day))) UTC"
        [unreadable]="[UNKNOWN] broken.crt: cannot be read: "
        [roots]="[OK] root.crt: trust root, not counted: expired 10 days ago, on $(utc_date $((now - 10 * day))) UTC"
    )
    for name in fine expiring expired unreadable roots; do
        expect_status "${status[$name]}" "plugin: $name" "$cli" --folder "$work/plugin/$name" \
            check --plugin --critical-days 7
        expect_eq "$(head -n 1 "$work/out")" "${first[$name]}" "plugin: $name: first line"
        "$py" "$here/plugin_output.py" "${status[$name]}" <"$work/out" >"$work/parsed" ||
            fail "plugin: $name: not plugin output"
        expect_eq "$(jq -r '.perfdata | keys | join(" ")' "$work/parsed")" \
            "expired expiring soonest_days unreadable" "plugin: $name: performance data"
        case ${second[$name]} in
        "") expect_eq "$(wc -l <"$work/out")" 1 "plugin: $name: no long output" ;;
        *) [[ "$(sed -n 2p "$work/out")" == "${second[$name]}"* ]] ||
            fail "plugin: $name: long output $(sed -n 2p "$work/out")" ;;
        esac
    done
    # A wrong command line still answers the engine: UNKNOWN, the usage on standard error.
    expect_status 3 "plugin: usage error" "$cli" --folder "$work/plugin/fine" check --plugin --dayz 3
    expect_eq "$(cat "$work/out")" "QUILLET UNKNOWN - check: unknown option --dayz" \
        "plugin: usage error: first line"
    "$py" "$here/plugin_output.py" 3 <"$work/out" >/dev/null || fail "plugin: usage error output"
    grep -q '^Usage:$' "$work/err" || fail "plugin: usage error: no usage"
}

# Certificates where they are deployed: a fake /etc with a fullchain.pem of three certificates
# (leaf, intermediate that expires first, root), the leaf's key, a link loop, the intermediate
# also under its own name and through a hashed link, and a file that the checking user cannot
# read (a second user when this runs as root).
part_deployed() {
    local etc="$work/etc" as_other=() leaf_end ca_end
    mkdir -p "$etc/nginx" "$etc/ssl/certs"
    chmod 0755 "$work"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$work/root.key" -subj "/CN=Example Root" -days 3000 \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -out "$work/root.pem" 2>/dev/null
    printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n' >"$work/ca.ext"
    printf 'subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' >>"$work/ca.ext"
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/ca.key" \
        -subj "/CN=Example CA" -out "$work/ca.csr" 2>/dev/null
    openssl x509 -req -in "$work/ca.csr" -CA "$work/root.pem" -CAkey "$work/root.key" \
        -CAcreateserial -days 12 -extfile "$work/ca.ext" -out "$work/ca.pem" 2>/dev/null
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$etc/nginx/privkey.pem" -subj "/CN=web.example" -out "$work/web.csr" 2>/dev/null
    openssl x509 -req -in "$work/web.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
        -CAcreateserial -days 200 -out "$work/web.pem" 2>/dev/null
    cat "$work/web.pem" "$work/ca.pem" "$work/root.pem" >"$etc/nginx/fullchain.pem"
    cp "$work/ca.pem" "$etc/ssl/ca.pem"
    ln -s ../ca.pem "$etc/ssl/certs/$(openssl x509 -in "$work/ca.pem" -noout -subject_hash).0"
    ln -s .. "$etc/nginx/loop"
    openssl req -x509 -key "$work/root.key" -subj "/CN=secret" -days 400 \
        -out "$etc/nginx/secret.pem" 2>/dev/null
    chmod -R a+rX "$etc"
    if [ "$(id -u)" -eq 0 ]; then
        chmod 0600 "$etc/nginx/secret.pem"
        as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
        # Root reads every file: the intermediate that expires soon is the worst.
        expect_status 1 "deployed, as root" env -C "$work" "$cli" check --recursive etc
    else
        chmod 0000 "$etc/nginx/secret.pem"
    fi
    leaf_end=$(date -d "$(openssl x509 -in "$work/web.pem" -noout -enddate | cut -d= -f2)" +%s)
    ca_end=$(date -d "$(openssl x509 -in "$work/ca.pem" -noout -enddate | cut -d= -f2)" +%s)
    expect_status 3 "deployed" env -C "$work" "${as_other[@]}" "$cli" check --plugin \
        --recursive etc
    expect_eq "$(cat "$work/out")" "QUILLET UNKNOWN - 2 expiring, soonest etc/nginx/fullchain.pem#2 in 12 days; 0 expired; 1 unreadable; 1 trust root not counted | expiring=2;;;0 expired=0;;;0 unreadable=1;;;0 soonest_days=12;@~:30;@~:0
[WARNING] etc/nginx/fullchain.pem#2: expires in 12 days, on $(utc_date "$ca_end") UTC
[WARNING] etc/ssl/ca.pem: expires in 12 days, on $(utc_date "$ca_end") UTC
[OK] etc/nginx/fullchain.pem#1: expires in 200 days, on $(utc_date "$leaf_end") UTC; its issuer etc/nginx/fullchain.pem#2 expires first, in 12 days
[UNKNOWN] etc/nginx/secret.pem: cannot be read: cannot be opened (Permission denied)" \
        "deployed: plugin output"
    "$py" "$here/plugin_output.py" 3 <"$work/out" >/dev/null || fail "deployed: not plugin output"
    # One level: the folders below are not read, nor is the loop followed.
    expect_status 0 "deployed, one level" "${as_other[@]}" "$cli" check "$etc"
    expect_eq "$(cat "$work/out")" "" "deployed, one level: nothing found"
    expect_status 3 "deployed, json" "${as_other[@]}" "$cli" check --json --recursive "$etc"
    expect_eq "$(jq -c '[.[] | [.file, .index, .state // .error]]' "$work/out")" \
        '[["fullchain.pem",2,"expiring"],["ca.pem",null,"expiring"],["fullchain.pem",1,"valid"],["secret.pem",null,"cannot be opened (Permission denied)"]]' \
        "deployed: json"
    expect_eq "$(jq -r '.[2].issuerExpiresFirst | [.name, .daysLeft] | join(" ")' "$work/out")" \
        "$etc/nginx/fullchain.pem#2 12" "deployed: the issuer that expires first"
}

part_notify() {
    if [ -z "${QUILLET_PRIVATE_BUS:-}" ]; then
        QUILLET_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$cli" notify
    fi
    local folder="$work/notify" key="$work/n.key" log="$work/notifications" line
    mkdir "$folder"
    make_key p256 "$key"
    make_cert "$folder/fine.crt" "$key" fine "$((now - day))" "$((now + 400 * day))"
    : >"$log"
    coproc STUB { exec "$py" "$here/notification_stub.py" "$log"; }
    # shellcheck disable=SC2153 # set by coproc
    local stub_pid=$STUB_PID
    read -r line <&"${STUB[0]}"
    expect_eq "$line" ready "the notification stub"

    expect_status 0 "notify, all fine" "$cli" --folder "$folder" check --notify
    expect_eq "$(wc -l <"$log")" 0 "no notification when all is fine"

    # A trust root that expired a month ago (its key is not in the folder), a certificate that
    # expired three days ago and one that expires in ten days.
    make_cert "$folder/soon.crt" "$key" soon "$((now - day))" "$((now + 10 * day))"
    make_key p256 "$work/root.key"
    make_cert "$folder/root.crt" "$work/root.key" "Example Root" "$((now - 900 * day))" \
        "$((now - 30 * day))" ca
    make_cert "$folder/old.crt" "$key" old "$((now - 100 * day))" "$((now - 3 * day))"
    notified() { # expected-status what args...: the one notification of one check
        local expected=$1 what=$2
        shift 2
        : >"$log"
        TZ=UTC expect_status "$expected" "$what" "$cli" --folder "$folder" check --notify "$@"
        expect_eq "$(wc -l <"$log")" 1 "$what: one notification"
    }
    notified 2 "notify"
    expect_eq "$(jq -r .summary "$log")" "Quillet: old.crt expired 3 days ago" "the most urgent"
    expect_eq "$(jq -r .body "$log")" \
        "old.crt: expired 3 days ago, on $(utc_date $((now - 3 * day)))
soon.crt: expires in 10 days, on $(utc_date $((now + 10 * day)))" \
        "soonest first with days and dates, the root left out"
    expect_eq "$(jq -r .urgency "$log")" 2 "critical for an expired certificate"
    rm "$folder/old.crt"
    notified 1 "notify of one expiring"
    expect_eq "$(jq -r .summary "$log")" "Quillet: soon.crt expires in 10 days" "expiring summary"
    expect_eq "$(jq -r .urgency "$log")" 1 "normal beyond the critical days"
    notified 2 "notify within the critical days" --critical-days 10
    expect_eq "$(jq -r .urgency "$log")" 2 "critical within the critical days"
    notified 2 "notify of a counted root" --include-roots
    expect_eq "$(jq -r .summary "$log")" "Quillet: root.crt expired 30 days ago" "counted root"
    expect_eq "$(jq -r .body "$log" | wc -l)" 2 "the root and the expiring certificate"
    mv "$folder/soon.crt" "$work/soon.crt"
    : >"$log"
    expect_status 0 "notify of a root alone" "$cli" --folder "$folder" check --notify
    expect_eq "$(wc -l <"$log")" 0 "a trust root that is left out never notifies"
    mv "$work/soon.crt" "$folder/soon.crt"

    kill "$stub_pid"
    wait "$stub_pid" || true
    # No service on the bus: the check still reports its status, and says the notification
    # was not sent.
    expect_status 1 "notify without a service" "$cli" --folder "$folder" check --notify
    grep -q 'the notification was not sent' "$work/err" || fail "no-service message"
}

# Another user swaps the pair of a folder that everyone can write to: every command says so,
# and nothing exports her key or writes into her reach.
part_trust() {
    if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
        echo "quillet-cli trust: needs root and setpriv to act as a second user: skipped"
        exit 77
    fi
    if [ -z "${QUILLET_PRIVATE_BUS:-}" ]; then
        QUILLET_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$cli" trust
    fi
    local folder="$XDG_DATA_HOME/Morvel/Certificates" log="$work/notifications" line message
    local as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    mkdir -p "$folder"
    chmod 711 "$work" "$XDG_DATA_HOME" "$XDG_DATA_HOME/Morvel"
    make_key p256 "$folder/web.key"
    make_cert "$folder/web.crt" "$folder/web.key" web "$((now - day))" "$((now + 400 * day))"
    local mine
    mine=$(spki_hash "$folder/web.key")
    chmod 777 "$folder"
    # shellcheck disable=SC2016 # expanded by the other user's shell
    "${as_other[@]}" sh -c 'cd "$1" &&
        openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out .k 2>/dev/null &&
        openssl req -x509 -key .k -subj /CN=web -days 400 -outform DER -out .c &&
        mv -f .k web.key && mv -f .c web.crt' sh "$folder" || fail "the other user's swap"
    expect_eq "$(stat -c %U "$folder/web.key")" nobody "the swapped key's owner"
    [ "$(spki_hash "$folder/web.key")" != "$mine" ] || fail "the key was not swapped"
    message="The folder $folder cannot be trusted with private keys: the folder $folder is writable by other users. Make it private: chmod 700 $folder."

    # The readers run, and say it in one line.
    expect_status 0 "list of an open folder" "$cli" list
    expect_eq "$(cat "$work/err")" "quillet-cli: warning: $message" "list's warning"
    grep -q 'web.crt' "$work/out" || fail "list did not list"
    expect_status 0 "show in an open folder" "$cli" show web.crt
    expect_eq "$(cat "$work/err")" "quillet-cli: warning: $message" "show's warning"
    expect_status 2 "check of an open folder" "$cli" check
    expect_eq "$(cat "$work/err")" "quillet-cli: warning: $message" "check's warning"
    expect_status 2 "check --plugin of an open folder" "$cli" check --plugin
    expect_eq "$(head -n 1 "$work/out")" "QUILLET CRITICAL - $message" "the plugin's status line"

    # The daily check notifies it, as critical.
    : >"$log"
    coproc STUB { exec "$py" "$here/notification_stub.py" "$log"; }
    # shellcheck disable=SC2153 # set by coproc
    local stub_pid=$STUB_PID
    read -r line <&"${STUB[0]}"
    expect_eq "$line" ready "the notification stub"
    expect_status 2 "check --notify of an open folder" "$cli" check --notify
    expect_eq "$(wc -l <"$log")" 1 "one notification"
    expect_eq "$(jq -r .summary "$log")" "Quillet: the certificate folder cannot be trusted" \
        "the notification's summary"
    expect_eq "$(jq -r .body "$log")" "$message" "the notification's body"
    expect_eq "$(jq -r .urgency "$log")" 2 "the notification's urgency"
    kill "$stub_pid"
    wait "$stub_pid" || true

    # The writers refuse: her key is not exported, nothing is written where she can reach it.
    expect_status 1 "export from an open folder" "$cli" export web.crt --format pkcs12 \
        --output "$work/web.p12" --no-password
    expect_eq "$(cat "$work/err")" "quillet-cli: $message" "export's refusal"
    [ ! -e "$work/web.p12" ] || fail "the other user's key was exported"
    make_key p256 "$work/new.key"
    expect_status 1 "import into an open folder" "$cli" import "$work/new.key"
    expect_eq "$(cat "$work/err")" "quillet-cli: $message" "import's refusal"
    [ ! -e "$folder/new.key" ] || fail "a key was imported into an open folder"
}

part_escapes() {
    local folder="$XDG_DATA_HOME/Morvel/Certificates" key="$work/e.key" cn json
    mkdir -p "$folder"
    make_key p256 "$key"
    cn=$(printf 'a\033]0;owned\007b\u202ecba\u00adz')
    make_cert "$folder/evil.crt" "$key" "$cn" "$((now - day))" "$((now + 400 * day))"
    "$cli" list >"$work/list.txt"
    "$cli" show evil.crt >"$work/show.txt"
    local file
    for file in "$work/list.txt" "$work/show.txt"; do
        if LC_ALL=C grep -q -P '[\x00-\x08\x0b-\x1f\x7f]' "$file"; then
            fail "$(basename "$file") passes control characters to the terminal"
        fi
        if grep -q -P '\x{202E}|\x{00AD}' "$file"; then
            fail "$(basename "$file") passes U+202E/U+00AD"
        fi
    done
    # The list shows the issuer's common name, show the RFC 4514 string (";" escaped in it).
    grep -q -F 'a<U+001B>]0;owned<U+0007>b<U+202E>cba<U+00AD>z' "$work/list.txt" ||
        fail "list does not show the escapes: $(cat "$work/list.txt")"
    grep -q -F 'Subject: CN=a<U+001B>]0\;owned<U+0007>b<U+202E>cba<U+00AD>z' "$work/show.txt" ||
        fail "show does not show the escapes: $(cat "$work/show.txt")"
    json=$("$cli" show --json evil.crt)
    if LC_ALL=C grep -q -P '[\x00-\x1f]' <<<"$json"; then
        fail "JSON holds a raw control character"
    fi
    grep -q '\\u001b\]0' <<<"$json" || fail "JSON does not escape ESC as \\u001b"
    grep -q '\\u202e' <<<"$json" || fail "JSON does not escape U+202E"
    expect_eq "$(jq -r .subject <<<"$json")" "CN=a$(printf '\033')]0\\;owned$(printf '\007')b$(printf '\u202e')cba$(printf '\u00ad')z" \
        "JSON keeps the exact value"
    expect_eq "$("$cli" list --json | jq -r '.[0].issuer')" "$(jq -r .issuer <<<"$json")" \
        "list JSON keeps the exact value"

    # A file name that is not UTF-8 is listed; JSON gives its exact bytes.
    local bad
    bad=$(printf 'bad\377name.crt')
    cp "$folder/evil.crt" "$folder/$bad"
    json=$("$cli" list --json)
    expect_eq "$(jq -r 'map(select(.fileBytes))[0].fileBytes' <<<"$json" | base64 -d | od -An -tx1 | tr -d ' \n')" \
        "$(printf '%s' "$bad" | od -An -tx1 | tr -d ' \n')" "exact bytes of a bad name"
    expect_eq "$(jq -r 'map(select(.fileBytes))[0].file' <<<"$json")" "bad$(printf '\ufffd')name.crt" \
        "display text of a bad name"
    "$cli" show --json "$bad" >/dev/null || fail "show of a name that is not UTF-8"
}

part_import() {
    local folder="$XDG_DATA_HOME/Morvel/Certificates" src="$work/src"
    mkdir -p "$folder" "$src"
    make_key p256 "$src/web.key"
    openssl req -x509 -key "$src/web.key" -subj "/CN=web" -days 30 -out "$src/web.pem"
    expect_status 0 "import" "$cli" import "$src/web.pem" "$src/web.key"
    if [ ! -f "$folder/web.crt" ] || [ ! -f "$folder/web.key" ]; then
        fail "import wrote nothing"
    fi
    expect_eq "$(mode_of "$folder/web.key")" 600 "imported key mode"
    expect_eq "$("$cli" show --json web.crt | jq -r .keyFile)" web.key "imported pair"
    grep -qx 'quillet-cli: Imported 2 files' "$work/err" || fail "summary: $(cat "$work/err")"
    # The same objects again, and a DER copy of the certificate: found in the folder, nothing
    # written, no question, and no failure.
    openssl x509 -in "$src/web.pem" -outform DER -out "$src/copy.der"
    expect_status 0 "import of what the folder holds" "$cli" import "$src/web.pem" "$src/web.key" \
        "$src/copy.der"
    grep -q 'web.pem: already in the folder as web.crt$' "$work/err" ||
        fail "duplicate not reported: $(cat "$work/err")"
    grep -qx 'quillet-cli: Imported 0 files; 2 already in the folder' "$work/err" ||
        fail "duplicate summary: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "a duplicate was written: $(cat "$work/out")"
    expect_eq "$(find "$folder" -type f | wc -l)" 2 "files after importing duplicates"
    # Another writer holds the folder's lock (as the generator script takes it): after a second
    # the import says what it waits for, and it goes on once the lock is free.
    mkfifo "$work/hold" "$work/held"
    (
        exec 9<"$folder"
        flock -x 9
        echo locked >"$work/held"
        read -r _ <"$work/hold"
    ) &
    local holder=$! waiter
    read -r _ <"$work/held"
    make_key ed25519 "$src/later.key"
    "$cli" import "$src/later.key" >"$work/out" 2>"$work/err" &
    waiter=$!
    local deadline=$((SECONDS + 60))
    until grep -q 'waiting for another import in' "$work/err" || [ $SECONDS -ge $deadline ]; do
        sleep 0.1
    done
    grep -qx "quillet-cli: waiting for another import in $folder…" "$work/err" ||
        fail "waiting is not said: $(cat "$work/err")"
    [ ! -e "$folder/later.key" ] || fail "import wrote while another held the lock"
    echo go >"$work/hold"
    wait "$holder"
    wait "$waiter" || fail "the waiting import failed: $(cat "$work/err")"
    [ -f "$folder/later.key" ] || fail "the waiting import wrote nothing"
    rm "$folder/later.key"
    cp "$folder/web.crt" "$work/first.crt"
    openssl req -x509 -key "$src/web.key" -subj "/CN=web2" -days 30 -out "$src/web.pem"
    expect_status 1 "import of a taken name" "$cli" import "$src/web.pem"
    grep -q 'web.crt' "$work/err" || fail "skipped output not reported"
    cmp -s "$folder/web.crt" "$work/first.crt" || fail "a skipped import changed the file"
    expect_status 0 "keep both" "$cli" import --keep-both "$src/web.pem"
    [ -f "$folder/web-2.crt" ] || fail "--keep-both did not write web-2.crt"
    # Kept beside web.crt, the certificate is in the folder: --replace does not write it again.
    expect_status 0 "replace with a kept certificate" "$cli" import --replace "$src/web.pem"
    grep -q 'already in the folder as web-2.crt$' "$work/err" ||
        fail "kept certificate not found: $(cat "$work/err")"
    cmp -s "$folder/web.crt" "$work/first.crt" || fail "a duplicate replaced web.crt"
    openssl req -x509 -key "$src/web.key" -subj "/CN=web3" -days 30 -out "$src/web.pem"
    expect_status 0 "replace" "$cli" import --replace "$src/web.pem"
    cmp -s "$folder/web.crt" "$work/first.crt" && fail "--replace did not replace"
    # A foreign bundle with a certificate named web and its own key: its key never takes the
    # place of the folder's web.key unless keys are named, and the pair it would break is said.
    make_key p256 "$src/foreign.key"
    make_cert "$src/foreign-web.crt" "$src/foreign.key" web "$((now - day))" "$((now + 30 * day))"
    make_key p256 "$src/foreign-ca.key"
    make_cert "$src/foreign-ca.crt" "$src/foreign-ca.key" "Foreign CA" "$((now - day))" \
        "$((now + 30 * day))"
    {
        openssl x509 -inform DER -in "$src/foreign-web.crt"
        openssl x509 -inform DER -in "$src/foreign-ca.crt"
        cat "$src/foreign.key"
    } >"$src/chain.pem"
    cp "$folder/web.key" "$work/web.key.before"
    local broken="web.crt stays in the folder and does not hold the key of this import: once web.key is replaced, they will no longer belong together."
    expect_status 1 "import of a bundle with a taken key name" "$cli" import "$src/chain.pem"
    grep -qx "quillet-cli: web.key: skipped: the folder has a private key of that name (give --replace-keys or --keep-both). $broken" \
        "$work/err" || fail "skipped key not said with its pair: $(cat "$work/err")"
    expect_status 1 "import --replace of a bundle with a taken key name" "$cli" import --replace \
        "$src/chain.pem"
    cmp -s "$folder/web.key" "$work/web.key.before" || fail "--replace replaced web.key"
    grep -qx "quillet-cli: web.key: skipped: a private key is replaced only with --replace-keys. $broken" \
        "$work/err" || fail "--replace's skipped key not said with its pair: $(cat "$work/err")"
    cmp -s "$folder/web.crt" "$src/foreign-web.crt" || fail "--replace did not replace web.crt"
    expect_status 0 "import --replace-keys" "$cli" import --replace-keys "$src/chain.pem"
    expect_eq "$(spki_hash "$folder/web.key")" "$(spki_hash "$src/foreign.key")" \
        "--replace-keys replaces the key"
    expect_eq "$(mode_of "$folder/web.key")" 600 "replaced key mode"
    # A folder other users may write to gets nothing (the folder-trust rule of every writer).
    chmod g+w "$folder"
    rm "$folder/web-2.crt"
    expect_status 1 "import into an open folder" "$cli" import --keep-both "$src/web.pem"
    grep -qx "quillet-cli: The folder $folder cannot be trusted with private keys: the folder $folder is writable by other users. Make it private: chmod 700 $folder." \
        "$work/err" || fail "open folder message: $(cat "$work/err")"
    [ ! -e "$folder/web-2.crt" ] || fail "import wrote into an open folder"
    chmod g-w "$folder"
    echo junk >"$src/junk.txt"
    expect_status 1 "import of junk" "$cli" import "$src/junk.txt"
    grep -q 'junk.txt' "$work/err" || fail "refusal does not name the file"
}

part_usage() {
    expect_status 0 "--help" "$cli" --help
    grep -q 'fileBytes' "$work/out" || fail "--help does not say how bad names are given"
    expect_status 0 "--version" "$cli" --version
    grep -q '^quillet-cli ' "$work/out" || fail "--version"
    expect_status 2 "no command" "$cli"
    expect_status 2 "unknown command" "$cli" frobnicate
    expect_status 2 "unknown option" "$cli" list --frob
    # A wrong command line of check is a monitoring plugin's UNKNOWN, with check's usage.
    expect_status 3 "bad days" "$cli" check --days x
    grep -q '^Usage:$' "$work/err" || fail "check's usage: $(cat "$work/err")"
    expect_status 3 "misspelt option" "$cli" check --dayz 3
    expect_status 3 "two outputs" "$cli" check --json --plugin
    expect_status 2 "unknown format" "$cli" export a.crt --format zip --output x
    expect_status 2 "missing output" "$cli" export a.crt --format pem
    expect_status 2 "root and no chain" "$cli" export a.crt --format pem --output x --with-root \
        --no-chain
    expect_status 2 "fullchain without its chain" "$cli" export a.crt --format fullchain \
        --output x --no-chain
    expect_status 2 "both conflict modes" "$cli" import --replace --keep-both a
    # An argument echoed by a usage error is escaped as file names are.
    expect_status 2 "an escape sequence in an unknown option" "$cli" list $'--\e]0;owned\a'
    if LC_ALL=C grep -q -P '[\x00-\x08\x0b-\x1f\x7f]' "$work/err"; then
        fail "a usage error passes control characters to the terminal"
    fi
    grep -q -F 'list: unknown option --<U+001B>]0;owned<U+0007>' "$work/err" ||
        fail "usage error escapes: $(cat "$work/err")"
    expect_status 1 "show of a missing file" "$cli" show missing.crt
    grep -qx "quillet-cli: missing.crt: not in the certificate folder $XDG_DATA_HOME/Morvel/Certificates" \
        "$work/err" || fail "error line names the file and the folder: $(cat "$work/err")"
    # A bare name is the certificate folder's alone: a file planted under that name in a shared
    # current folder is not read, and ./NAME is suggested for it.
    mkdir -p "$XDG_DATA_HOME/Morvel/Certificates" "$work/shared"
    make_key p256 "$work/planted.key"
    make_cert "$work/shared/payroll.crt" "$work/planted.key" planted "$now" "$((now + day))"
    (cd "$work/shared" && "$cli" show payroll.crt) >"$work/out" 2>"$work/err" &&
        fail "show read payroll.crt from the current folder"
    grep -q 'planted' "$work/out" && fail "show printed the planted file"
    grep -qx "quillet-cli: payroll.crt: not in the certificate folder $XDG_DATA_HOME/Morvel/Certificates (for the file in the current folder, give ./payroll.crt)" \
        "$work/err" || fail "no ./NAME suggested: $(cat "$work/err")"
    (cd "$work/shared" && "$cli" show ./payroll.crt) >"$work/out" 2>"$work/err" ||
        fail "show ./payroll.crt: $(cat "$work/err")"
    grep -q '^Subject: CN=planted$' "$work/out" || fail "show ./payroll.crt: $(cat "$work/out")"
}

"part_$part"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "quillet-cli $part: all checks passed"
