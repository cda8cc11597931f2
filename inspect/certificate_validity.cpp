// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "inspect/certificate_validity.h"

#include "platform/text_codec.h"

#include <openssl/asn1.h>

#include <cstdio>
#include <ctime>

namespace {

std::optional<std::chrono::sys_seconds> UtcTimePoint(const ASN1_TIME* time) {
    // ASN1_TIME_to_tm takes a null time to mean now.
    struct tm utc {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &utc) != 1)
        return std::nullopt;
    const std::chrono::year_month_day date{
        std::chrono::year{utc.tm_year + 1900},
        std::chrono::month{static_cast<unsigned>(utc.tm_mon + 1)},
        std::chrono::day{static_cast<unsigned>(utc.tm_mday)}};
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days{date} + std::chrono::hours{utc.tm_hour} +
           std::chrono::minutes{utc.tm_min} + std::chrono::seconds{utc.tm_sec};
}

} // namespace

std::optional<CertificateValidity> ValidityOfTimes(const ASN1_TIME* notBefore,
                                                   const ASN1_TIME* notAfter) noexcept {
    const std::optional<std::chrono::sys_seconds> from = UtcTimePoint(notBefore);
    const std::optional<std::chrono::sys_seconds> to = UtcTimePoint(notAfter);
    if (!from || !to)
        return std::nullopt;
    return CertificateValidity{*from, *to};
}

std::u16string LocalDateTimeText(std::chrono::sys_seconds time, std::chrono::seconds utcOffset) {
    const std::chrono::local_seconds local{time.time_since_epoch() + utcOffset};
    const std::chrono::local_days day = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{local - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return Utf8ToUtf16(buffer);
}
