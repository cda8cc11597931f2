#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Puts the licence and copyright lines at the top of every file that lacks them, in the file's
# comment syntax (after a "#!" line or an XML declaration):
#   SPDX-License-Identifier: Apache-2.0
#   Copyright 2026 The Quillet developers
# A file that names an SPDX-License-Identifier in its first 20 lines is left alone, and so are
# the licence texts and the files that cannot hold a comment (those are covered by .reuse/dep5).
# Afterwards `reuse lint` tells whether every file is covered.
#
#   scripts/add_licence_headers.sh            every file of the Git tree, new ones not ignored too
#   scripts/add_licence_headers.sh FILE...    these files
#
# A file of a kind it does not know is named on standard error and the exit status is 1: give it
# the lines by hand, or add its kind here or its name to .reuse/dep5.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The tag is written in two pieces here so that reuse does not read these lines as this file's.
tag='SPDX''-License-Identifier'
spdx="$tag: Apache-2.0"
copyright='Copyright 2026 The Quillet developers'

# kind FILE: how FILE takes a comment: slashes, hash, html, xml, roff; dep5 when it cannot (and
# .reuse/dep5 covers it), skip for the licence texts, unknown otherwise.
kind() {
    case $1 in
    LICENSE | LICENSES/* | .reuse/*) echo skip ;;
    debian/changelog | debian/source/format | debian/copyright | *.png | *.pdf | *.json | *.der | \
        *.pem | *.crt | *.key | *.csr) echo dep5 ;;
    *.cpp | *.h | *.hpp | *.cc | *.c) echo slashes ;;
    *.md) echo html ;;
    *.xml | *.xml.in) echo xml ;;
    *.[1-8]) echo roff ;;
    *.sh | *.cmake | CMakeLists.txt | */CMakeLists.txt | *.in | *.supp | *.py | *.yml | *.yaml | \
        *.toml | .gitignore | */.gitignore | .clang-format | debian/control | debian/rules | \
        debian/*.lintian-overrides | debian/*.install | debian/*.docs) echo hash ;;
    *)
        if [ "$(head -c 2 -- "$1")" = '#!' ]; then echo hash; else echo unknown; fi
        ;;
    esac
}

# add FILE OPEN LINE1 LINE2 CLOSE AFTER JOIN COMMENT: writes OPEN (if any), the two lines and CLOSE
# (if any) before the first line of FILE, or after it when it matches AFTER. The original text
# follows after JOIN when it begins with a comment (matching COMMENT), else after a blank line;
# JOIN "none" puts nothing between them.
add() {
    local file=$1 tmp
    tmp=$(mktemp)
    # The texts reach awk through the environment, which keeps their backslashes.
    H_OPEN=$2 H_LINE1=$3 H_LINE2=$4 H_CLOSE=$5 H_AFTER=$6 H_JOIN=$7 H_COMMENT=$8 awk '
        function header(next_line) {
            done = 1
            if (ENVIRON["H_OPEN"] != "") print ENVIRON["H_OPEN"]
            print ENVIRON["H_LINE1"]
            print ENVIRON["H_LINE2"]
            if (ENVIRON["H_CLOSE"] != "") print ENVIRON["H_CLOSE"]
            if (ENVIRON["H_JOIN"] == "none") return
            if (ENVIRON["H_COMMENT"] != "" && next_line ~ ENVIRON["H_COMMENT"]) {
                if (ENVIRON["H_JOIN"] != "") print ENVIRON["H_JOIN"]
                else print ""
            } else if (next_line != "") print ""
        }
        NR == 1 && ENVIRON["H_AFTER"] != "" && $0 ~ ENVIRON["H_AFTER"] { print; next }
        !done { header($0) }
        { print }
        END { if (!done) header("") }
    ' "$file" >"$tmp"
    cat "$tmp" >"$file" # keeps the file's mode
    rm -f "$tmp"
}

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files --cached --others --exclude-standard)
fi

status=0
for file in "${files[@]}"; do
    if [ ! -f "$file" ] || [ -L "$file" ]; then continue; fi
    case $(kind "$file") in
    skip | dep5) continue ;;
    esac
    head -n 20 -- "$file" | grep -q "$tag:" && continue
    case $(kind "$file") in
    slashes) add "$file" "" "// $spdx" "// $copyright" "" "" "" "" ;;
    hash) add "$file" "" "# $spdx" "# $copyright" "" '^#!' "#" '^#' ;;
    html) add "$file" "<!--" "$spdx" "$copyright" "-->" "" "" "" ;;
    xml) add "$file" "<!--" "$spdx" "$copyright" "-->" '^<\?xml' "" "" ;;
    roff) add "$file" "" ".\\\" $spdx" ".\\\" $copyright" "" "" none "" ;;
    *)
        echo "no comment syntax known for $file" >&2
        status=1
        continue
        ;;
    esac
    echo "added the licence lines to $file"
done
exit $status
