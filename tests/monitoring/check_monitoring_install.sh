#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# The installation of what serves the monitoring engines, with quillet-cli's component: into a
# prefix with a blank and a "%" in its name (systemd takes no quote or backslash in a program's
# path), and into /usr under DESTDIR. The alerting rules land unchanged under
# share/quillet/prometheus; the metrics service names the installed program, writes into
# node_exporter's textfile-collector folder and passes systemd-analyze verify; the timer is hourly
# and persistent; nothing is enabled.
#   check_monitoring_install.sh BUILD-DIR RULES
set -euo pipefail
build=$(cd "$1" && pwd)
rules=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

collector_file=/var/lib/prometheus/node-exporter/quillet-%u.prom
prefix="$work/pre fix 100%"
cmake --install "$build" --component quillet-cli --prefix "$prefix" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; exit 1; }
units="$prefix/share/systemd/user"
installed_rules="$prefix/share/quillet/prometheus/quillet-certificates.rules.yml"
for file in "$installed_rules" "$units/quillet-cli-prometheus.service" \
    "$units/quillet-cli-prometheus.timer"; do
    if [ ! -s "$file" ]; then
        fail "not installed: $file"
    elif [ "$(stat -c %a "$file")" != 644 ]; then
        fail "mode $(stat -c %a "$file") of $file"
    fi
done
cmp -s "$rules" "$installed_rules" || fail "the installed rules differ from $rules"
[ "$(stat -c %a "$prefix/share/quillet/prometheus")" = 755 ] || fail "rules folder mode"

service="$units/quillet-cli-prometheus.service"
timer="$units/quillet-cli-prometheus.timer"
# systemd's quoting of the program: '"' and '\' escaped, "%" doubled.
program=${prefix//\\/\\\\}
program=${program//\"/\\\"}
program=${program//%/%%}/bin/quillet-cli
grep -qxF "ExecStart=\"$program\" check --prometheus $collector_file" "$service" ||
    fail "ExecStart: $(grep ExecStart "$service")"
grep -qx 'SuccessExitStatus=1 2 3' "$service" || fail "findings count as failures"
grep -qx 'OnCalendar=hourly' "$timer" || fail "timer not hourly"
grep -qx 'Persistent=true' "$timer" || fail "timer not persistent"
if find "$prefix" -name '*.wants' | grep -q .; then
    fail "a unit is enabled: $(find "$prefix" -name '*.wants')"
fi
if command -v systemd-analyze >/dev/null; then
    (cd "$units" && MANPATH="$prefix/share/man" \
        systemd-analyze verify ./quillet-cli-prometheus.timer ./quillet-cli-prometheus.service) ||
        fail "systemd-analyze verify"
fi

DESTDIR="$work/root" cmake --install "$build" --component quillet-cli --prefix /usr \
    >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
grep -qxF "ExecStart=\"/usr/bin/quillet-cli\" check --prometheus $collector_file" \
    "$work/root/usr/lib/systemd/user/quillet-cli-prometheus.service" || fail "units under /usr"
[ -f "$work/root/usr/lib/systemd/user/quillet-cli-prometheus.timer" ] || fail "timer under /usr"
cmp -s "$rules" "$work/root/usr/share/quillet/prometheus/quillet-certificates.rules.yml" ||
    fail "rules under /usr"

[ "$failures" -eq 0 ] || exit 1
echo "monitoring installation: ok"
