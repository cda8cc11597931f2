#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# The metrics of a check as the real node_exporter serves them. Certificates made by
# python3-cryptography (DER, PEM through the openssl tool, one whose subject and file name hold a
# double quote, a backslash and a newline, one expired), a certificate block that does not decode
# and a file that is no certificate; `quillet-cli check --prometheus` writes their metrics into a
# textfile-collector folder under umask 077; promtool check metrics accepts the file;
# prometheus-node-exporter, run as another user when this runs as root (as Debian runs it, as
# prometheus), serves the folder on a free loopback port; /metrics, read over HTTP and parsed by
# python3-prometheus-client, gives each certificate's x509_cert_not_after equal to
# `openssl x509 -enddate` of its file, its serial number as `openssl x509 -serial`, the label
# values exactly, and one read error.
#   check_node_exporter.sh QUILLET-CLI MAKE-CERTIFICATE
set -euo pipefail
cli=$1 make_certificate=$2
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3 # Debian's, with python3-cryptography and python3-prometheus-client
work=$(mktemp -d)
exporter=
stop_exporter() {
    if [ -n "$exporter" ]; then
        kill "$exporter" 2>/dev/null || true
        wait "$exporter" 2>/dev/null || true
        exporter=
    fi
}
trap 'stop_exporter; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The collector's user reads the folder, never the certificates.
chmod 0755 "$work"
certs="$work/etc/ssl"
collector="$work/collector"
mkdir -p "$certs"
mkdir -m 0755 "$collector"
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
now=$(date +%s)
day=86400
odd_subject=$'odd "quoted" \\ back\nslash'
odd_file="$certs/"$'odd "name" \\ and\nline.crt'
"$py" "$make_certificate" "$certs/web.crt" "$work/key.pem" web.example \
    $((now - day)) $((now + 20 * day))
"$py" "$make_certificate" "$odd_file" "$work/key.pem" "$odd_subject" \
    $((now - day)) $((now + 400 * day + 1234))
"$py" "$make_certificate" "$work/api.der" "$work/key.pem" api.example \
    $((now - day)) $((now + 90 * day))
openssl x509 -inform DER -in "$work/api.der" -out "$certs/api.pem"
"$py" "$make_certificate" "$certs/expired.crt" "$work/key.pem" expired.example \
    $((now - 400 * day)) $((now - 10 * day))
printf -- '-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n' >"$certs/broken.crt"
printf 'not a certificate\n' >"$certs/README"

out="$collector/quillet.prom"
# An expired certificate: status 2, and the metrics written all the same.
status=0
(umask 077 && "$cli" check --prometheus "$out" "$certs" >/dev/null) || status=$?
[ "$status" -eq 2 ] || fail "quillet-cli check --prometheus: exit status $status, not 2"
[ "$(stat -c %a "$out")" = 644 ] || fail "mode $(stat -c %a "$out"), not 644"
promtool check metrics <"$out" || fail "promtool check metrics"

# What each certificate must show: its path, subject and issuer common names (self-signed), serial
# number and end as the openssl tool reads them, and whether it has expired.
expected=()
for file in "$certs"/*; do
    case $(basename "$file") in broken.crt | README) continue ;; esac
    form=PEM
    openssl x509 -inform PEM -in "$file" -noout 2>/dev/null || form=DER
    end=$(openssl x509 -inform "$form" -in "$file" -noout -enddate)
    serial=$(openssl x509 -inform "$form" -in "$file" -noout -serial)
    not_after=$(date -u -d "${end#notAfter=}" +%s)
    case $file in
    "$odd_file") subject=$odd_subject ;;
    */web.crt) subject=web.example ;;
    */api.pem) subject=api.example ;;
    */expired.crt) subject=expired.example ;;
    *) fail "unexpected file $file" ;;
    esac
    expired=0
    [ "$not_after" -lt "$now" ] && expired=1
    expected+=("$file" "$subject" "$subject" "${serial#serial=}" "$not_after" "$expired")
done
[ "${#expected[@]}" -eq 24 ] || fail "four certificates expected, ${#expected[@]} fields"

as_other=()
if [ "$(id -u)" -eq 0 ]; then
    as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
# A free port is asked of the kernel; should another program take it before node_exporter binds
# it, the next attempt takes another.
for attempt in 1 2 3 4 5; do
    port=$("$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "${as_other[@]}" prometheus-node-exporter --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$collector" --web.listen-address="127.0.0.1:$port" \
        >"$work/exporter.log" 2>&1 &
    exporter=$!
    status=0
    "$py" "$here/read_node_exporter.py" "http://127.0.0.1:$port/metrics" "$exporter" "$now" 1 \
        "${expected[@]}" || status=$?
    stop_exporter
    if [ "$status" -eq 0 ]; then
        echo "node_exporter served the check's metrics: ok"
        exit 0
    fi
    if [ "$status" -ne 3 ] || ! grep -q 'address already in use' "$work/exporter.log"; then
        cat "$work/exporter.log" >&2
        fail "node_exporter's metrics (attempt $attempt)"
    fi
done
fail "no free port in five attempts"
