#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Installs what Quillet needs on Debian 12, builds it, and then starts it, runs its tests or
# makes its Debian package.
#
#   scripts/dev.sh run      install, build the application, start Quillet
#   scripts/dev.sh test     install, build everything, run every test: the suite, the same suite
#                           built with AddressSanitizer/UndefinedBehaviorSanitizer, and a
#                           one-minute fuzz run each of the certificate decoder, the recognition
#                           of dropped files, the record reader and the export (QUILLET_QUICK=1
#                           runs the suite only)
#   scripts/dev.sh package  install, build the Debian package with dpkg-buildpackage (its tests
#                           included) from a scratch copy: build/quillet_<version>_amd64.deb
#   scripts/dev.sh build    install, build everything
#
# The build goes to ./build (or $QUILLET_BUILD_DIR). Packages are installed only when missing;
# installing needs root (or sudo).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
BUILD=${QUILLET_BUILD_DIR:-$ROOT/build}
JOBS=${QUILLET_JOBS:-$(nproc)}

# shellcheck source=scripts/install_missing.sh
. "$ROOT/scripts/install_missing.sh"

# One configuration for every command. Without targets everything is built, the benchmarks
# included so that they keep compiling (scripts/bench.sh runs them); `quillet_app` is the
# program and what it installs: the manuals, the icons, the manual page.
configure_and_build() {
    cmake -S "$ROOT" -B "$BUILD" -DQUILLET_WERROR=ON -DQUILLET_BUILD_BENCH=ON
    cmake --build "$BUILD" --parallel "$JOBS" "$@"
}

case "${1:-}" in
run)
    install_missing "${QUILLET_BUILD_PACKAGES[@]}" "${QUILLET_RUN_PACKAGES[@]}"
    configure_and_build --target quillet_app
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        cat >&2 <<'MSG'
Quillet is built (build/quillet) but there is no display to show its window on.
Start this command from a desktop session (X11 or Wayland), or give it a virtual display:
    apt-get install -y xvfb && xvfb-run -a scripts/dev.sh run
MSG
        exit 2
    fi
    # The generator script and the manuals are found under the current directory.
    cd "$BUILD"
    exec ./quillet
    ;;
test)
    install_missing "${QUILLET_SUITE_PACKAGES[@]}"
    configure_and_build
    (cd "$BUILD" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$JOBS")
    if [ "${QUILLET_QUICK:-0}" != 1 ]; then
        bash "$ROOT/scripts/sanitize.sh"
        bash "$ROOT/scripts/fuzz.sh" "${QUILLET_FUZZ_SECONDS:-60}"
    fi
    ;;
package)
    # dpkg-buildpackage in a scratch copy of the tree, the test suite included (dh_auto_test);
    # DEB_BUILD_OPTIONS=nocheck skips it.
    install_missing "${QUILLET_SUITE_PACKAGES[@]}"
    bash "$ROOT/scripts/build_package.sh" "$BUILD"
    ;;
build)
    install_missing "${QUILLET_SUITE_PACKAGES[@]}"
    configure_and_build
    ;;
*)
    echo "usage: $0 run|test|package|build" >&2
    exit 64
    ;;
esac
