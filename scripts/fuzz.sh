#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Fuzzes with libFuzzer, each target for a number of seconds, and fails on any crash, sanitizer
# report, leak or hang: the certificate decoder, the recognition of dropped files, the record
# reader with the details made from each record, and the export in every format.
#
#   scripts/fuzz.sh SECONDS
#
# Installs clang and its runtimes when missing (needs root or sudo), builds the fuzz targets in
# ./build-fuzz (or $QUILLET_FUZZ_BUILD_DIR), writes their seed corpora from the test certificate
# builder and runs each fuzzer. The corpora that the runs grow are kept in build-fuzz/NAME-corpus
# (fuzz-corpus for the decoder), and a crashing input is saved in build-fuzz/NAME-artifacts, NAME
# being fuzz, recognition, record and export.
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
    quillet_recognition_fuzzer quillet_fuzz_recognition_corpus quillet_record_fuzzer \
    quillet_export_fuzzer quillet_fuzz_export_corpus

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# run_fuzzer FUZZER NAME SEED_WRITER...: writes the seeds of each seed writer, runs the fuzzer
# for DURATION seconds and fails on a crash or a sanitizer report.
run_fuzzer() {
    local fuzzer=$1 name=$2
    shift 2
    local corpus=$BUILD/$name-corpus artifacts=$BUILD/$name-artifacts
    local log=$BUILD/$name-last.log status=0 seeder seeds=()
    mkdir -p "$corpus" "$artifacts"
    for seeder in "$@"; do
        seeds+=("$BUILD/$name-seeds-$seeder")
        rm -rf "${seeds[-1]}"
        "$BUILD/fuzz/$seeder" "${seeds[-1]}"
    done
    # New inputs go into the first folder (kept between runs); the seeds are only read.
    "$BUILD/fuzz/$fuzzer" -max_total_time="$DURATION" -max_len=8192 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "${seeds[@]}" 2>&1 | tee "$log" || status=$?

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
run_fuzzer quillet_decoder_fuzzer fuzz quillet_fuzz_corpus
run_fuzzer quillet_recognition_fuzzer recognition quillet_fuzz_recognition_corpus
# The record reader reads what a drop may bring and what the decoder reads.
run_fuzzer quillet_record_fuzzer record quillet_fuzz_recognition_corpus quillet_fuzz_corpus
run_fuzzer quillet_export_fuzzer export quillet_fuzz_export_corpus
echo "fuzzing passed: no crash in $DURATION seconds for each target"
