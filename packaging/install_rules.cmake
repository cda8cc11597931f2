# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Helpers that the installation runs (included by `cmake --install` through install(CODE)).

# Makes `path` and every missing folder above it, each 0755 whatever the umask, so that every
# user can start what is installed; folders that exist already are left as they are.
function(quillet_make_public_folders path)
  set(missing)
  set(current "${path}")
  while(NOT EXISTS "${current}")
    list(PREPEND missing "${current}")
    get_filename_component(parent "${current}" DIRECTORY)
    if(parent STREQUAL current OR parent STREQUAL "")
      break()
    endif()
    set(current "${parent}")
  endwhile()
  foreach(folder IN LISTS missing)
    file(MAKE_DIRECTORY "${folder}")
    file(CHMOD "${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endfunction()

# `text` as a value of type string of a desktop entry: backslash, newline, tab and carriage
# return escaped.
function(quillet_desktop_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# `argument` as one argument of an Exec key, for any bytes: "%" doubled (no field code), the
# whole quoted with "\"", "`", "$" and "\\" escaped by a backslash inside the quotes, and then
# escaped as a string value, as the freedesktop.org desktop-entry format requires.
function(quillet_desktop_exec_argument out argument)
  string(REPLACE "%" "%%" argument "${argument}")
  string(REPLACE "\\" "\\\\" argument "${argument}")
  string(REPLACE "\"" "\\\"" argument "${argument}")
  string(REPLACE "`" "\\`" argument "${argument}")
  string(REPLACE "$" "\\$" argument "${argument}")
  quillet_desktop_string(argument "\"${argument}\"")
  set(${out} "${argument}" PARENT_SCOPE)
endfunction()

# Sets `out` to the folder of systemd user units under `prefix`: lib/systemd/user under /usr and
# /usr/local, where systemd reads them, else `datadir`/systemd/user, which systemd reads under the
# XDG data folders (~/.local/share, $XDG_DATA_DIRS).
function(quillet_user_unit_dir out prefix datadir)
  if(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
    set(${out} "${prefix}/lib/systemd/user" PARENT_SCOPE)
  else()
    set(${out} "${prefix}/${datadir}/systemd/user" PARENT_SCOPE)
  endif()
endfunction()

# Writes `template`, a systemd unit that names quillet-cli as @QUILLET_CLI_EXEC@, to `output`,
# naming `program` by its absolute path quoted for systemd ("%" doubled, "\" and '"' escaped).
function(quillet_configure_cli_unit template output program)
  string(REPLACE "\\" "\\\\" program "${program}")
  string(REPLACE "\"" "\\\"" program "${program}")
  string(REPLACE "%" "%%" program "${program}")
  set(QUILLET_CLI_EXEC "\"${program}\"")
  configure_file("${template}" "${output}" @ONLY)
endfunction()
