#include "inspect/certificate_validity.h"

#include <openssl/asn1.h>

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
