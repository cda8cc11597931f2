#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Installs the build, under umask 077, into a temporary prefix whose name holds a blank and
# characters the desktop entry must quote (", $, `, %), as a user's folder may; checks that every
# folder it made is 0755, that the desktop entry names exactly the installed paths (and, for a
# prefix with backslashes, which CMake cannot install into, that the entry would), and starts the
# installed command from a foreign folder, through a link in yet another folder.
set -eu
build=$1
here=$(dirname -- "$0")
work=$(mktemp -d)
prefix="$work/pre fix \"q\" \$HOME \`id\` 100%/inst"
source_dir=$here/../..

fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=tests/install/start_check.sh
. "$here/start_check.sh"
trap 'end_started; rm -rf "$work"' EXIT

(umask 077 && cmake --install "$build" --prefix "$prefix") >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install"; }

# Other users can reach and start everything installed: every folder made is 0755 (the prefix's
# own parent, made here by mktemp, stays private to this test).
find "$prefix" -type d ! -perm 0755 -exec sh -c 'for f; do stat -c "%a %n" "$f"; done' sh {} + \
    >"$work/modes"
[ ! -s "$work/modes" ] || fail "folders not 0755: $(cat "$work/modes")"
[ "$(stat -c %a "$prefix")" = 755 ] || fail "the prefix is $(stat -c %a "$prefix")"

# The value of a desktop entry key of type string, unescaped (\s, \n, \t, \r, \\).
desktop_string() {
    awk 'BEGIN { v = ARGV[1]; ARGV[1] = ""; out = ""
                 for (i = 1; i <= length(v); i++) {
                     c = substr(v, i, 1)
                     if (c == "\\" && i < length(v)) {
                         n = substr(v, ++i, 1)
                         if (n == "s") c = " "; else if (n == "n") c = "\n"
                         else if (n == "t") c = "\t"; else if (n == "r") c = "\r"
                         else if (n == "\\") c = "\\"; else c = c n
                     }
                     out = out c
                 }
                 printf "%s", out }' "$1"
}
# The one argument of an Exec value (already unescaped as a string): it must be quoted whole,
# with ", `, $ and \ escaped inside; "%%" stands for "%".
exec_argument() {
    awk 'BEGIN { v = ARGV[1]; ARGV[1] = ""
                 if (substr(v, 1, 1) != "\"" || substr(v, length(v), 1) != "\"") exit 1
                 out = ""
                 for (i = 2; i < length(v); i++) {
                     c = substr(v, i, 1)
                     if (c == "\\") {
                         c = substr(v, ++i, 1)
                         if (index("\"`$\\", c) == 0) exit 1
                     } else if (index("\"`$", c) != 0) {
                         exit 1
                     } else if (c == "%") {
                         if (substr(v, ++i, 1) != "%") exit 1
                     }
                     out = out c
                 }
                 printf "%s", out }' "$1"
}

entry="$prefix/share/applications/quillet.desktop"
[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate"

exec_value=$(sed -n 's/^Exec=//p' "$entry")
exec_line=$(exec_argument "$(desktop_string "$exec_value")") || fail "Exec is not quoted: $exec_value"
path_line=$(desktop_string "$(sed -n 's/^Path=//p' "$entry")")
[ "$exec_line" = "$prefix/bin/quillet" ] || fail "Exec is $exec_value"
[ "$path_line" = "$prefix/share/quillet" ] || fail "Path is $path_line"

# The same entry for prefixes with backslashes, quotes and sequences that look like escapes.
# shellcheck disable=SC1003,SC2016 # the names are meant literally
for odd in '/opt/a\b "c" $d `e`' '/opt/\n\s\\ 50%% %f' '/opt/end\'; do
    odd_entry="$work/odd.desktop"
    rm -f "$odd_entry"
    cmake -DQUILLET_ENTRY_TEMPLATE="$source_dir/res/quillet.desktop.in" \
        -DQUILLET_ENTRY_OUTPUT="$odd_entry" -DQUILLET_ENTRY_EXEC="$odd/bin/quillet" \
        -DQUILLET_ENTRY_WORKDIR="$odd/share/quillet" \
        -P "$source_dir/packaging/write_desktop_entry.cmake" || fail "no entry for $odd"
    desktop-file-validate "$odd_entry" || fail "desktop-file-validate for $odd"
    odd_value=$(sed -n 's/^Exec=//p' "$odd_entry")
    odd_exec=$(exec_argument "$(desktop_string "$odd_value")") || fail "Exec is not quoted: $odd_value"
    [ "$odd_exec" = "$odd/bin/quillet" ] || fail "Exec for $odd is $odd_value"
    odd_path=$(desktop_string "$(sed -n 's/^Path=//p' "$odd_entry")")
    [ "$odd_path" = "$odd/share/quillet" ] || fail "Path for $odd is $odd_path"
done

[ -x "$prefix/bin/quillet" ] || fail "no command"
[ -x "$prefix/libexec/quillet/quillet" ] || fail "no program"
[ -s "$prefix/share/man/man1/quillet.1.gz" ] || fail "no manual page"
[ -s "$prefix/share/metainfo/invalid.quillet.Quillet.metainfo.xml" ] || fail "no metainfo"
# The working directory of the entry holds what the program looks up relative to it.
[ -x "$path_line/tool/Quillet.sh" ] || fail "no tool/Quillet.sh under Path"
[ -s "$path_line/QuilletManuals_en.pdf" ] || fail "no English manual under Path"
[ -s "$path_line/QuilletManuals.pdf" ] || fail "no manual under Path"
for size in 16 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/quillet.png"
    [ -s "$icon" ] || fail "no $icon"
done
grep -q '^Icon=quillet$' "$entry" || fail "Icon is not quillet"

# The installed copy of the script is the one of the source tree and still runs.
"$path_line/tool/Quillet.sh" -x 2>/dev/null && fail "script accepted an unknown switch"

# Started from a terminal in another folder, directly and through a link elsewhere (as a user's
# ~/bin may hold), the command runs in the data folder, whatever that folder holds.
check_start "$prefix/bin/quillet" "$prefix/libexec/quillet/quillet" "$path_line"
mkdir "$work/bin"
ln -s "$prefix/bin/quillet" "$work/bin/quillet"
check_start "$work/bin/quillet" "$prefix/libexec/quillet/quillet" "$path_line"
echo "install layout under $prefix: ok"
