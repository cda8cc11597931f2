#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# What the generator makes, taken by real TLS clients: a key and certificate for the common name
# web01.example.com and the IP address 127.0.0.1, served by `openssl s_server` on a port of the
# loopback interface that the kernel chooses, with the generated certificate as the clients' only
# trust anchor. Python's ssl module (check_hostname on, no fall-back to the common name,
# VERIFY_X509_STRICT) and curl connect by host name and by IP address; a host name the
# certificate does not hold is refused by both, so the checks are really made.
#   tls_handshake_test.sh QUILLET.SH
set -euo pipefail

generator=$1
py=/usr/bin/python3 # Debian's
work=$(mktemp -d)
server=''
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

umask 022
mkdir -m 700 "$work/out" "$work/run" "$work/no-roots"
if ! (cd "$work/run" && sh "$generator" -f web -d 30 -b 2048 -t RSA -cn web01.example.com \
    -ip 127.0.0.1 -sn urn:0123ABCD:quillet.morvel.example -D "$work/out" -p ''); then
    echo "FAIL: the generator did not make the certificate" >&2
    exit 1
fi
openssl x509 -inform DER -in "$work/out/web.crt" -out "$work/anchor.pem"

# The server, on a port the kernel picks; it says which on its first lines.
openssl s_server -accept 127.0.0.1:0 -cert "$work/out/web.crt" -certform DER \
    -key "$work/out/web.key" -www </dev/null >"$work/server.out" 2>&1 &
server=$!
port=''
for _ in $(seq 600); do
    port=$(sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/server.out")
    [ -z "$port" ] || break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "FAIL: openssl s_server did not start: $(cat "$work/server.out")" >&2
    exit 1
fi

# Python's client as browsers check: the host name against the alternative names alone.
python_connects() { # name
    "$py" - "$1" "$port" "$work/anchor.pem" <<'PY'
import socket, ssl, sys
name, port, anchor = sys.argv[1], int(sys.argv[2]), sys.argv[3]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.hostname_checks_common_name = False
context.verify_flags |= ssl.VERIFY_X509_STRICT
context.load_verify_locations(cafile=anchor)
assert context.check_hostname and context.verify_mode == ssl.CERT_REQUIRED
with socket.create_connection(("127.0.0.1", port), timeout=60) as raw:
    with context.wrap_socket(raw, server_hostname=name) as tls:
        print(tls.version())
PY
}

curl_connects() { # name
    local url
    if [ "$1" = 127.0.0.1 ]; then
        url="https://127.0.0.1:$port/"
    else
        url="https://$1:$port/"
    fi
    curl -q -sS --fail --noproxy '*' --max-time 60 --cacert "$work/anchor.pem" \
        --capath "$work/no-roots" --resolve "$1:$port:127.0.0.1" -o /dev/null "$url"
}

for name in web01.example.com 127.0.0.1; do
    python_connects "$name" >"$work/python.out" 2>&1 ||
        fail "Python's ssl refused $name: $(tail -n 1 "$work/python.out")"
    curl_connects "$name" 2>"$work/curl.err" ||
        fail "curl refused $name: $(cat "$work/curl.err")"
done
for name in other.example.com 127.0.0.2; do
    if python_connects "$name" >/dev/null 2>&1; then
        fail "Python's ssl accepted $name, which the certificate does not name"
    fi
    if curl_connects "$name" 2>/dev/null; then
        fail "curl accepted $name, which the certificate does not name"
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "TLS clients accept the generated certificate by host name and by IP address"
