# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Writes the desktop entry QUILLET_ENTRY_OUTPUT from the template QUILLET_ENTRY_TEMPLATE for the
# program QUILLET_ENTRY_EXEC, run in the folder QUILLET_ENTRY_WORKDIR (absolute paths, any
# bytes), quoted and escaped as the freedesktop.org desktop-entry format requires. Included by
# the installation; also runs on its own with cmake -P.
include(${CMAKE_CURRENT_LIST_DIR}/install_rules.cmake)
quillet_desktop_exec_argument(QUILLET_EXEC "${QUILLET_ENTRY_EXEC}")
quillet_desktop_string(QUILLET_WORKDIR "${QUILLET_ENTRY_WORKDIR}")
configure_file("${QUILLET_ENTRY_TEMPLATE}" "${QUILLET_ENTRY_OUTPUT}" @ONLY)
