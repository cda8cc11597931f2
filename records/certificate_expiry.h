// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// Where a certificate stands in its validity period at a given moment, and the one rule for how
// that reads in days, which every view and the check share. Every computation is made in whole
// seconds and holds for any date from year 0 to 9999 (RFC 5280's 99991231235959Z included).
#pragma once

#include "inspect/certificate_validity.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

enum class ExpiryState {
    Valid,        // valid, and for more than the warning period yet
    ExpiringSoon, // valid, and expires within the warning period
    Expired,      // past the last second of the period
    NotYetValid,  // before the first second of the period
};

inline constexpr std::chrono::days kExpiryWarning{30};

// The days left of `validity` at `now`: the time from now to notAfter in days, rounded up, so
// that a certificate made now for 397 days has 397 left, one that expires in ten hours has 1, and
// one that expired 579 days and some hours ago has -579 (0 during the first day after it).
long long DaysLeft(const CertificateValidity& validity, std::chrono::system_clock::time_point now);

// The state of `validity` at `now` with a warning period of `warning`: expiring when valid and
// DaysLeft is at most `warning` (any number of days, however large).
ExpiryState ExpiryStateWithin(const CertificateValidity& validity,
                              std::chrono::system_clock::time_point now, std::chrono::days warning);

// ExpiryStateWithin with kExpiryWarning: the window's tint.
ExpiryState ExpiryStateAt(const CertificateValidity& validity,
                          std::chrono::system_clock::time_point now);

// The first second after `now` at which ExpiryStateAt of `validity` may change: the start of the
// period, the start of its last kExpiryWarning, or the second after its end, whichever comes
// first; nothing when all three have passed. Until that second the state stays what it is now.
std::optional<std::chrono::sys_seconds>
NextExpiryStateChange(const CertificateValidity& validity,
                      std::chrono::system_clock::time_point now);

// "valid", "expiring", "expired" or "not-yet-valid".
std::string_view ExpiryStateName(ExpiryState state);

// The window's tooltip of a tinted row: "Expires in N days" (N = DaysLeft; "less than a day" when
// less than one whole day is left), "Expired N days ago" (N = -DaysLeft; "less than a day" during
// the first day) or "Not yet valid: valid from YYYY-MM-DD hh:mm:ss", the date shifted by
// `utcOffset` as the list's date columns are.
std::u16string ExpiryText(const CertificateValidity& validity,
                          std::chrono::system_clock::time_point now,
                          std::chrono::seconds utcOffset);
