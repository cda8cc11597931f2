// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// What a check of certificates found, described once, for every report of it to read (the
// monitoring-plugin text, the metrics for Prometheus, the desktop notification): each certificate
// with its names, serial number, validity period, days left and state at the time of the check,
// the files and folders that could not be read, and the thresholds the check used. Plain values:
// the description never reads a file; DescribeCheck (jobs/certificate_check.h) fills it.
#pragma once

#include "inspect/certificate_validity.h"
#include "jobs/expiry_check.h"
#include "records/certificate_chain.h"
#include "records/certificate_expiry.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// Where one checked certificate stands.
enum class CheckedState {
    Valid,       // valid, beyond the warning and critical days
    Expiring,    // valid, and expires within the warning or the critical days
    Expired,     // past the last second of its period
    NotYetValid, // before the first second of its period
    Root,        // a trust root that the check leaves out: it never raises the status
};

// The certificate among the checked ones that issued a certificate and expires before it.
struct EarlierIssuer {
    std::u16string name; // the name to show
    std::filesystem::path path;
    CertificateValidity validity;
    long long daysLeft = 0; // DaysLeft at the time of the check
};

struct CheckedCertificate {
    // The name to show: the file's name, or "NAME#N" for the N-th certificate (from 1) of a bundle.
    std::u16string name;
    std::filesystem::path path;       // the file it was read from
    std::uint32_t place = 0;          // N of "NAME#N"; 0 for the one certificate of its file
    std::u16string subjectCommonName; // empty when the subject has none
    std::u16string issuerCommonName;
    std::string serial; // upper-case hexadecimal, "-" in front when negative
    CertificateValidity validity;
    long long daysLeft = 0; // DaysLeft at the time of the check
    CheckedState state = CheckedState::Valid;
    // Its issuer among the checked certificates when that expires before it and is itself
    // expiring or expired: the certificate stops working when its issuer does.
    std::optional<EarlierIssuer> earlierIssuer;
    // When chains were checked: the status of its chain, and for an incomplete or invalid one
    // what breaks it, in a few words ("chain incomplete: ..."), which makes it a warning.
    std::optional<ChainStatus> chain;
    std::u16string chainProblem;
};

// A file or folder that could not be read.
struct UnreadableEntry {
    std::u16string name; // the name to show
    std::filesystem::path path;
    std::u16string reason; // why, in a few words
    bool folder = false;   // a folder that could not be read
};

struct CheckOutcome {
    std::chrono::system_clock::time_point time; // when the check looked
    std::chrono::days warning{30};              // expiring within these days is a warning
    std::chrono::days critical{0};              // expiring within these days is critical
    bool chainsChecked = false;                 // an incomplete or invalid chain is a warning
    std::vector<CheckedCertificate> certificates;
    std::vector<UnreadableEntry> unreadable;
};

// The state of a certificate with `validity` at the time of `outcome` with its thresholds:
// Expiring within the larger of the warning and the critical days (DaysLeft, rounded up); Root for
// a trust root that the check leaves out, whatever its period.
CheckedState CheckedStateOf(const CertificateValidity& validity, const CheckOutcome& outcome,
                            bool leftOutTrustRoot);

// What one certificate counts for in the check's status: Expired (critical) when it has expired,
// is not yet valid or expires within the critical days; Expiring (warning) when it expires within
// the warning days or its chain is incomplete or invalid; Fine otherwise, and always for a Root.
CheckStatus StatusOfCertificate(const CheckedCertificate& certificate, const CheckOutcome& outcome);

// The status of the whole check, in the monitoring-plugin order of today's check: critical when a
// certificate is; else unknown when something could not be read; else warning when a certificate
// is; else fine.
CheckStatus StatusOfCheck(const CheckOutcome& outcome);

// The certificates in the given states, soonest end of validity first (ties by name, then path).
std::vector<const CheckedCertificate*> SoonestFirst(const CheckOutcome& outcome,
                                                    std::initializer_list<CheckedState> states);

// Whether a certificate that counts has a line in every report of the check: it is expiring, has
// expired or is not yet valid, its issuer expires before it, or its chain is incomplete or
// invalid. Never a Root: those have lines of their own.
bool NeedsAction(const CheckedCertificate& certificate);

// The certificates that need action, soonest end of validity first (ties by name, then path).
std::vector<const CheckedCertificate*> NeedingActionSoonestFirst(const CheckOutcome& outcome);

// The trust roots left out that are not fine (they would need action if they counted), soonest
// end of validity first: they have lines of their own.
std::vector<const CheckedCertificate*> RootsNotFineSoonestFirst(const CheckOutcome& outcome);

// Where a certificate stands in its period at the time of the check; for a Root, which the check
// leaves out, as it would if it counted.
ExpiryState PeriodStateOf(const CheckedCertificate& certificate, const CheckOutcome& outcome);
