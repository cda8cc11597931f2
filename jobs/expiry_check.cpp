// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/expiry_check.h"

namespace {

// Ranks check statuses and folds validity periods into an ExpiryReport. Severity orders Expired
// above Unreadable above Expiring above Fine, an order that differs from the enum's numbers, where
// Unreadable is 3 and Expired 2. CheckExpiry only ever raises the report's status by that rank.
// CheckCertificates turns records into optional validities and hands them to CheckExpiry.
int Severity(CheckStatus status) {
    switch (status) {
    case CheckStatus::Fine:
        return 0;
    case CheckStatus::Expiring:
        return 1;
    case CheckStatus::Unreadable:
        return 2;
    case CheckStatus::Expired:
        return 3;
    }
    return 0;
}

} // namespace

ExpiryReport CheckExpiry(std::span<const std::optional<CertificateValidity>> validities,
                         std::chrono::system_clock::time_point now, std::chrono::days warning) {
    ExpiryReport report;
    const auto raise = [&](CheckStatus status) {
        if (Severity(status) > Severity(report.status))
            report.status = status;
    };
    // Findings carry the input index i so callers can map them back; valid entries add no finding,
    // unreadable ones add one with no state and 0 days.
    for (std::size_t i = 0; i < validities.size(); ++i) {
        if (!validities[i]) {
            report.findings.push_back({i, std::nullopt, 0});
            raise(CheckStatus::Unreadable);
            continue;
        }
        const ExpiryState state = ExpiryStateWithin(*validities[i], now, warning);
        switch (state) {
        case ExpiryState::Valid:
            continue;
        case ExpiryState::ExpiringSoon:
            raise(CheckStatus::Expiring);
            break;
        case ExpiryState::Expired:
        case ExpiryState::NotYetValid:
            raise(CheckStatus::Expired);
            break;
        }
        report.findings.push_back({i, state, DaysLeft(*validities[i], now)});
    }
    return report;
}

ExpiryReport CheckCertificates(std::span<const FileRecord* const> records,
                               std::chrono::system_clock::time_point now,
                               std::chrono::days warning) {
    std::vector<std::optional<CertificateValidity>> validities;
    validities.reserve(records.size());
    for (const FileRecord* record : records) {
        // A null record, a record without a certificate, or one without a validity all become an
        // empty optional, which CheckExpiry reports as Unreadable.
        if (record != nullptr && record->certificate && record->certificate->validity)
            validities.push_back(record->certificate->validity);
        else
            validities.emplace_back();
    }
    return CheckExpiry(validities, now, warning);
}
