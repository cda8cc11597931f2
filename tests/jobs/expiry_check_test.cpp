// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/expiry_check.h"

#include "support/cert_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono;

// Noon avoids any boundary at midnight, so offsets of whole days always land on whole-day
// differences.
const sys_seconds kNow = sys_days{2026y / May / 1} + 12h;

// The period starts 100 days before kNow, so only the end varies. Flooring to seconds lets `left`
// be any duration finer than a second.
CertificateValidity EndingIn(system_clock::duration left) {
    return {kNow - days{100}, floor<seconds>(kNow + left)};
}

// The cases set the ranking: Expired, which also covers not yet valid, outranks Unreadable, which
// outranks Expiring, which outranks Fine. Findings name the input index of every certificate that
// is expiring, expired, not yet valid or unreadable, in input order. For {soon, fine, expired} the
// status is Expired with findings 0 and 2.
TEST(ExpiryCheck, StatusIsTheWorstFindingInMonitoringOrder) {
    const std::optional<CertificateValidity> fine = EndingIn(days{200});
    const std::optional<CertificateValidity> soon = EndingIn(days{10});
    const std::optional<CertificateValidity> expired = EndingIn(-days{1});
    const std::optional<CertificateValidity> early =
        CertificateValidity{kNow + days{2}, kNow + days{300}};
    // An empty optional is the form an unreadable certificate takes in the input.
    const std::optional<CertificateValidity> unreadable;
    struct Case {
        const char* what;
        std::vector<std::optional<CertificateValidity>> validities;
        CheckStatus status;
        std::vector<std::size_t> findings;
    } cases[] = {
        {"no certificates", {}, CheckStatus::Fine, {}},
        {"all fine", {fine, fine}, CheckStatus::Fine, {}},
        {"one expiring", {fine, soon}, CheckStatus::Expiring, {1}},
        {"one expired", {soon, fine, expired}, CheckStatus::Expired, {0, 2}},
        {"one not yet valid", {early, fine}, CheckStatus::Expired, {0}},
        {"one unreadable", {soon, unreadable}, CheckStatus::Unreadable, {0, 1}},
        {"unreadable and expired", {unreadable, expired}, CheckStatus::Expired, {0, 1}},
    };
    for (const Case& c : cases) {
        // With a 30-day warning window, soon (10 days) is flagged and fine (200 days) is not.
        const ExpiryReport report = CheckExpiry(c.validities, kNow, days{30});
        EXPECT_EQ(report.status, c.status) << c.what;
        std::vector<std::size_t> indices;
        for (const ExpiryFinding& finding : report.findings)
            indices.push_back(finding.index);
        EXPECT_EQ(indices, c.findings) << c.what;
    }
    const ExpiryReport report = CheckExpiry(std::vector{soon, expired}, kNow, days{30});
    ASSERT_EQ(report.findings.size(), 2u);
    EXPECT_EQ(report.findings[0].state, ExpiryState::ExpiringSoon);
    // Exactly ten days remaining gives 10. One day past the end gives -1.
    EXPECT_EQ(report.findings[0].daysLeft, 10);
    EXPECT_EQ(report.findings[1].state, ExpiryState::Expired);
    EXPECT_EQ(report.findings[1].daysLeft, -1);
    // The state names are the lowercase, hyphenated words used in output.
    EXPECT_EQ(ExpiryStateName(ExpiryState::NotYetValid), "not-yet-valid");
    EXPECT_EQ(ExpiryStateName(ExpiryState::ExpiringSoon), "expiring");
}

// DER and PEM of the same certificate must give identical findings. A record that is not a
// certificate gives a finding with no state and, with nothing expired, makes the status
// Unreadable.
TEST(ExpiryCheck, ChecksTheCertificatesOfRecordsInDerAndPemAlike) {
    // CertTime::Utc takes seconds since the epoch, taken here from the time point's count.
    const auto at = [](sys_seconds time) { return CertTime::Utc(time.time_since_epoch().count()); };
    const std::string soon = CertBuilder()
                                 .NotBefore(at(floor<seconds>(kNow - days{1})))
                                 .NotAfter(at(floor<seconds>(kNow + days{10})))
                                 .BuildDer();
    const FileRecord der = RecordOfBytes(soon, FileKind::Certificate);
    const FileRecord pem = RecordOfBytes(DerToPem(soon), FileKind::Certificate);
    const FileRecord broken = RecordOfBytes("not a certificate", FileKind::Certificate);
    const FileRecord* records[] = {&der, &pem, &broken};
    const ExpiryReport report = CheckCertificates(records, kNow, days{30});
    EXPECT_EQ(report.status, CheckStatus::Unreadable);
    ASSERT_EQ(report.findings.size(), 3u);
    // Index 0 is the DER record and index 1 the PEM one.
    for (const std::size_t i : {0u, 1u}) {
        EXPECT_EQ(report.findings[i].state, ExpiryState::ExpiringSoon) << i;
        EXPECT_EQ(report.findings[i].daysLeft, 10) << i;
    }
    EXPECT_EQ(report.findings[2].state, std::nullopt);
}

} // namespace
