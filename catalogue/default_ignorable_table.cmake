# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
#
# Writes OUTPUT, a C++ header with the code point ranges of the Unicode property
# Default_Ignorable_Code_Point, read from INPUT (the Unicode Character Database's
# DerivedCoreProperties.txt, as Debian's unicode-data package installs it). Run with cmake -P.
if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUT=DerivedCoreProperties.txt -DOUTPUT=header -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

file(STRINGS "${INPUT}" version LIMIT_COUNT 1 REGEX "^# DerivedCoreProperties-.*\\.txt")
string(REGEX REPLACE "^# DerivedCoreProperties-(.*)\\.txt.*" "\\1" version "${version}")
file(STRINGS "${INPUT}" lines
     REGEX "^[0-9A-F]+(\\.\\.[0-9A-F]+)? *; Default_Ignorable_Code_Point( |#|$)")
list(LENGTH lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT} names no Default_Ignorable_Code_Point")
endif()

set(body "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+)(\\.\\.([0-9A-F]+))?" range "${line}")
  set(first "${CMAKE_MATCH_1}")
  set(last "${CMAKE_MATCH_3}")
  if(last STREQUAL "")
    set(last "${first}")
  endif()
  string(APPEND body "    {0x${first}, 0x${last}},\n")
endforeach()

set(text "// Generated at build time from DerivedCoreProperties.txt (Unicode ${version}) by
// catalogue/default_ignorable_table.cmake; do not edit.
#pragma once

#include <array>

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// The ranges of Default_Ignorable_Code_Point, in the order of the file (ascending).
inline constexpr char kDefaultIgnorableUnicodeVersion[] = \"${version}\";
inline constexpr std::array<CodePointRange, ${count}> kDefaultIgnorableRanges = {{
${body}}};
")
# Written only when it changes, so that a new configure does not rebuild the core.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
