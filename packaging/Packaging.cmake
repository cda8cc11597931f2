# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Installation. The Debian package (debian/, built with dpkg-buildpackage) installs the same
# files with `cmake --install`; debhelper adds the copyright file and the changelog.
#
# Layout under the prefix:
#   bin/quillet                  a launcher that makes share/quillet the current directory
#   libexec/quillet/quillet      the program
#   share/quillet/               tool/Quillet.sh and the manuals, looked up relative to the
#                                current directory
#   share/applications, share/icons/hicolor, share/metainfo, share/man/man1
# The launcher finds the other two relative to itself, so `cmake --install --prefix ANY` and the
# package (prefix /usr) use the same files.
include(GNUInstallDirs)
# Installing takes what is built and never builds everything first: `cmake --install` after
# `scripts/dev.sh run` needs only `quillet_app`.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(QUILLET_INSTALL_WORKDIR ${CMAKE_INSTALL_DATADIR}/quillet)
set(QUILLET_INSTALL_PROGRAMDIR ${CMAKE_INSTALL_LIBEXECDIR}/quillet)
set(QUILLET_APPSTREAM_ID invalid.quillet.Quillet)
set(QUILLET_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QUILLET_PACKAGING_BINARY_DIR ${CMAKE_BINARY_DIR}/packaging)

# The launcher, with the paths from bin/ to the data folder and to the program.
file(RELATIVE_PATH QUILLET_LAUNCHER_TO_DATA /${CMAKE_INSTALL_BINDIR} /${QUILLET_INSTALL_WORKDIR})
file(RELATIVE_PATH QUILLET_LAUNCHER_TO_PROGRAM /${CMAKE_INSTALL_BINDIR}
     /${QUILLET_INSTALL_PROGRAMDIR}/quillet)
configure_file(${QUILLET_PACKAGING_DIR}/quillet.in ${QUILLET_PACKAGING_BINARY_DIR}/quillet @ONLY)

# The manual page compressed, with the same bytes at every build.
set(QUILLET_GZIPPED)
foreach(source quillet.1)
  set(gzipped ${QUILLET_PACKAGING_BINARY_DIR}/${source}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${QUILLET_PACKAGING_DIR}/${source} ${gzipped}
    DEPENDS ${QUILLET_PACKAGING_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND QUILLET_GZIPPED ${gzipped})
endforeach()
add_custom_target(quillet_packaging_files ALL DEPENDS ${QUILLET_GZIPPED})

# Everything the installation takes from the build; `scripts/dev.sh run` and `package` build
# only this.
add_custom_target(quillet_app)
add_dependencies(quillet_app quillet quillet_manuals quillet_icons quillet_packaging_files)
# quillet-cli installs itself (cli/CMakeLists.txt); the package holds it too.
add_dependencies(quillet_app quillet-cli quillet_cli_manual)

# Every folder the installation makes is 0755 whatever the umask: CMake makes the destination
# folders of install() with the installing user's umask, and under umask 077 no other user could
# start the program. So they are made first, here, each with its mode set.
install(CODE "
  include(\"${QUILLET_PACKAGING_DIR}/install_rules.cmake\")
  foreach(folder ${CMAKE_INSTALL_BINDIR} ${QUILLET_INSTALL_PROGRAMDIR} ${QUILLET_INSTALL_WORKDIR}/tool
                 ${CMAKE_INSTALL_DATADIR}/icons ${CMAKE_INSTALL_DATADIR}/metainfo
                 ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DATADIR}/applications)
    if(IS_ABSOLUTE \"\${folder}\")
      quillet_make_public_folders(\"\$ENV{DESTDIR}\${folder}\")
    else()
      quillet_make_public_folders(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${folder}\")
    endif()
  endforeach()
")
install(PROGRAMS ${QUILLET_PACKAGING_BINARY_DIR}/quillet DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillet RUNTIME DESTINATION ${QUILLET_INSTALL_PROGRAMDIR})
install(PROGRAMS tool/Quillet.sh DESTINATION ${QUILLET_INSTALL_WORKDIR}/tool)
install(FILES ${QUILLET_MANUALS} DESTINATION ${QUILLET_INSTALL_WORKDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${QUILLET_PACKAGING_DIR}/${QUILLET_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QUILLET_PACKAGING_BINARY_DIR}/quillet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The entry names absolute paths under the prefix given at install time, escaped and quoted as
# the freedesktop.org desktop-entry format wants, so that any prefix (blanks, quotes, "$", "`",
# "\\", "%") names the same program.
install(CODE "
  set(QUILLET_ENTRY_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillet\")
  set(QUILLET_ENTRY_WORKDIR \"\${CMAKE_INSTALL_PREFIX}/${QUILLET_INSTALL_WORKDIR}\")
  set(QUILLET_ENTRY_TEMPLATE \"${CMAKE_SOURCE_DIR}/res/quillet.desktop.in\")
  set(QUILLET_ENTRY_OUTPUT \"${QUILLET_PACKAGING_BINARY_DIR}/quillet.desktop\")
  include(\"${QUILLET_PACKAGING_DIR}/write_desktop_entry.cmake\")
  file(INSTALL \"${QUILLET_PACKAGING_BINARY_DIR}/quillet.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
")
