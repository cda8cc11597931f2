// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/certificate_rows.h"
#include "inspect/certificate_validity.h"
#include "support/cert_builder.h"
#include "support/certificate_validity_bytes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::sys_seconds;

// Converts whole seconds since the epoch to sys_seconds, the type of the validity fields being
// compared.
sys_seconds At(long long seconds) {
    return sys_seconds{std::chrono::seconds{seconds}};
}

TEST(CertificateValidityTest, ReadsBothTimesAsUtcWhateverTheirAsn1Type) {
    struct Case {
        const char* what;
        CertTime from, to;
        long long fromSeconds, toSeconds;
    } cases[] = {
        {"UTCTime", CertTime::UtcTime("240101000000Z"), CertTime::UtcTime("250630235959Z"),
         1704067200, 1751327999},
        {"GeneralizedTime after 2049", CertTime::Utc(1704067200),
         CertTime::GeneralizedTime("20991231235959Z"), 1704067200, 4102444799},
        {"time of day kept", CertTime::Utc(1704067200 + 3723), CertTime::Utc(1704067200 + 86399),
         1704067200 + 3723, 1704067200 + 86399},
    };
    // Worked values: 1751327999 is 2025-06-30 23:59:59 UTC, and 4102444799 is 2099-12-31 23:59:59,
    // past UTCTime's 2049 range. 3723 s is 01:02:03 and 86399 s is 23:59:59, so the time of day
    // survives.
    for (const Case& c : cases) {
        const std::string der = CertBuilder().NotBefore(c.from).NotAfter(c.to).BuildDer();
        const std::optional<CertificateValidity> validity = DecodeCertificateValidity(der);
        ASSERT_TRUE(validity) << c.what;
        EXPECT_EQ(validity->notBefore, At(c.fromSeconds)) << c.what;
        EXPECT_EQ(validity->notAfter, At(c.toSeconds)) << c.what;
    }
}

// Only bytes that are exactly one DER certificate give a period. Empty input, a trailing or
// missing byte, PEM text, a key and an impossible month 13 all give nullopt.
TEST(CertificateValidityTest, OnlyBytesThatAreOneCertificateHaveAPeriod) {
    const std::string der = CertBuilder().BuildDer();
    ASSERT_TRUE(DecodeCertificateValidity(der));
    EXPECT_FALSE(DecodeCertificateValidity(""));
    EXPECT_FALSE(DecodeCertificateValidity(der + '\0'));
    EXPECT_FALSE(DecodeCertificateValidity(der.substr(0, der.size() - 1)));
    EXPECT_FALSE(DecodeCertificateValidity(DerToPem(der)));
    EXPECT_FALSE(DecodeCertificateValidity(PrivateKeyDer(KeyParams::Rsa(2048))));
    // A time that is no time.
    EXPECT_FALSE(DecodeCertificateValidity(
        CertBuilder().NotAfter(CertTime::UtcTime("251340000000Z")).BuildDer()));
}

TEST(CertificateValidityTest, ARowKeepsThePeriodAlsoWhereItsListEndsInAnError) {
    TempFolder temp;
    // No alternative-name extension: the list stops after the signature algorithm.
    const auto noSan = temp.path() / "nosan.crt";
    WriteFileBytes(noSan, CertBuilder()
                              .NotBefore(CertTime::Utc(1704067200))
                              .NotAfter(CertTime::Utc(1735689599))
                              .BuildDer());
    // ReadListedFile returns the property list together with a record whose period is decoded
    // separately. 1735689599 is 2024-12-31 23:59:59 UTC.
    const ListedFile file = ReadListedFile(noSan, CurrentUtcOffset());
    // Exactly two entries, the signature and the Error, match the decoder's own list for this
    // file.
    ASSERT_EQ(file.properties.size(), 2u);
    EXPECT_EQ(file.properties.back().name, u"Error");
    EXPECT_EQ(file.properties, ReadCertificateProperties(noSan));
    ASSERT_TRUE(ValidityOfRecord(file.record));
    EXPECT_EQ(*ValidityOfRecord(file.record),
              (CertificateValidity{At(1704067200), At(1735689599)}));

    // A PEM certificate: the row's list is the decoder's (DER only), the record has the period.
    const auto pem = temp.path() / "pem.crt";
    WriteFileBytes(pem, DerToPem(CertBuilder()
                                     .NotBefore(CertTime::Utc(1704067200))
                                     .NotAfter(CertTime::Utc(1735689599))
                                     .BuildDer()));
    // The list rejects PEM because the decoder takes DER only, yet the record still holds the
    // period.
    const ListedFile pemFile = ReadListedFile(pem, CurrentUtcOffset());
    EXPECT_EQ(pemFile.properties,
              (CertPropertyList{{u"Error", u"Failed to create certificate context."}}));
    EXPECT_EQ(ValidityOfRecord(pemFile.record),
              (CertificateValidity{At(1704067200), At(1735689599)}));

    const ListedFile missing = ReadListedFile(temp.path() / "missing.crt", CurrentUtcOffset());
    EXPECT_FALSE(ValidityOfRecord(missing.record));
    EXPECT_EQ(missing.properties, (CertPropertyList{{u"Error", u"Failed to open file."}}));
    // A file that cannot be opened is marked readFailed, shows the open error, and gets no period.
    EXPECT_TRUE(missing.readFailed);
    // Keys and requests are not certificates, whatever their bytes.
    const auto key = temp.path() / "web.key";
    // Certificate bytes stored under a .key name get no period. The row's properties are whatever
    // PropertiesOfListedFile gives for that path.
    WriteFileBytes(key, CertBuilder().BuildDer());
    EXPECT_FALSE(ValidityOfRecord(ReadListedFile(key, CurrentUtcOffset()).record));
    EXPECT_EQ(ReadListedFile(key, CurrentUtcOffset()).properties, PropertiesOfListedFile(key));
}

} // namespace
