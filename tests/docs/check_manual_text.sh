#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Checks that each manual reads the same everywhere and gives its text back as written:
# - every font it uses is embedded, the Japanese one among them (IPA Gothic);
# - its text layer holds plain letters: no ligature character U+FB00..U+FB06, and "Certificate"
#   is found as such; no HTML comment of the sources shows;
# - no line is given twice at a page break (the last lines of a page are not the first lines of
#   the next).
#
#   check_manual_text.sh PDF...
set -eu
export LC_ALL=C.UTF-8
status=0
fail() { echo "FAIL: $*"; status=1; }

for pdf in "$@"; do
    name=${pdf##*/}
    [ -s "$pdf" ] || { fail "$name was not made"; continue; }

    # pdffonts: two heading lines, then one line per font ending in "emb sub uni object-id".
    fonts=$(pdffonts "$pdf" | sed 1,2d)
    [ -n "$fonts" ] || fail "$name lists no fonts"
    not_embedded=$(printf '%s\n' "$fonts" | awk 'NF && $(NF - 4) != "yes" { print $1 }')
    [ -z "$not_embedded" ] || fail "$name does not embed: $(printf '%s\n' "$not_embedded" | tr '\n' ' ')"
    printf '%s\n' "$fonts" | awk '{ print $1 }' | grep -q '^IPA' ||
        fail "$name uses no Japanese font: $(printf '%s\n' "$fonts" | awk '{ print $1 }' | tr '\n' ' ')"

    text=$(pdftotext "$pdf" -)
    # U+FB00..U+FB06 in UTF-8 are the bytes EF AC 80..86.
    ligatures=$(printf '%s\n' "$text" | LC_ALL=C grep -c "$(printf '\357\254[\200-\206]')" || true)
    [ "$ligatures" -eq 0 ] || fail "$name has $ligatures lines with ligature characters (U+FB00..U+FB06)"
    printf '%s\n' "$text" | grep -q 'Certificate' || fail "$name: \"Certificate\" is not found"
    # The sources' HTML comments (their licence lines) are not part of the text.
    ! printf '%s\n' "$text" | grep -q -e '-->' -e 'License-Identifier' ||
        fail "$name shows the text of an HTML comment of its sources"

    pages=$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')
    page=1
    while [ "$page" -lt "${pages:-0}" ]; do
        next=$((page + 1))
        last=$(pdftotext -f "$page" -l "$page" "$pdf" - | tr -d '\f' | grep -v '^[[:space:]]*$' |
            tail -n 2)
        first=$(pdftotext -f "$next" -l "$next" "$pdf" - | tr -d '\f' | grep -v '^[[:space:]]*$' |
            head -n 2)
        twice=$(printf '%s\n' "$first" | while IFS= read -r line; do
            printf '%s\n' "$last" | grep -Fxq -- "$line" && printf '%s\n' "$line"
        done || true)
        [ -z "$twice" ] || fail "$name gives a line on pages $page and $next: $twice"
        page=$next
    done
done
exit $status
