#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# quillet-cli's installation: `cmake --install` of its component into a prefix with a blank in
# its name and into /usr under DESTDIR; the units name the installed program and pass
# systemd-analyze, the manual page renders, bash completion completes.
#   check_cli_install.sh BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

prefix="$work/pre fix"
cmake --install "$build" --component quillet-cli --prefix "$prefix" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; exit 1; }
for file in bin/quillet-cli share/man/man1/quillet-cli.1.gz \
    share/bash-completion/completions/quillet-cli share/systemd/user/quillet-cli-check.service \
    share/systemd/user/quillet-cli-check.timer; do
    [ -s "$prefix/$file" ] || fail "not installed: $file"
done
"$prefix/bin/quillet-cli" --version | grep -q '^quillet-cli ' || fail "installed program"

service="$prefix/share/systemd/user/quillet-cli-check.service"
timer="$prefix/share/systemd/user/quillet-cli-check.timer"
grep -qx "ExecStart=\"$prefix/bin/quillet-cli\" check --notify" "$service" ||
    fail "ExecStart: $(grep ExecStart "$service")"
grep -qx 'Persistent=true' "$timer" || fail "timer not persistent"
grep -qx 'OnCalendar=daily' "$timer" || fail "timer not daily"
if command -v systemd-analyze >/dev/null; then
    (cd "$(dirname "$service")" && MANPATH="$prefix/share/man" \
        systemd-analyze verify ./quillet-cli-check.timer ./quillet-cli-check.service) ||
        fail "systemd-analyze verify"
fi

if ! man -l --warnings "$prefix/share/man/man1/quillet-cli.1.gz" 2>"$work/man.err" >/dev/null ||
    [ -s "$work/man.err" ]; then
    fail "manual page: $(cat "$work/man.err")"
fi

if [ -f /usr/share/bash-completion/bash_completion ]; then
    # shellcheck disable=SC1091
    . /usr/share/bash-completion/bash_completion
    # shellcheck disable=SC1091
    . "$prefix/share/bash-completion/completions/quillet-cli"
    # Completions of files come from the current folder too: make it an empty one.
    mkdir "$work/empty"
    cd "$work/empty"
    complete_line() {
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        read -r -a COMP_WORDS <<<"$*"
        [[ $* == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _quillet_cli
        printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
    }
    [ "$(complete_line quillet-cli export web.crt --format pkcs)" = "pkcs12 pkcs12-legacy " ] ||
        fail "completion of formats"
    [ "$(complete_line quillet-cli export web.crt --format f)" = "fullchain " ] ||
        fail "completion of fullchain"
    [ "$(complete_line quillet-cli export web.crt --with)" = "--with-root " ] ||
        fail "completion of --with-root"
    [ "$(complete_line quillet-cli ch)" = "check " ] || fail "completion of commands"
    [ "$(complete_line quillet-cli check --cr)" = "--critical-days " ] ||
        fail "completion of check's options"
    mkdir -p "$work/folder"
    : >"$work/folder/web.crt"
    : >"$work/folder/web.key"
    [ "$(complete_line quillet-cli --folder "$work/folder" export w)" = "web.crt " ] ||
        fail "completion of the folder's certificates"
fi

DESTDIR="$work/root" cmake --install "$build" --component quillet-cli --prefix /usr \
    >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
grep -qx 'ExecStart="/usr/bin/quillet-cli" check --notify' \
    "$work/root/usr/lib/systemd/user/quillet-cli-check.service" || fail "units under /usr"

[ "$failures" -eq 0 ] || exit 1
echo "quillet-cli installation: ok"
