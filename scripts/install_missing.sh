# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# shellcheck shell=bash
# The Debian packages that the scripts of this folder install, one list per purpose, and
# install_missing, which installs those of them that are missing. Sourced by those scripts.

# Configuring and building (the test and benchmark libraries too: one configuration serves
# every command, and CMake looks for them when it configures; unicode-data gives the table of
# invisible characters that the lists escape).
# shellcheck disable=SC2034
QUILLET_BUILD_PACKAGES=(cmake make g++ pkg-config libssl-dev qt6-base-dev libgl-dev
                        libgtest-dev libbenchmark-dev unicode-data libsystemd-dev)
# Running: the generator script's openssl and getfacl (acl; it reads the ACLs of the output
# folder and its path), the font of the Japanese texts, and xdg-open, through which HELP opens
# the manual and Show Certificate File falls back to opening the folder. quillet-cli sends its
# notification through sd-bus (libsystemd0). The tests set ACLs with acl's setfacl.
# shellcheck disable=SC2034
QUILLET_RUN_PACKAGES=(openssl acl fonts-ipafont-gothic xdg-utils libsystemd0)
# Making the Debian package: dpkg-buildpackage and debhelper (debian/control's Build-Depends
# are the build's and the tests' lists above).
# shellcheck disable=SC2034
QUILLET_PACKAGE_PACKAGES=(dpkg-dev debhelper)
# What the tests run besides the build: a session bus, the manuals' and the package's checkers
# (blhc reads the package's build log for missing hardening flags) and the licence check.
# quillet-cli's tests read its JSON with jq, make and read objects with python3-cryptography,
# answer its notification with a python3-dbus service and try its bash completion. The monitoring
# files are checked with Prometheus's promtool (prometheus) and served by the real node_exporter,
# whose answer python3-prometheus-client parses. The generator's certificates are taken by curl
# and Python's ssl module in real TLS handshakes.
# shellcheck disable=SC2034
QUILLET_TEST_PACKAGES=(ca-certificates dbus poppler-utils desktop-file-utils appstream lintian
                       man-db blhc reuse jq python3-cryptography python3-dbus python3-gi
                       bash-completion prometheus prometheus-node-exporter
                       python3-prometheus-client curl)
# Everything that building and running the whole test suite needs.
# shellcheck disable=SC2034
QUILLET_SUITE_PACKAGES=("${QUILLET_BUILD_PACKAGES[@]}" "${QUILLET_RUN_PACKAGES[@]}"
                        "${QUILLET_PACKAGE_PACKAGES[@]}" "${QUILLET_TEST_PACKAGES[@]}")
# The fuzz target and the sanitizer runtimes of clang.
# shellcheck disable=SC2034
QUILLET_FUZZ_PACKAGES=(cmake make clang libclang-rt-14-dev libssl-dev unicode-data)

# install_missing PACKAGE...: installs, with apt-get, those of the Debian packages that are not
# installed yet (as root, or through sudo).
install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Run as root to install: ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
