#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Fuzzes the certificate decoder and the recognition of dropped files with libFuzzer, each for a
# number of seconds, and fails on any crash, sanitizer report, leak or hang.
#
#   scripts/fuzz.sh SECONDS
#
# Installs clang and its runtimes when missing (needs root or sudo), builds the fuzz targets in
# ./build-fuzz (or $QUILLET_FUZZ_BUILD_DIR), writes their seed corpora from the test certificate
# builder and runs each fuzzer. The corpora that the runs grow are kept in
# build-fuzz/fuzz-corpus (decoder) and build-fuzz/recognition-corpus; a crashing input is saved
# in build-fuzz/fuzz-artifacts or build-fuzz/recognition-artifacts.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
BUILD=${QUILLET_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
JOBS=${QUILLET_JOBS:-$(nproc)}
DURATION=${1:-}

if ! [[ "$DURATION" =~ ^[0-9]+$ ]] || [ "$DURATION" -eq 0 ]; then
    echo "usage: $0 SECONDS" >&2
    exit 64
fi

# shellcheck source=scripts/install_missing.sh
. "$ROOT/scripts/install_missing.sh"
install_missing "${QUILLET_FUZZ_PACKAGES[@]}"

# Only the window-free core is needed; the app and the test suite are left out.
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DQUILLET_FUZZ=ON -DQUILLET_WERROR=ON \
    -DQUILLET_BUILD_APP=OFF -DQUILLET_BUILD_TESTS=OFF
cmake --build "$BUILD" --parallel "$JOBS" --target quillet_decoder_fuzzer quillet_fuzz_corpus \
    quillet_recognition_fuzzer quillet_fuzz_recognition_corpus

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# run_fuzzer FUZZER SEED_WRITER NAME: writes the seeds, runs the fuzzer for DURATION seconds and
# fails on a crash or a sanitizer report.
run_fuzzer() {
    local fuzzer=$1 seeder=$2 name=$3
    local seeds=$BUILD/$name-seeds corpus=$BUILD/$name-corpus artifacts=$BUILD/$name-artifacts
    local log=$BUILD/$name-last.log status=0
    rm -rf "$seeds"
    mkdir -p "$corpus" "$artifacts"
    "$BUILD/fuzz/$seeder" "$seeds"
    # New inputs go into the first folder (kept between runs); the seeds are only read.
    "$BUILD/fuzz/$fuzzer" -max_total_time="$DURATION" -max_len=8192 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$seeds" 2>&1 | tee "$log" || status=$?

    echo "--- $fuzzer"
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
    echo "corpus: $(find "$corpus" -type f | wc -l) files in $corpus"
    if [ "$status" -ne 0 ]; then
        echo "FUZZING FAILED (status $status); reproducer in $artifacts" >&2
        exit 1
    fi
    if grep -qE '^(==[0-9]+==ERROR|SUMMARY: (Address|UndefinedBehavior|Leak)Sanitizer)|runtime error:' "$log"; then
        echo "FUZZING FAILED: a sanitizer reported a fault" >&2
        exit 1
    fi
}

# The decoder keeps the folder names it has always had.
run_fuzzer quillet_decoder_fuzzer quillet_fuzz_corpus fuzz
run_fuzzer quillet_recognition_fuzzer quillet_fuzz_recognition_corpus recognition
echo "fuzzing passed: no crash in $DURATION seconds for each target"
