#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# quillet-cli end to end, on real objects made by the openssl tool and python3-cryptography:
#   check_cli.sh QUILLET-CLI PART
# PART is one of: fields, export, check, notify, trust, escapes, import, usage.
set -euo pipefail

cli=$1
part=$2
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3 # Debian's, with python3-cryptography and python3-dbus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
# seconds), with common name CN.
make_cert() { # file key cn not-before not-after
    "$py" "$here/make_certificate.py" "$1" "$2" "$3" "$4" "$5"
}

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

    make_cert "$folder/soon.crt" "$key" soon "$((now - day))" "$((now + 10 * day))"
    make_cert "$folder/old.crt" "$key" old "$((now - 100 * day))" "$((now - 3 * day))"
    expect_status 2 "notify" "$cli" --folder "$folder" check --notify
    expect_eq "$(wc -l <"$log")" 1 "one notification"
    expect_eq "$(jq -r .summary "$log")" "Quillet: 2 certificates need attention" "summary"
    expect_eq "$(jq -r .body "$log")" "$(printf 'Expired: old.crt\nExpiring within 30 days: soon.crt')" \
        "body names the files"
    expect_eq "$(jq -r .urgency "$log")" 2 "critical urgency"

    kill "$stub_pid"
    wait "$stub_pid" || true
    # No service on the bus: the check still reports its status, and says the notification
    # was not sent.
    expect_status 2 "notify without a service" "$cli" --folder "$folder" check --notify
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
    expect_status 2 "bad days" "$cli" check --days x
    expect_status 2 "unknown format" "$cli" export a.crt --format zip --output x
    expect_status 2 "missing output" "$cli" export a.crt --format pem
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
