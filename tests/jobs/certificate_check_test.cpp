// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The description of a check of a set of certificates made by OpenSSL: which are trust roots, which
// were issued by a certificate of the set that expires before them, and with chains which chains
// break; and what each costs.

#include "jobs/certificate_check.h"

#include "platform/text_codec.h"
#include "records/certificate_expiry.h"

#include "support/cert_builder.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace std::chrono;

const KeyParams kRootKey = KeyParams::Ec("P-256").Instance("root");
const KeyParams kIntermediateKey = KeyParams::Ec("P-256").Instance("intermediate");
const KeyParams kLeafKey = KeyParams::Ec("P-256").Instance("leaf");
const KeyParams kForgerKey = KeyParams::Ec("P-256").Instance("forger");

constexpr long long kDay = 86400;

long long Now() {
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

NameList Name(const std::string& commonName) {
    return {Attr("2.5.4.10", "Example"), Attr("2.5.4.3", commonName)};
}

// An authority valid from 400 days ago to `days` days from now.
CertAuthority Authority(const KeyParams& key, const std::string& name, long long days,
                        const CertAuthority* issuer = nullptr, long long serial = 1) {
    CertBuilder builder;
    builder.Key(key)
        .Subject(Name(name))
        .Serial(serial)
        .NotBefore(CertTime::Utc(Now() - 400 * kDay))
        .NotAfter(CertTime::Utc(Now() + days * kDay))
        .KeyIdentifiers();
    if (issuer != nullptr)
        builder.SignedBy(*issuer);
    return builder.BuildAuthority();
}

std::string Leaf(const std::string& name, long long days, const CertAuthority* issuer,
                 const KeyParams& key = kLeafKey) {
    CertBuilder builder;
    builder.Key(key)
        .Subject(Name(name))
        .NotBefore(CertTime::Utc(Now() - 400 * kDay))
        .NotAfter(CertTime::Utc(Now() + days * kDay))
        .KeyIdentifiers();
    if (issuer != nullptr)
        builder.SignedBy(*issuer);
    return builder.BuildDer();
}

std::string DerOf(const CertAuthority& authority) {
    return CertificateDer(authority.cert.get());
}

// A set of named certificates and the private keys among its files.
struct Set {
    CheckSet set;
    std::vector<std::string> keys;
    int keyReads = 0;

    Set() {
        set.privateKeys = [this] {
            ++keyReads;
            return keys;
        };
    }
    Set& Add(const std::string& name, const std::string& der) {
        FileRecord record = RecordOfBytes(der, FileKind::Certificate);
        EXPECT_TRUE(record.certificate) << name;
        set.certificates.push_back(
            {Utf8ToUtf16(name), "/etc/ssl/" + name, 0, std::move(record.certificate)});
        return *this;
    }
    Set& Key(const KeyParams& key) {
        keys.push_back(PublicKeyDer(key));
        return *this;
    }

    CheckOutcome Describe(bool includeRoots = false, bool chains = false) const {
        CheckSettings settings;
        settings.time = system_clock::now();
        settings.includeRoots = includeRoots;
        settings.chains = chains;
        settings.trustStore = std::make_shared<TrustStore>(TrustStoreLocations{});
        return DescribeCheck(set, settings);
    }
};

std::map<std::string, CheckedState> States(const CheckOutcome& outcome) {
    std::map<std::string, CheckedState> states;
    for (const CheckedCertificate& certificate : outcome.certificates)
        states[Utf16ToUtf8(certificate.name)] = certificate.state;
    return states;
}

const CheckedCertificate& Named(const CheckOutcome& outcome, const std::string& name) {
    for (const CheckedCertificate& certificate : outcome.certificates) {
        if (certificate.name == Utf8ToUtf16(name))
            return certificate;
    }
    throw std::runtime_error("no certificate " + name);
}

// A self-signed authority is a trust root unless its key is among the checked files; an
// intermediate, a self-signed leaf and a self-issued authority that another key signed count.
TEST(DescribeCheck, TrustRootsAreSelfSignedAuthoritiesWithoutTheirKey) {
    const CertAuthority root = Authority(kRootKey, "Example Root", -5);
    const CertAuthority intermediate = Authority(kIntermediateKey, "Example CA", -3, &root, 2);
    const CertAuthority forger = Authority(kForgerKey, "Other Root", 3000);
    // An authority of the forger's name, its own key, signed by the forger's key.
    const std::string forgedRoot = DerOf(CertBuilder()
                                             .Key(kRootKey)
                                             .Subject(Name("Other Root"))
                                             .NotBefore(CertTime::Utc(Now() - 3 * kDay))
                                             .NotAfter(CertTime::Utc(Now() - 2 * kDay))
                                             .SignedBy(forger)
                                             .BuildAuthority());
    Set set;
    set.Add("root.crt", DerOf(root))
        .Add("intermediate.crt", DerOf(intermediate))
        .Add("self-signed.crt", Leaf("web", -1, nullptr))
        .Add("forged-root.crt", forgedRoot);
    const CheckOutcome outcome = set.Describe();
    EXPECT_EQ(States(outcome), (std::map<std::string, CheckedState>{
                                   {"root.crt", CheckedState::Root},
                                   {"intermediate.crt", CheckedState::Expired},
                                   {"self-signed.crt", CheckedState::Expired},
                                   {"forged-root.crt", CheckedState::Expired},
                               }));
    EXPECT_EQ(set.keyReads, 1);

    // Roots alone never raise the status; counted, or with their key, they do.
    Set roots;
    roots.Add("root.crt", DerOf(root));
    EXPECT_EQ(StatusOfCheck(roots.Describe()), CheckStatus::Fine);
    EXPECT_EQ(StatusOfCheck(roots.Describe(true)), CheckStatus::Expired);
    EXPECT_EQ(Named(roots.Describe(true), "root.crt").state, CheckedState::Expired);
    roots.Key(kRootKey);
    EXPECT_EQ(Named(roots.Describe(), "root.crt").state, CheckedState::Expired);

    // No certificate that may be a root: the keys are not read at all.
    Set leaves;
    leaves.Add("intermediate.crt", DerOf(intermediate))
        .Add("self-signed.crt", Leaf("web", 9, nullptr));
    leaves.Describe();
    EXPECT_EQ(leaves.keyReads, 0);
}

// "its issuer ca.crt expires first": only an issuer of the set that counts, is expiring or expired,
// ends before the certificate, and verifies its signature; a renewed issuer of the same key wins.
TEST(DescribeCheck, AnIssuerOfTheSetThatExpiresFirstIsNamedOnItsCertificate) {
    const CertAuthority root = Authority(kRootKey, "Example Root", 3000);
    const CertAuthority expiring = Authority(kIntermediateKey, "Example CA", 12, &root, 2);
    const CertAuthority renewed = Authority(kIntermediateKey, "Example CA", 2000, &root, 3);
    const CertAuthority lasting = Authority(kIntermediateKey, "Example CA", 400, &root, 4);
    // The expiring issuer's name with another key, and no key identifier to tell them apart:
    // only the signature does.
    const CertAuthority forged = CertBuilder()
                                     .Key(kForgerKey)
                                     .Subject(Name("Example CA"))
                                     .NotBefore(CertTime::Utc(Now() - kDay))
                                     .NotAfter(CertTime::Utc(Now() + 5 * kDay))
                                     .BuildAuthority();
    const CertAuthority expiringRoot = Authority(kRootKey, "Example Root", 10);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<long long> issuerDays; // of web.crt's earlier issuer
        std::string issuerName;
    } cases[] = {
        {"expires first",
         {{"ca.crt", DerOf(expiring)}, {"web.crt", Leaf("web", 200, &expiring)}},
         12,
         "ca.crt"},
        {"renewed beside it",
         {{"ca.crt", DerOf(expiring)},
          {"ca-2.crt", DerOf(renewed)},
          {"web.crt", Leaf("web", 200, &expiring)}},
         std::nullopt,
         ""},
        {"not expiring",
         {{"ca.crt", DerOf(lasting)}, {"web.crt", Leaf("web", 600, &lasting)}},
         std::nullopt,
         ""},
        {"ends after it",
         {{"ca.crt", DerOf(expiring)}, {"web.crt", Leaf("web", 10, &expiring)}},
         std::nullopt,
         ""},
        {"same name, another key",
         {{"forged.crt", DerOf(forged)}, {"web.crt", Leaf("web", 200, &expiring)}},
         std::nullopt,
         ""},
        {"a trust root is not the operator's",
         {{"root.crt", DerOf(expiringRoot)}, {"web.crt", Leaf("web", 200, &expiringRoot)}},
         std::nullopt,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set set;
        for (const auto& [name, der] : c.files)
            set.Add(name, der);
        const CheckOutcome outcome = set.Describe();
        const CheckedCertificate& web = Named(outcome, "web.crt");
        ASSERT_EQ(web.earlierIssuer.has_value(), c.issuerDays.has_value());
        EXPECT_EQ(NeedsAction(web), c.issuerDays.has_value() || web.state != CheckedState::Valid);
        if (!c.issuerDays)
            continue;
        EXPECT_EQ(web.earlierIssuer->daysLeft, *c.issuerDays);
        EXPECT_EQ(Utf16ToUtf8(web.earlierIssuer->name), c.issuerName);
        EXPECT_EQ(StatusOfCertificate(web, outcome), CheckStatus::Fine);
    }
    // Counted, the expiring root is the issuer that expires first.
    Set counted;
    counted.Add("root.crt", DerOf(expiringRoot)).Add("web.crt", Leaf("web", 200, &expiringRoot));
    EXPECT_TRUE(Named(counted.Describe(true), "web.crt").earlierIssuer);
}

// With chains, an incomplete or invalid chain is a warning named on its certificate's line; the
// chains end at this system's store (here one of the test's own) or at an untrusted root.
TEST(DescribeCheck, ChainsThatBreakAreWarnings) {
    const CertAuthority root = Authority(kRootKey, "Example Root", 3000);
    const CertAuthority intermediate = Authority(kIntermediateKey, "Example CA", 2000, &root, 2);
    const std::string notAuthority = CertBuilder()
                                         .Key(kForgerKey)
                                         .Subject(Name("Web Server"))
                                         .NotBefore(CertTime::Utc(Now() - kDay))
                                         .NotAfter(CertTime::Utc(Now() + 900 * kDay))
                                         .SignedBy(intermediate)
                                         .BuildDer();
    CertAuthority serverAsIssuer{std::shared_ptr<X509>(CertBuilder()
                                                           .Key(kForgerKey)
                                                           .Subject(Name("Web Server"))
                                                           .SignedBy(intermediate)
                                                           .Build()
                                                           .release(),
                                                       OpenSslDelete()),
                                 kForgerKey};
    // The orphan's issuer is missing from the set.
    const CertAuthority elsewhere = Authority(kForgerKey, "Elsewhere CA", 3000);
    Set set;
    set.Add("root.crt", DerOf(root))
        .Add("ca.crt", DerOf(intermediate))
        .Add("web.crt", Leaf("web", 300, &intermediate))
        .Add("orphan.crt", Leaf("orphan", 300, &elsewhere))
        .Add("server.crt", notAuthority)
        .Add("below-server.crt", Leaf("below", 300, &serverAsIssuer));

    const CheckOutcome plain = set.Describe();
    EXPECT_EQ(StatusOfCheck(plain), CheckStatus::Fine);
    EXPECT_FALSE(Named(plain, "web.crt").chain);

    const CheckOutcome chained = set.Describe(false, true);
    EXPECT_TRUE(chained.chainsChecked);
    EXPECT_EQ(StatusOfCheck(chained), CheckStatus::Expiring);
    EXPECT_EQ(Named(chained, "web.crt").chain, ChainStatus::UntrustedRoot);
    EXPECT_EQ(Named(chained, "web.crt").chainProblem, u"");
    EXPECT_EQ(Named(chained, "server.crt").chain, ChainStatus::UntrustedRoot);
    EXPECT_FALSE(Named(chained, "root.crt").chain) << "a trust root that is left out";
    EXPECT_EQ(Named(chained, "orphan.crt").chain, ChainStatus::Incomplete);
    EXPECT_EQ(Named(chained, "orphan.crt").chainProblem,
              u"chain incomplete: issuer \"CN=Elsewhere CA,O=Example\" not found");
    EXPECT_EQ(Named(chained, "below-server.crt").chain, ChainStatus::Invalid);
    EXPECT_EQ(Named(chained, "below-server.crt").chainProblem,
              u"chain invalid: issuer server.crt is not a certificate authority");
    EXPECT_EQ(StatusOfCertificate(Named(chained, "orphan.crt"), chained), CheckStatus::Expiring);
    EXPECT_TRUE(NeedsAction(Named(chained, "orphan.crt")));
    EXPECT_FALSE(NeedsAction(Named(chained, "web.crt")));
}

} // namespace
