// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "generate/citation_params.h"

#include "generate/date_time_text.h"
#include "generate/wide_integer.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::int32_t kDefaultKeySize = 2048;
constexpr std::int32_t kRsaAlgorithm = 2;

// Pairs a certificate property name with the CertGenParams member that receives its value
// unchanged.
struct CopiedName {
    std::u16string_view name;
    std::u16string CertGenParams::*field;
};

// These eight names are copied as they are. Apart from the two dates and Key Size, any other
// property name is ignored.
constexpr std::array<CopiedName, 8> kCopiedNames{{
    {u"Country Name", &CertGenParams::countryName},
    {u"State or Province Name", &CertGenParams::stateOrProvince},
    {u"Locality Name", &CertGenParams::locality},
    {u"Organization Name", &CertGenParams::organizationName},
    {u"Organizational Unit", &CertGenParams::organizationalUnit},
    {u"Common Name", &CertGenParams::commonName},
    {u"E-mail Address", &CertGenParams::emailAddress},
    {u"Alternative Name(IP Address)", &CertGenParams::ipAddress},
}};

// std::to_string yields ASCII digits, so widening each char gives the same UTF-16 text; for
// example, 365 becomes u"365".
std::u16string DecimalText(long long value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

// Fresh parameters for a new certificate: default key size, RSA, empty texts and the given output
// folder.
CertGenParams MakeNewParams(const std::filesystem::path& folder) {
    CertGenParams params;
    params.keySize = kDefaultKeySize;
    params.keyAlgorithm = kRsaAlgorithm;
    params.outputDirectory = folder;
    return params;
}

CertGenParams MakeCitationParams(const CertPropertyList& properties,
                                 const std::filesystem::path& folder) {
    CertGenParams params;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    // Properties are taken in order, so a later duplicate name overwrites an earlier one.
    for (const CertProperty& property : properties) {
        if (property.name == u"Valid Date From") {
            // A date whose text lacks the pattern leaves its tick at 0.
            if (ContainsDateTimePattern(property.value))
                startTick = ParseDateTimeText(property.value);
        } else if (property.name == u"Valid Date To") {
            if (ContainsDateTimePattern(property.value))
                endTick = ParseDateTimeText(property.value);
        } else if (property.name == u"Key Size") {
            // Key Size is converted by WideTextToInt32; a value outside 1024, 2048 and 4096 later
            // leaves the form's size list unselected.
            params.keySize = WideTextToInt32(property.value);
        } else {
            for (const CopiedName& copied : kCopiedNames) {
                if (property.name == copied.name)
                    params.*copied.field = property.value;
            }
        }
    }
    // Both ticks lie in 0..INT64_MAX, so the difference cannot overflow.
    const std::int64_t span = endTick - startTick;
    // Days are whole days of the span, rounded down; for example, 10.5 days' worth of ticks gives
    // "10". A span of zero or less leaves validDays empty.
    if (span > 0)
        params.validDays = DecimalText(span / kTicksPerDay);
    // The file name is never taken from the properties, and the algorithm is always RSA, whatever
    // the certificate said.
    params.fileName.clear();
    params.keyAlgorithm = kRsaAlgorithm;
    params.outputDirectory = folder;
    return params;
}
