// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// PEM blocks found in text without copying it: each "-----BEGIN LABEL-----" line, the body, and
// the "-----END LABEL-----" line that closes it, as OpenSSL's PEM reader takes them (the lines
// start at the start of a line; blanks and a CR may end them). A block's body is decoded only
// when it is asked for, so that reading past blocks of another kind costs a search.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct PemBlockView {
    std::string_view label;
    std::string_view body; // between the two lines: base64, or RFC 1421 headers then base64
    bool headers = false;  // the body starts with header lines ("Proc-Type: 4,ENCRYPTED")
    std::size_t end = 0;   // where the text goes on after the END line
};

// The first whole block of `text` that starts at `from` or later; nothing when there is none.
std::optional<PemBlockView> NextPemBlock(std::string_view text, std::size_t from = 0);

// The bytes a body without headers holds (base64, line breaks and blanks passed over) into `der`,
// replacing what it held. False when it is not base64.
bool DecodePemBody(std::string_view body, std::string& der);
