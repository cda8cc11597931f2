#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Builds the Debian binary package the way Debian does (dpkg-buildpackage with the debhelper
# rules of debian/) from a scratch copy of the source tree, so that the tree itself gets no
# build folder and no debhelper leftovers.
#
#   scripts/build_package.sh OUTDIR [dpkg-buildpackage option...]
#
# OUTDIR receives quillet_<version>_<arch>.deb, the debug symbols (quillet-dbgsym_*.deb), the
# .changes and .buildinfo files, and package-build.log, the whole output of dpkg-buildpackage
# (what blhc reads). The copy is made in OUTDIR/package-source, always at the same path so that
# ccache finds the objects of an earlier run, and removed after a successful build.
# DEB_BUILD_OPTIONS is honoured; with nocheck in it the test suite is skipped and the nocheck
# build profile is set as well, so that the tests' own build dependencies are not needed.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 OUTDIR [dpkg-buildpackage option...]" >&2; exit 64; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
shift
work=$out/package-source
log=$out/package-build.log

# Everything of the tree but version control, build folders (build*/, debhelper's obj-*/) and
# what an earlier build in place left in debian/; and the output folder itself if it lies inside.
excludes=(--exclude=./.git --exclude='./build*' --exclude='./obj-*' --exclude=./.cache
          --exclude=./debian/.debhelper --exclude=./debian/quillet --exclude=./debian/tmp
          --exclude=./debian/files --exclude='./debian/*.substvars'
          --exclude=./debian/debhelper-build-stamp)
case $out in
"$root"/*) excludes+=("--exclude=./${out#"$root"/}") ;;
esac
rm -rf "$work"
rm -f "$out"/quillet_*.deb "$out"/quillet-dbgsym_*.deb "$out"/quillet_*.changes \
    "$out"/quillet_*.buildinfo "$log"
mkdir -p "$work/quillet"
tar -C "$root" "${excludes[@]}" -cf - . | tar -C "$work/quillet" -xf -

case " ${DEB_BUILD_OPTIONS:-} " in
*" nocheck "*) set -- -Pnocheck "$@" ;;
esac
echo "Building the package in $work/quillet (log: $log)"
if ! (cd "$work/quillet" && dpkg-buildpackage -us -uc -b "$@") >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "dpkg-buildpackage failed; the whole log is $log" >&2
    exit 1
fi
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
rm -rf "$work"
ls "$out"/quillet_*.deb
