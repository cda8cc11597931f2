// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "inspect/certificate_validity.h"

#include "inspect/light_certificate.h"
#include "inspect/openssl_ptr.h"

#include <openssl/err.h>

#include <ctime>
#include <limits>

namespace {

// Converts through the broken-down time that ASN1_TIME_to_tm fills, so both UTCTime and
// GeneralizedTime come out as seconds since the epoch in UTC.
std::optional<std::chrono::sys_seconds> UtcTimePoint(const ASN1_TIME* time) {
    // ASN1_TIME_to_tm takes a null time to mean now.
    struct tm utc {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &utc) != 1)
        return std::nullopt;
    const std::chrono::year_month_day date{
        std::chrono::year{utc.tm_year + 1900},
        std::chrono::month{static_cast<unsigned>(utc.tm_mon + 1)},
        std::chrono::day{static_cast<unsigned>(utc.tm_mday)}};
    // Refuses a date the calendar lacks, such as month 4 day 31, rather than letting sys_days roll
    // it over into the next month.
    if (!date.ok())
        return std::nullopt;
    // Example: 2030-01-02 03:04:05 is the day count for 2030-01-02 plus 3 h, 4 min and 5 s.
    return std::chrono::sys_days{date} + std::chrono::hours{utc.tm_hour} +
           std::chrono::minutes{utc.tm_min} + std::chrono::seconds{utc.tm_sec};
}

// Runs `decode` over all of `der`; the object only when it used every byte.
template <typename Certificate, typename Decode>
Certificate DecodeWhole(std::string_view der, Decode decode) {
    // Default-constructed, so it is empty on every early return. Empty input and input longer than
    // a long can express are refused because the decoder takes its length as a long.
    Certificate certificate;
    if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()))
        return certificate;
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    const auto* end = cursor + der.size();
    certificate.reset(decode(&cursor, static_cast<long>(der.size())));
    // The decoder advances the cursor past what it consumed; bytes left over mean the input is a
    // certificate followed by trailing data, and that is refused like a failed decode.
    if (cursor != end)
        certificate.reset();
    return certificate;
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

std::optional<CertificateValidity> DecodeCertificateValidity(std::string_view der) noexcept {
    // Marks OpenSSL's error queue so that errors queued by a failed light or full decode are
    // dropped at the pop below, leaving the caller's queue as it was.
    ERR_set_mark();
    std::optional<CertificateValidity> validity;
    try {
        // The light layout reads what d2i_X509 reads without decoding the key; the complete
        // parser stays the judge of anything it does not take.
        if (const UniqueLightCertificate light =
                DecodeWhole<UniqueLightCertificate>(der, [](const unsigned char** in, long length) {
                    return DecodeLightCertificate(in, length).release();
                })) {
            // The light decoder is tried first; the full parser runs only when the light one
            // refuses the bytes.
            validity = ValidityOfTimes(light->tbs.validity.notBefore, light->tbs.validity.notAfter);
        } else if (const UniqueX509 full =
                       DecodeWhole<UniqueX509>(der, [](const unsigned char** in, long length) {
                           return d2i_X509(nullptr, in, length);
                       })) {
            validity =
                ValidityOfTimes(X509_get0_notBefore(full.get()), X509_get0_notAfter(full.get()));
        }
    } catch (...) {
        // The function is noexcept, so any exception from either decoder becomes "no period", and
        // execution still reaches the error-queue pop.
        validity.reset();
    }
    ERR_pop_to_mark();
    return validity;
}
