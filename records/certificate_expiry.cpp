// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/certificate_expiry.h"

#include "platform/text_codec.h"

#include <cstdint>

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr std::int64_t kSecondsPerDay = 86400;

// Seconds from `now` (rounded down to its second) to `time`. Whole seconds hold any certificate
// date: year 9999 is 2.5e11 seconds away, where nanoseconds would overflow past 2262.
std::int64_t SecondsUntil(std::chrono::sys_seconds time, system_clock::time_point now) {
    const std::int64_t nowSeconds = std::chrono::floor<seconds>(now).time_since_epoch().count();
    return static_cast<std::int64_t>(time.time_since_epoch().count()) - nowSeconds;
}

// `seconds` in days, rounded up (toward zero below zero).
long long DaysRoundedUp(std::int64_t span) {
    if (span > 0)
        return (span - 1) / kSecondsPerDay + 1;
    return -((-span) / kSecondsPerDay);
}

std::u16string DaysText(long long count) {
    if (count == 1)
        return u"1 day";
    return Utf8ToUtf16(std::to_string(count)) + u" days";
}

} // namespace

long long DaysLeft(const CertificateValidity& validity, system_clock::time_point now) {
    return DaysRoundedUp(SecondsUntil(validity.notAfter, now));
}

ExpiryState ExpiryStateWithin(const CertificateValidity& validity, system_clock::time_point now,
                              days warning) {
    if (SecondsUntil(validity.notBefore, now) > 0)
        return ExpiryState::NotYetValid;
    const std::int64_t left = SecondsUntil(validity.notAfter, now);
    if (left < 0)
        return ExpiryState::Expired;
    if (DaysRoundedUp(left) <= warning.count())
        return ExpiryState::ExpiringSoon;
    return ExpiryState::Valid;
}

ExpiryState ExpiryStateAt(const CertificateValidity& validity, system_clock::time_point now) {
    return ExpiryStateWithin(validity, now, kExpiryWarning);
}

std::optional<std::chrono::sys_seconds> NextExpiryStateChange(const CertificateValidity& validity,
                                                              system_clock::time_point now) {
    // The state is a function of the whole seconds of `now`, and changes only at these seconds:
    // notBefore (valid from then), notAfter less the warning (DaysLeft within it from then), and
    // the second after notAfter (expired from then).
    const std::chrono::sys_seconds second = std::chrono::floor<seconds>(now);
    const std::chrono::sys_seconds moments[] = {
        validity.notBefore, validity.notAfter - kExpiryWarning, validity.notAfter + seconds(1)};
    std::optional<std::chrono::sys_seconds> next;
    for (const std::chrono::sys_seconds moment : moments) {
        if (moment > second && (!next || moment < *next))
            next = moment;
    }
    return next;
}

std::string_view ExpiryStateName(ExpiryState state) {
    switch (state) {
    case ExpiryState::Valid:
        return "valid";
    case ExpiryState::ExpiringSoon:
        return "expiring";
    case ExpiryState::Expired:
        return "expired";
    case ExpiryState::NotYetValid:
        return "not-yet-valid";
    }
    return {};
}

std::u16string ExpiryText(const CertificateValidity& validity, system_clock::time_point now,
                          seconds utcOffset) {
    const std::int64_t left = SecondsUntil(validity.notAfter, now);
    switch (ExpiryStateAt(validity, now)) {
    case ExpiryState::NotYetValid:
        return u"Not yet valid: valid from " + LocalDateTimeText(validity.notBefore, utcOffset);
    case ExpiryState::Expired:
        return u"Expired " +
               (left > -kSecondsPerDay ? std::u16string(u"less than a day")
                                       : DaysText(-DaysRoundedUp(left))) +
               u" ago";
    case ExpiryState::ExpiringSoon:
    case ExpiryState::Valid:
        break;
    }
    return u"Expires in " + (left < kSecondsPerDay ? std::u16string(u"less than a day")
                                                   : DaysText(DaysLeft(validity, now)));
}
