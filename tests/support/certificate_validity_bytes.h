// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The validity period of certificate bytes through OpenSSL's complete parser: what the decoder's
// reading of a file must give, found without it.
#pragma once

#include "inspect/certificate_validity.h"

#include <optional>
#include <string_view>

// The period of the one DER certificate that `der` holds in full (the bytes the decoder accepts
// as a certificate); nothing for any other bytes, or when a time cannot be converted.
std::optional<CertificateValidity> DecodeCertificateValidity(std::string_view der);
