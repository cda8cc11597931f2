// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The expiry check of a set of certificates, for cron and monitoring: which are not fine, and the
// exit status that sums them up in the monitoring-plugin convention.
#pragma once

#include "inspect/certificate_validity.h"
#include "records/certificate_expiry.h"
#include "records/file_record.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Exit statuses of the check.
enum class CheckStatus {
    Fine = 0,       // nothing expires within the warning period
    Expiring = 1,   // some expire within it, none has expired
    Expired = 2,    // some have expired or are not yet valid
    Unreadable = 3, // the folder cannot be read, or a certificate cannot be decoded
};

// One certificate that is not fine: index into the validities given to CheckExpiry, and its state
// (nothing when the certificate could not be decoded).
struct ExpiryFinding {
    std::size_t index = 0;
    std::optional<ExpiryState> state;
    long long daysLeft = 0; // when `state` is known
};

struct ExpiryReport {
    std::vector<ExpiryFinding> findings; // in the given order
    CheckStatus status = CheckStatus::Fine;
};

// Checks the certificates whose validities are given (nothing for a certificate that could not be
// decoded). The status is the worst met, in the order Fine < Expiring < Unreadable < Expired: an
// expired or not yet valid certificate is critical whatever else; a certificate that cannot be
// decoded makes the result unknown unless one is critical.
ExpiryReport CheckExpiry(std::span<const std::optional<CertificateValidity>> validities,
                         std::chrono::system_clock::time_point now, std::chrono::days warning);

// "Check these certificates": CheckExpiry of the validities the records hold. A record that holds
// no certificate with a validity (a fault, a file of another kind) is one that cannot be decoded;
// its FaultText says why. Findings index into `records`.
ExpiryReport CheckCertificates(std::span<const FileRecord* const> records,
                               std::chrono::system_clock::time_point now,
                               std::chrono::days warning);
