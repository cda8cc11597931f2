// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/check_outcome.h"

#include "records/certificate_expiry.h"

#include <algorithm>

// Derives each certificate's state and the whole check's status from a CheckOutcome, and picks
// which certificates the reports list. CheckedStateOf maps ExpiryStateWithin at the outcome's time
// onto CheckedState. StatusOfCertificate then splits Expiring by the critical and warning days and
// turns a chain problem into a warning, and StatusOfCheck folds those statuses with the unreadable
// entries. The list helpers share one filter-then-stable-sort by end of validity, name and path,
// and PeriodStateOf recomputes the period for a Root, whose stored state hides it.
CheckedState CheckedStateOf(const CertificateValidity& validity, const CheckOutcome& outcome,
                            bool leftOutTrustRoot) {
    if (leftOutTrustRoot)
        return CheckedState::Root;
    // The window is the larger threshold, so a critical threshold above the warning one still
    // marks Expiring; e.g. warning 30, critical 45 and 40 days left give Expiring here, then
    // Expired in StatusOfCertificate since 40 <= 45.
    switch (
        ExpiryStateWithin(validity, outcome.time, std::max(outcome.warning, outcome.critical))) {
    case ExpiryState::Valid:
        return CheckedState::Valid;
    case ExpiryState::ExpiringSoon:
        return CheckedState::Expiring;
    case ExpiryState::Expired:
        return CheckedState::Expired;
    case ExpiryState::NotYetValid:
        return CheckedState::NotYetValid;
    }
    return CheckedState::Valid;
}

CheckStatus StatusOfCertificate(const CheckedCertificate& certificate,
                                const CheckOutcome& outcome) {
    switch (certificate.state) {
    case CheckedState::Root:
        return CheckStatus::Fine;
    case CheckedState::Valid:
        break;
    case CheckedState::Expired:
    case CheckedState::NotYetValid:
        return CheckStatus::Expired;
    case CheckedState::Expiring:
        // Critical is tested before warning; with the default critical of 0, only a certificate in
        // its last day (DaysLeft 0) becomes Expired.
        if (certificate.daysLeft <= outcome.critical.count())
            return CheckStatus::Expired;
        if (certificate.daysLeft <= outcome.warning.count())
            return CheckStatus::Expiring;
        break;
    }
    // Valid certificates, and Expiring ones beyond both thresholds, become a warning when their
    // chain has a problem.
    return certificate.chainProblem.empty() ? CheckStatus::Fine : CheckStatus::Expiring;
}

CheckStatus StatusOfCheck(const CheckOutcome& outcome) {
    bool warning = false;
    for (const CheckedCertificate& certificate : outcome.certificates) {
        const CheckStatus status = StatusOfCertificate(certificate, outcome);
        // The first critical certificate decides at once; unreadable entries matter only when none
        // is critical, and they outrank warnings.
        if (status == CheckStatus::Expired)
            return CheckStatus::Expired;
        warning = warning || status == CheckStatus::Expiring;
    }
    if (!outcome.unreadable.empty())
        return CheckStatus::Unreadable;
    return warning ? CheckStatus::Expiring : CheckStatus::Fine;
}

namespace {

template <typename Chosen>
std::vector<const CheckedCertificate*> ChosenSoonestFirst(const CheckOutcome& outcome,
                                                          const Chosen& chosenOne) {
    std::vector<const CheckedCertificate*> chosen;
    for (const CheckedCertificate& certificate : outcome.certificates) {
        if (chosenOne(certificate))
            chosen.push_back(&certificate);
    }
    // Ties on end of validity fall back to name, then path, so the order stays fixed across runs.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const CheckedCertificate* a, const CheckedCertificate* b) {
                         if (a->validity.notAfter != b->validity.notAfter)
                             return a->validity.notAfter < b->validity.notAfter;
                         if (a->name != b->name)
                             return a->name < b->name;
                         return a->path < b->path;
                     });
    return chosen;
}

} // namespace

std::vector<const CheckedCertificate*> SoonestFirst(const CheckOutcome& outcome,
                                                    std::initializer_list<CheckedState> states) {
    return ChosenSoonestFirst(outcome, [&](const CheckedCertificate& certificate) {
        return std::find(states.begin(), states.end(), certificate.state) != states.end();
    });
}

bool NeedsAction(const CheckedCertificate& certificate) {
    switch (certificate.state) {
    case CheckedState::Root:
        return false;
    case CheckedState::Expiring:
    case CheckedState::Expired:
    case CheckedState::NotYetValid:
        return true;
    case CheckedState::Valid:
        break;
    }
    // A Valid certificate needs action only for an earlier issuer or a chain problem.
    return certificate.earlierIssuer.has_value() || !certificate.chainProblem.empty();
}

std::vector<const CheckedCertificate*> NeedingActionSoonestFirst(const CheckOutcome& outcome) {
    return ChosenSoonestFirst(outcome, NeedsAction);
}

std::vector<const CheckedCertificate*> RootsNotFineSoonestFirst(const CheckOutcome& outcome) {
    return ChosenSoonestFirst(outcome, [&](const CheckedCertificate& certificate) {
        // Roots are chosen by their recomputed period, so a root inside the warning window is
        // listed although its state is Root.
        return certificate.state == CheckedState::Root &&
               PeriodStateOf(certificate, outcome) != ExpiryState::Valid;
    });
}

ExpiryState PeriodStateOf(const CheckedCertificate& certificate, const CheckOutcome& outcome) {
    switch (certificate.state) {
    case CheckedState::Valid:
        return ExpiryState::Valid;
    case CheckedState::Expiring:
        return ExpiryState::ExpiringSoon;
    case CheckedState::Expired:
        return ExpiryState::Expired;
    case CheckedState::NotYetValid:
        return ExpiryState::NotYetValid;
    case CheckedState::Root:
        break;
    }
    // Roots get the same window as CheckedStateOf, so a root is judged as it would be if it
    // counted.
    return ExpiryStateWithin(certificate.validity, outcome.time,
                             std::max(outcome.warning, outcome.critical));
}
