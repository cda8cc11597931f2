#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Checks the include layers of the sources:
# - the core (every source of quillet_core, and every header of the repository that it includes,
#   however deep) includes no Qt header and nothing from ui/, app/ or res/;
# - platform/ includes from the repository only platform/ and the core's headers, so nothing
#   from ui/, app/, res/ or the Qt parts of the feature folders.
# Usage: check_layers.sh <source folder> <core source>...
set -u

root=${1:?usage: check_layers.sh <source folder> <core source>...}
shift
root=$(cd "$root" && pwd) || exit 2
if [ "$#" -eq 0 ]; then
    echo "no core sources given" >&2
    exit 2
fi

failures=0
declare -A core=()   # repository-relative path -> 1, for the core's files
queue=()

relative() {
    local path=$1
    case "$path" in
    "$root"/*) printf '%s\n' "${path#"$root"/}" ;;
    *) printf '%s\n' "$path" ;;
    esac
}

# Prints "<kind> <name>" for each include of a file: kind is "angle" or "quoted".
includes() {
    sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/angle \1/p
s/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/quoted \1/p' "$root/$1"
}

violation() {
    echo "$1: $2" >&2
    failures=$((failures + 1))
}

for source in "$@"; do
    file=$(relative "$source")
    if [ -z "${core[$file]:-}" ]; then
        core[$file]=1
        queue+=("$file")
    fi
done

# The core, and every repository header it reaches.
while [ "${#queue[@]}" -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r kind name; do
        if [ "$kind" = angle ]; then
            case "$name" in
            Q*) violation "$file" "the core includes the Qt header <$name>" ;;
            esac
            continue
        fi
        case "$name" in
        ui/* | app/* | res/*)
            violation "$file" "the core includes \"$name\""
            continue
            ;;
        esac
        if [ -f "$root/$name" ]; then
            included=$name
        elif [ -f "$root/$(dirname "$file")/$name" ]; then
            included=$(dirname "$file")/$name
        else
            continue # generated, or not the repository's
        fi
        if [ -z "${core[$included]:-}" ]; then
            core[$included]=1
            queue+=("$included")
        fi
    done < <(includes "$file")
done

# platform/ below everything but the core.
while IFS= read -r -d '' path; do
    file=$(relative "$path")
    while read -r kind name; do
        [ "$kind" = quoted ] || continue
        [ -f "$root/$name" ] || continue
        case "$name" in
        platform/*) continue ;;
        esac
        if [ -z "${core[$name]:-}" ]; then
            violation "$file" "platform/ includes \"$name\", which is above it"
        fi
    done < <(includes "$file")
done < <(find "$root/platform" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) break the layers" >&2
    exit 1
fi
echo "the core (${#core[@]} files) and platform/ keep their layers"
