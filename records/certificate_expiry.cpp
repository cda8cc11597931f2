// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/certificate_expiry.h"

#include "jobs/expiry_check.h"

#include "platform/text_codec.h"

namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::seconds;
using std::chrono::system_clock;

// Whole days in `span`, with its unit: "less than a day", "1 day", "N days".
std::u16string DaysText(system_clock::duration span) {
    const long long count = floor<days>(span).count();
    if (count < 1)
        return u"less than a day";
    if (count == 1)
        return u"1 day";
    return Utf8ToUtf16(std::to_string(count)) + u" days";
}

} // namespace

ExpiryState ExpiryStateAt(const CertificateValidity& validity, system_clock::time_point now) {
    return ExpiryStateWithin(validity, now, kExpiryWarning);
}

std::u16string ExpiryText(const CertificateValidity& validity, system_clock::time_point now,
                          seconds utcOffset) {
    switch (ExpiryStateAt(validity, now)) {
    case ExpiryState::NotYetValid:
        return u"Not yet valid: valid from " + LocalDateTimeText(validity.notBefore, utcOffset);
    case ExpiryState::Expired:
        return u"Expired " + DaysText(now - validity.notAfter) + u" ago";
    case ExpiryState::ExpiringSoon:
    case ExpiryState::Valid:
        break;
    }
    return u"Expires in " + DaysText(validity.notAfter - now);
}
