#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Builds the Debian package from a scratch copy of the source tree, as dpkg-buildpackage does
# (without its test suite: this runs inside the suite), and checks it as Debian's own tools
# would: the control fields, the exact file list with owners and modes, the desktop entry, the
# AppStream metadata, the manual page, lintian (no errors, no warnings), blhc on the build log
# (every hardening flag on every compiler and linker line), and that the unpacked tree starts
# from a foreign folder.
#
#   check_package.sh SOURCE BUILD VERSION MANUAL...
set -eu
source=$1 build=$2 version=$3
shift 3
here=$(dirname -- "$0")
work=$(mktemp -d)
# The package is built in a folder of the build, always the same, so that ccache (when the
# environment names it as the compiler launcher) finds the objects of the previous run.
out=$build/package-check

fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=tests/install/start_check.sh
. "$here/start_check.sh"
trap 'end_started; rm -rf "$work"' EXIT

DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" bash "$source/scripts/build_package.sh" "$out" ||
    fail "dpkg-buildpackage"
arch=$(dpkg --print-architecture)
deb="$out/quillet_${version}_$arch.deb"
changes="$out/quillet_${version}_$arch.changes"
[ -f "$deb" ] || { ls "$out" >&2; fail "no $deb"; }
[ -f "$changes" ] || { ls "$out" >&2; fail "no $changes"; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillet ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section is $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority is $(field Priority)"
field Maintainer | grep -q '<.*@.*>' || fail "Maintainer is $(field Maintainer)"
field Description | sed -n 1p | grep -q 'X.509' || fail "no synopsis: $(field Description)"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no extended description"
# names FIELD: the package names of a relation field, one a line.
names() { field "$1" | sed 's/[,|]/\n/g' | sed 's/^ *//; s/[ (].*//' | sed '/^$/d'; }
depends=$(field Depends)
# What the program runs and shows (the generator's getfacl is acl's), and the libraries
# dpkg-shlibdeps found in it.
for needed in openssl acl xdg-utils fonts-ipafont-gothic libc6 libssl3 libqt6core6 libqt6gui6 \
    libqt6widgets6 libqt6dbus6; do
    names Depends | grep -qx "$needed" || fail "Depends lacks $needed: $depends"
done
case $depends in *-dev*) fail "Depends names a development package: $depends" ;; esac
# HELP needs a PDF viewer, and Wayland sessions need Qt's Wayland platform.
for wanted in pdf-viewer qt6-wayland; do
    names Recommends | grep -qx "$wanted" || fail "Recommends lacks $wanted: $(field Recommends)"
done

# The file list, exactly, with owners and modes; folders are root's and 0755.
dpkg-deb -c "$deb" >"$work/contents"
awk '$1 !~ /^d/ { print $1, $2, $6 }' "$work/contents" | sort >"$work/files"
{
    echo "-rwxr-xr-x root/root ./usr/bin/quillet"
    echo "-rwxr-xr-x root/root ./usr/libexec/quillet/quillet"
    echo "-rwxr-xr-x root/root ./usr/share/quillet/tool/Quillet.sh"
    for manual in "$@"; do
        echo "-rw-r--r-- root/root ./usr/share/quillet/$manual"
    done
    echo "-rw-r--r-- root/root ./usr/share/applications/quillet.desktop"
    for size in 16 22 24 32 48 64 128 256; do
        echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x$size/apps/quillet.png"
    done
    echo "-rw-r--r-- root/root ./usr/share/metainfo/invalid.quillet.Quillet.metainfo.xml"
    echo "-rw-r--r-- root/root ./usr/share/man/man1/quillet.1.gz"
    echo "-rw-r--r-- root/root ./usr/share/doc/quillet/copyright"
    echo "-rw-r--r-- root/root ./usr/share/doc/quillet/changelog.gz"
    echo "-rw-r--r-- root/root ./usr/share/lintian/overrides/quillet"
    echo "-rwxr-xr-x root/root ./usr/bin/quillet-cli"
    echo "-rw-r--r-- root/root ./usr/share/man/man1/quillet-cli.1.gz"
    echo "-rw-r--r-- root/root ./usr/share/bash-completion/completions/quillet-cli"
    echo "-rw-r--r-- root/root ./usr/lib/systemd/user/quillet-cli-check.service"
    echo "-rw-r--r-- root/root ./usr/lib/systemd/user/quillet-cli-check.timer"
    echo "-rw-r--r-- root/root ./usr/lib/systemd/user/quillet-cli-prometheus.service"
    echo "-rw-r--r-- root/root ./usr/lib/systemd/user/quillet-cli-prometheus.timer"
    echo "-rw-r--r-- root/root ./usr/share/quillet/prometheus/quillet-certificates.rules.yml"
} | sort >"$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the list above"
awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print }' "$work/contents" \
    >"$work/bad-folders"
[ ! -s "$work/bad-folders" ] || { cat "$work/bad-folders" >&2; fail "folders not root's 0755"; }

# The maintainer scripts, read back from the package: the daily check's timer is installed, not
# enabled, for no user (no `deb-systemd-helper --user enable`, nor any enable or start of a unit,
# on installing or upgrading); the postinst removes what earlier versions enabled.
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm; do
    [ -f "$work/control/$script" ] || continue
    if grep -nE '(deb-systemd-helper|systemctl)( [^ ]+)* (enable|start|reenable|restart)( |$)' \
        "$work/control/$script"; then
        fail "$script enables or starts a unit"
    fi
done
grep -q "deb-systemd-helper --user purge 'quillet-cli-check.timer'" "$work/control/postinst" ||
    fail "postinst does not remove what earlier versions enabled"

root="$work/root"
dpkg-deb -x "$deb" "$root"

entry="$root/usr/share/applications/quillet.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
grep -qx 'Exec="/usr/bin/quillet"' "$entry" || fail "Exec is $(grep '^Exec=' "$entry")"
grep -qx 'Path=/usr/share/quillet' "$entry" || fail "Path is $(grep '^Path=' "$entry")"

# AppStream: no error and no warning, pedantic; the infos are printed for the log. The release
# and its date are the changelog's.
metainfo="$root/usr/share/metainfo/invalid.quillet.Quillet.metainfo.xml"
appstreamcli validate --pedantic --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
cat "$work/appstream.log"
! grep -q '^[EW]:' "$work/appstream.log" || fail "appstreamcli reports errors or warnings"
changelog_date=$(zcat "$root/usr/share/doc/quillet/changelog.gz" |
    sed -n '0,/^ -- .*  \(.*\)$/s//\1/p')
release="<release version=\"$version\" date=\"$(date -u -d "$changelog_date" +%F)\""
grep -qF "$release" "$metainfo" || fail "the metainfo lacks $release"

# The manual page renders without a warning and says what it must.
MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/quillet.1.gz" >"$work/man.txt" \
    2>"$work/man.err" || fail "man -l"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "the manual page has warnings"; }
for text in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES 'EXIT STATUS' XDG_DATA_HOME \
    Morvel/Certificates /usr/share/quillet/tool/Quillet.sh QuilletManuals.pdf -15; do
    grep -qF -- "$text" "$work/man.txt" || fail "the manual page lacks $text"
done

# lintian on the packages and the .changes: errors and warnings fail; the remaining tags (infos,
# each explained or overridden in debian/) are printed for the log.
lintian --fail-on error,warning --display-info "$changes" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian"; }
cat "$work/lintian.log"

# blhc: every compiler and linker line of the build has the hardening flags.
blhc "$out/package-build.log" >"$work/blhc.log" 2>&1 ||
    { cat "$work/blhc.log" >&2; fail "blhc"; }

# The unpacked tree works wherever it lies: the launcher finds the program and the data folder
# relative to itself.
check_start "$root/usr/bin/quillet" "$root/usr/libexec/quillet/quillet" "$root/usr/share/quillet"
echo "package $deb: ok"
