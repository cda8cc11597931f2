#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# The shipped alerting rules with Prometheus's own tool: `promtool check rules`, then
# `promtool test rules` against series made for an expiring, an expired and a fine certificate
# and for unreadable files, checking that each alert fires exactly when it should.
#   check_alert_rules.sh RULES TESTS
# TESTS names the rules file by its own name; both are copied into one scratch folder.
set -euo pipefail
rules=$1 tests=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$rules" "$tests" "$work/"
promtool check rules "$work/$(basename "$rules")"
promtool test rules "$work/$(basename "$tests")"
