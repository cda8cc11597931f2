# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Installation of what serves the monitoring engines (component quillet-cli, also part of a plain
# `cmake --install`): the alerting rules for Prometheus under share/quillet/prometheus, and a
# systemd user service and timer (installed, not enabled) that write the check's metrics into
# node_exporter's textfile-collector folder every hour.
include(GNUInstallDirs)
set(QUILLET_MONITORING_SOURCE ${CMAKE_CURRENT_LIST_DIR})
set(QUILLET_MONITORING_BINARY ${CMAKE_BINARY_DIR}/packaging)
set(QUILLET_PROMETHEUS_RULES_DIR ${CMAKE_INSTALL_DATADIR}/quillet/prometheus)

# The folders first, each 0755 whatever the installing user's umask; the units name the installed
# program by its absolute path under the prefix given at install time.
install(CODE "
  include(\"${QUILLET_MONITORING_SOURCE}/install_rules.cmake\")
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  quillet_user_unit_dir(unit_dir \"\${prefix}\" \"${CMAKE_INSTALL_DATADIR}\")
  foreach(folder \"\${prefix}/${QUILLET_PROMETHEUS_RULES_DIR}\" \"\${unit_dir}\")
    quillet_make_public_folders(\"\$ENV{DESTDIR}\${folder}\")
  endforeach()
  quillet_configure_cli_unit(\"${QUILLET_MONITORING_SOURCE}/quillet-cli-prometheus.service.in\"
                             \"${QUILLET_MONITORING_BINARY}/quillet-cli-prometheus.service\"
                             \"\${prefix}/${CMAKE_INSTALL_BINDIR}/quillet-cli\")
  file(INSTALL \"${QUILLET_MONITORING_BINARY}/quillet-cli-prometheus.service\"
               \"${QUILLET_MONITORING_SOURCE}/quillet-cli-prometheus.timer\"
       DESTINATION \"\${unit_dir}\")
" COMPONENT quillet-cli)
install(FILES ${QUILLET_MONITORING_SOURCE}/prometheus/quillet-certificates.rules.yml
        DESTINATION ${QUILLET_PROMETHEUS_RULES_DIR} COMPONENT quillet-cli)
