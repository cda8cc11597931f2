// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The validity period of a certificate, taken from the same decoding as its property list: the
// list may end early (an "Error" entry where the alternative names are missing) while the period
// is still known.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <optional>
#include <string>

struct CertificateValidity {
    std::chrono::sys_seconds notBefore; // UTC
    std::chrono::sys_seconds notAfter;  // UTC, the last second of the period

    friend bool operator==(const CertificateValidity&, const CertificateValidity&) = default;
};

// The period from `notBefore` to `notAfter` of a decoded certificate; nothing when either time is
// missing or cannot be converted.
std::optional<CertificateValidity> ValidityOfTimes(const ASN1_TIME* notBefore,
                                                   const ASN1_TIME* notAfter) noexcept;

// `time` shifted by `utcOffset` as "YYYY-MM-DD hh:mm:ss", the form of the list's dates.
std::u16string LocalDateTimeText(std::chrono::sys_seconds time, std::chrono::seconds utcOffset);
