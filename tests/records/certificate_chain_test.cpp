// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/certificate_chain.h"

#include "inspect/parse_whole.h"

#include "support/cert_builder.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <cstdio>
#include <functional>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every Pki and case in these tests signs with these fixed keys, so a certificate renewed with
// kIntermediateKey carries the same key as pki.intermediate; the rebuild test relies on this when
// it expects the leaves' signatures to be known already.
const KeyParams kRootKey = KeyParams::Rsa(2048).Instance("root");
const KeyParams kIntermediateKey = KeyParams::Rsa(2048).Instance("intermediate");
const KeyParams kLeafKey = KeyParams::Ec("P-256");
const KeyParams kForgerKey = KeyParams::Rsa(2048).Instance("forger");

// The subject is printed as "CN=<commonName>,O=Example", as the tests' subject and missing-issuer
// expectations show, so two certificates get the same name exactly when their common names match.
NameList Name(const std::string& commonName) {
    return {Attr("2.5.4.10", "Example"), Attr("2.5.4.3", commonName)};
}

// Parses the DER through the same record reader a check uses, so the chains get records of the
// same form as in real use; it throws instead of returning null so that bad builder output fails
// the test where it arises.
std::shared_ptr<const CertificateRecord> RecordOf(const std::string& der) {
    FileRecord record = RecordOfBytes(der, FileKind::Certificate);
    if (!record.certificate)
        throw std::runtime_error("not a certificate");
    return std::move(record.certificate);
}

// The DER form of an authority's certificate, used both to put it into a set and to compare with
// the bytes a chain link keeps.
std::string DerOf(const CertAuthority& authority) {
    return CertificateDer(authority.cert.get());
}

// A root, an intermediate it issued and a leaf the intermediate issued, all with key
// identifiers, as a certification authority makes them.
struct Pki {
    // Self-signed, since it has no SignedBy, and with key identifiers so that the intermediate's
    // authority key identifier can point at it.
    CertAuthority root =
        CertBuilder().Key(kRootKey).Subject(Name("Example Root")).KeyIdentifiers().BuildAuthority();
    // Signed by the root's key, with its own key identifiers, so leaves made by Leaf() name it by
    // both subject and key identifier.
    CertAuthority intermediate = CertBuilder()
                                     .Key(kIntermediateKey)
                                     .Subject(Name("Example Intermediate"))
                                     .SignedBy(root)
                                     .Serial(2)
                                     .KeyIdentifiers()
                                     .BuildAuthority();

    // Returns the builder rather than DER so a caller can still change the serial, the issuer name
    // or the inner signature algorithm before BuildDer; unless overridden, every leaf gets serial
    // 3 and differs from the others only in its subject.
    CertBuilder Leaf(const std::string& name) const {
        CertBuilder builder;
        builder.Key(kLeafKey).Subject(Name(name)).SignedBy(intermediate).Serial(3).KeyIdentifiers();
        return builder;
    }
};

// A set of named files and their chains, with a trust store of its own.
class ChainSet {
public:
    // Each set gets a store of its own; with empty locations no system roots are found, so chains
    // end at the folder's root ("untrusted-root"). m_store is declared before m_chains, so it is
    // built before m_chains takes it.
    explicit ChainSet(TrustStoreLocations locations = {})
        : m_store(std::make_shared<TrustStore>(std::move(locations))), m_chains(m_store) {}

    // The file name doubles as the display name; only PutAs can give a known id another name.
    CertificateId Put(const std::string& file, const std::string& der) {
        return PutAs(file, file, der);
    }
    // Puts `der` as the file first put as `file`, now named `name`.
    CertificateId PutAs(const std::string& file, const std::string& name, const std::string& der) {
        // emplace leaves an existing entry alone, so putting a known file again keeps its first id
        // and models a changed file instead of a new one. New files get the count plus one:
        // root.crt, intermediate.crt and web.crt put in that order get 1, 2 and 3.
        const auto [slot, added] = m_ids.emplace(file, m_ids.size() + 1);
        // The display name goes in apart from the id, which is how a rename keeps the
        // certificate's identity and its chain's dependents.
        m_chains.Put(slot->second, name, RecordOf(der));
        return slot->second;
    }
    // at() throws for a file never put, which keeps a misspelled name in a test from passing
    // silently.
    void Remove(const std::string& file) { m_chains.Remove(m_ids.at(file)); }
    CertificateId Id(const std::string& file) const { return m_ids.at(file); }

    // Brings the chains up to date; the counters' change since the last call.
    ChainCounters Update() {
        m_chains.Update();
        // Counters() is cumulative over the set's life, so the change is the difference from
        // m_last; if chainsBuilt went from 8 to 9, the step reports 1.
        const ChainCounters now = m_chains.Counters();
        const ChainCounters change{now.chainsBuilt - m_last.chainsBuilt,
                                   now.signatureChecks - m_last.signatureChecks,
                                   now.keysDecoded - m_last.keysDecoded};
        // Stored so the next Update reports only the work done after this one.
        m_last = now;
        return change;
    }

    // Updates first, because a Put or Remove shows in ChainOf only after an Update; a test that
    // calls Chain always sees every change so far.
    CertificateChain Chain(const std::string& file) {
        Update();
        // Null when no chain has been built for the id, for example for a file that has been
        // removed.
        const std::shared_ptr<const CertificateChain> chain = m_chains.ChainOf(m_ids.at(file));
        if (!chain)
            throw std::runtime_error("no chain for " + file);
        // Copied out so the test keeps a snapshot that later Puts and Updates cannot change.
        return *chain;
    }

    // Direct access for tests that must read the chains without the Update that Chain() performs.
    CertificateChains& chains() { return m_chains; }
    TrustStore& store() { return *m_store; }

private:
    std::shared_ptr<TrustStore> m_store;
    CertificateChains m_chains;
    // File name to id in order of first Put; never erased, so Remove keeps the id and a later Put
    // reuses it.
    std::map<std::string, CertificateId> m_ids;
    // The counters as they stood at the previous Update, subtracted from the current ones.
    ChainCounters m_last;
};

// The links as "file" for the set's and "system" for the store's.
std::vector<std::string> Places(const CertificateChain& chain) {
    // A link's file is the name given at its last Put, so a renamed file shows its new name, as
    // "b-renamed.crt" does in the rebuild test.
    std::vector<std::string> places;
    for (const ChainLink& link : chain.links)
        places.push_back(link.source == ChainSource::System ? "system" : link.file.string());
    return places;
}

// A std::string, so EXPECT_EQ failures print the interface word instead of an enum value.
std::string Status(const CertificateChain& chain) {
    return std::string(ChainStatusName(chain.status));
}

// The name a hashed certificate folder uses: the subject hash as eight lowercase hex digits plus
// ".0", so a hash of 0x9d66eef0 gives "9d66eef0.0"; the buffer of 16 bytes holds those 10
// characters and the terminator.
std::string SubjectHashName(const X509* cert) {
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(const_cast<X509*>(cert)));
    return name;
}

// A fixed instant, so the expiry states in these tests do not depend on the clock of the machine
// that runs them.
constexpr std::chrono::sys_seconds kNow{std::chrono::sys_days{2026y / 6 / 1}};

} // namespace

// These words are what callers see, so a changed enum must not change them.
TEST(CertificateChain, StatusAndSourceNamesAreTheInterfaceWords) {
    EXPECT_EQ(ChainStatusName(ChainStatus::Trusted), "trusted");
    EXPECT_EQ(ChainStatusName(ChainStatus::UntrustedRoot), "untrusted-root");
    EXPECT_EQ(ChainStatusName(ChainStatus::Incomplete), "incomplete");
    EXPECT_EQ(ChainStatusName(ChainStatus::Invalid), "invalid");
    EXPECT_EQ(ChainStatusName(ChainStatus::SelfSigned), "self-signed");
    EXPECT_EQ(ChainSourceName(ChainSource::Folder), "folder");
    EXPECT_EQ(ChainSourceName(ChainSource::System), "system");
}

TEST(CertificateChain, FolderWithItsOwnRootAndIntermediateEndsAtAnUntrustedRoot) {
    const Pki pki;
    const std::string leafDer = pki.Leaf("web.example").BuildDer();
    ChainSet set;
    set.Put("root.crt", DerOf(pki.root));
    set.Put("intermediate.crt", DerOf(pki.intermediate));
    set.Put("web.crt", leafDer);

    // Chain() builds all three files' chains in one Update, so the leaf's chain can use the
    // intermediate and root put before it.
    const CertificateChain leaf = set.Chain("web.crt");
    EXPECT_EQ(Status(leaf), "untrusted-root");
    EXPECT_EQ(leaf.problem, ChainProblem::None);
    // Links go from the certificate itself up toward the root, one per certificate.
    EXPECT_EQ(Places(leaf), (std::vector<std::string>{"web.crt", "intermediate.crt", "root.crt"}));
    ASSERT_EQ(leaf.links.size(), 3u);
    EXPECT_EQ(leaf.links[0].id, set.Id("web.crt"));
    EXPECT_EQ(leaf.links[0].subject, u"CN=web.example,O=Example");
    EXPECT_EQ(leaf.links[1].subject, u"CN=Example Intermediate,O=Example");
    EXPECT_EQ(leaf.links[2].subject, u"CN=Example Root,O=Example");
    // Each link's hash is the one the record reader computes for that certificate's DER.
    EXPECT_EQ(leaf.links[0].sha256, RecordOf(leafDer)->sha256);
    EXPECT_EQ(leaf.links[2].sha256, RecordOf(DerOf(pki.root))->sha256);
    ASSERT_TRUE(leaf.links[1].validity.has_value());
    EXPECT_EQ(leaf.links[1].validity->notAfter,
              std::chrono::sys_seconds{std::chrono::sys_days{2034y / 1 / 1}});
    // With an empty store every link comes from the folder.
    for (const ChainLink& link : leaf.links)
        EXPECT_EQ(link.source, ChainSource::Folder);
    // Each link holds its certificate, for whoever sends the chain on.
    ASSERT_NE(leaf.links[1].certificate, nullptr);
    EXPECT_EQ(leaf.links[1].certificate->der, DerOf(pki.intermediate));
    EXPECT_EQ(leaf.links[0].certificate->der, leafDer);
    // A folder link is named by its file; a link from the system store is named by its subject, as
    // the trust store test shows.
    EXPECT_EQ(ChainLinkName(leaf.links[1]), u"intermediate.crt");
    EXPECT_EQ(ChainStatusWords(leaf), u"it ends at a root that this system does not trust");

    const CertificateChain intermediate = set.Chain("intermediate.crt");
    EXPECT_EQ(Status(intermediate), "untrusted-root");
    EXPECT_EQ(Places(intermediate), (std::vector<std::string>{"intermediate.crt", "root.crt"}));

    // The root is its own issuer.
    const CertificateChain root = set.Chain("root.crt");
    // A chain of just its own certificate reports "self-signed", not "untrusted-root", even for
    // the root of this folder.
    EXPECT_EQ(Status(root), "self-signed");
    EXPECT_EQ(Places(root), std::vector<std::string>{"root.crt"});
    EXPECT_EQ(ChainStatusWords(root), u"the certificate is its own issuer");

    // A certificate made as NEW makes them: no extensions, its own issuer.
    set.Put("new.crt", CertBuilder().Key(kLeafKey).Subject(Name("new")).BuildDer());
    // Built without SignedBy or KeyIdentifiers, so its issuer is its subject and no authority key
    // identifier points elsewhere.
    EXPECT_EQ(Status(set.Chain("new.crt")), "self-signed");
}

TEST(CertificateChain, MissingIntermediateIsNamed) {
    const Pki pki;
    ChainSet set;
    set.Put("root.crt", DerOf(pki.root));
    set.Put("web.crt", pki.Leaf("web.example").BuildDer());
    // Without the intermediate in the folder, the search stops at the leaf.
    const CertificateChain chain = set.Chain("web.crt");
    EXPECT_EQ(Status(chain), "incomplete");
    EXPECT_EQ(chain.problem, ChainProblem::IssuerMissing);
    // problemLink indexes links: 0 is the leaf, whose issuer was not found.
    EXPECT_EQ(chain.problemLink, 0u);
    // The missing issuer is the name the leaf states for its issuer, which the status words quote.
    EXPECT_EQ(chain.missingIssuer, u"CN=Example Intermediate,O=Example");
    EXPECT_EQ(Places(chain), std::vector<std::string>{"web.crt"});
    EXPECT_EQ(ChainStatusWords(chain),
              u"the issuer of web.crt (CN=Example Intermediate,O=Example) is in neither the "
              u"folder nor this system's trust store");
}

TEST(CertificateChain, ForgedIssuerNameIsNeverTakenForTheIssuer) {
    const Pki pki;
    // The forger's own authority of the same name, with another key.
    const CertAuthority forger = CertBuilder()
                                     .Key(kForgerKey)
                                     .Subject(Name("Example Intermediate"))
                                     .KeyIdentifiers()
                                     .BuildAuthority();
    // The real intermediate's subject key identifier, copied into one forged case; the assertion
    // keeps that case from copying an empty value.
    const std::string realKeyId = SubjectKeyIdOf(pki.intermediate.cert.get());
    ASSERT_FALSE(realKeyId.empty());
    // A base builder with the intermediate's name but the forger's key as signer; each case copies
    // it so no case changes another's builder.
    const CertBuilder forged =
        CertBuilder().Key(kLeafKey).Subject(Name("bank.example")).SignedBy(forger);
    struct Case {
        const char* name;
        std::string der;
        std::string status;
        ChainProblem problem;
    } cases[] = {
        // Nothing but the name: the folder's certificate of that name does not verify it.
        {"name only", CertBuilder(forged).BuildDer(), "invalid", ChainProblem::SignatureFails},
        // The real intermediate's key identifier copied as well: still its key does not verify.
        {"copied key identifier",
         CertBuilder(forged).RawExtension("2.5.29.35", AuthorityKeyIdDer(realKeyId)).BuildDer(),
         "invalid", ChainProblem::SignatureFails},
        // The forger's own key identifier: no certificate of the folder has that one.
        {"own key identifier", CertBuilder(forged).KeyIdentifiers().BuildDer(), "incomplete",
         ChainProblem::IssuerMissing},
    };
    // A fresh set per case, so nothing built in one case can serve as an issuer in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainSet set;
        set.Put("root.crt", DerOf(pki.root));
        set.Put("intermediate.crt", DerOf(pki.intermediate));
        set.Put("bank.crt", c.der);
        const CertificateChain chain = set.Chain("bank.crt");
        EXPECT_EQ(Status(chain), c.status);
        EXPECT_EQ(chain.problem, c.problem);
        EXPECT_EQ(Places(chain), std::vector<std::string>{"bank.crt"});
        // The missing issuer is reported for a failed signature as well as for an issuer not
        // found.
        EXPECT_EQ(chain.missingIssuer, u"CN=Example Intermediate,O=Example");
        // rejectedIssuers lists the folder certificates that matched the issuer by name or key
        // identifier but whose key did not verify the signature; when no candidate matched, it
        // stays empty.
        if (c.problem == ChainProblem::SignatureFails) {
            EXPECT_EQ(chain.rejectedIssuers,
                      std::vector<CertificateId>{set.Id("intermediate.crt")});
            EXPECT_EQ(ChainStatusWords(chain), u"no certificate named CN=Example "
                                               u"Intermediate,O=Example verifies the signature "
                                               u"of bank.crt");
        } else {
            EXPECT_TRUE(chain.rejectedIssuers.empty());
        }
    }
}

TEST(CertificateChain, TamperedCertificatesDoNotVerify) {
    const Pki pki;
    std::string flipped = pki.Leaf("web.example").BuildDer();
    // The leaf's last DER byte is flipped, so the issuer is still found by name and key identifier
    // but its signature must fail.
    flipped.back() ^= 0x01; // in the signature
    // Only the algorithm identifier in the signed part changes; like the flipped byte, it must
    // give "invalid" with SignatureFails, not "incomplete".
    const std::string otherInnerAlgorithm =
        pki.Leaf("web.example").TbsSignatureOid("1.2.840.113549.1.1.5").BuildDer();
    for (const auto& [name, der] :
         {std::pair{"signature", flipped}, std::pair{"inner algorithm", otherInnerAlgorithm}}) {
        SCOPED_TRACE(name);
        ChainSet set;
        set.Put("root.crt", DerOf(pki.root));
        set.Put("intermediate.crt", DerOf(pki.intermediate));
        set.Put("web.crt", der);
        const CertificateChain chain = set.Chain("web.crt");
        EXPECT_EQ(Status(chain), "invalid");
        EXPECT_EQ(chain.problem, ChainProblem::SignatureFails);
    }
}

// Each case makes its own intermediate under the shared root and signs the leaf with that case's
// key and digest; Ed25519 takes no separate digest, so its case passes an empty one.
TEST(CertificateChain, EverySignatureAlgorithmOfOpenSslVerifies) {
    const Pki pki;
    struct Case {
        const char* name;
        KeyParams key;
        std::string digest;
        bool pss;
    } cases[] = {
        {"ECDSA P-256", KeyParams::Ec("P-256").Instance("ca"), "SHA256", false},
        {"ECDSA P-384", KeyParams::Ec("P-384").Instance("ca"), "SHA384", false},
        {"Ed25519", KeyParams::Ed25519().Instance("ca"), "", false},
        {"RSA-PSS", kIntermediateKey, "SHA256", true},
        {"RSA SHA-1", kIntermediateKey, "SHA1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's intermediate carries key identifiers, so the leaf's issuer is found by key
        // identifier as well as by name.
        const CertAuthority authority = CertBuilder()
                                            .Key(c.key)
                                            .Subject(Name("Other Intermediate"))
                                            .SignedBy(pki.root)
                                            .KeyIdentifiers()
                                            .BuildAuthority();
        ChainSet set;
        set.Put("root.crt", DerOf(pki.root));
        set.Put("other.crt", DerOf(authority));
        set.Put("web.crt", CertBuilder()
                               .Key(kLeafKey)
                               .Subject(Name("web.example"))
                               .SignedBy(authority)
                               .Digest(c.digest)
                               .RsaPss(c.pss)
                               .BuildDer());
        const CertificateChain chain = set.Chain("web.crt");
        // "untrusted-root", not "trusted", because the set's store has no locations.
        EXPECT_EQ(Status(chain), "untrusted-root");
        EXPECT_EQ(Places(chain), (std::vector<std::string>{"web.crt", "other.crt", "root.crt"}));
    }
}

TEST(CertificateChain, NamesAreComparedAsOpenSslComparesThem) {
    const Pki pki;
    // The leaf names its issuer in another string type, other letter case and other spacing.
    const std::string leaf =
        pki.Leaf("web.example")
            .Issuer({Attr("2.5.4.10", "EXAMPLE", V_ASN1_PRINTABLESTRING),
                     Attr("2.5.4.3", "example   intermediate", V_ASN1_PRINTABLESTRING)})
            .BuildDer();
    ChainSet set;
    set.Put("root.crt", DerOf(pki.root));
    set.Put("intermediate.crt", DerOf(pki.intermediate));
    set.Put("web.crt", leaf);
    EXPECT_EQ(Places(set.Chain("web.crt")),
              (std::vector<std::string>{"web.crt", "intermediate.crt", "root.crt"}));
}

TEST(CertificateChain, ExpiryOfEveryLinkIsReportedBesideTheStatus) {
    const Pki pki;
    const CertAuthority expired = CertBuilder()
                                      .Key(kIntermediateKey)
                                      .Subject(Name("Example Intermediate"))
                                      .SignedBy(pki.root)
                                      .Serial(5)
                                      .NotAfter(CertTime::Utc(1735689600)) // 2025-01-01
                                      .KeyIdentifiers()
                                      .BuildAuthority();
    ChainSet set;
    set.Put("root.crt", DerOf(pki.root));
    // The only intermediate in the folder has expired, yet it is still taken as the issuer.
    set.Put("old-intermediate.crt", DerOf(expired));
    set.Put("web.crt", pki.Leaf("web.example").BuildDer());
    const CertificateChain chain = set.Chain("web.crt");
    // Expiry does not change the chain status; it is reported on its own by ExpiryOfChain.
    EXPECT_EQ(Status(chain), "untrusted-root");
    EXPECT_EQ(Places(chain),
              (std::vector<std::string>{"web.crt", "old-intermediate.crt", "root.crt"}));
    // One state per link, in link order; firstToEnd is the index of the link that ends first, here
    // 1, the expired intermediate.
    const ChainExpiry expiry = ExpiryOfChain(chain, kNow);
    EXPECT_EQ(expiry.states, (std::vector<std::optional<ExpiryState>>{
                                 ExpiryState::Valid, ExpiryState::Expired, ExpiryState::Valid}));
    EXPECT_EQ(expiry.firstToEnd, 1u);
    EXPECT_TRUE(expiry.AnyOutOfDate());

    // With the renewed intermediate beside it, the one valid longer is taken.
    set.Put("intermediate.crt", DerOf(pki.intermediate));
    const CertificateChain renewed = set.Chain("web.crt");
    EXPECT_EQ(Places(renewed),
              (std::vector<std::string>{"web.crt", "intermediate.crt", "root.crt"}));
    const ChainExpiry valid = ExpiryOfChain(renewed, kNow);
    EXPECT_FALSE(valid.AnyOutOfDate());
    EXPECT_EQ(valid.firstToEnd, 0u); // all end together: the lowest link
}

TEST(CertificateChain, IssuerWithoutAuthorityMakesTheChainInvalid) {
    const Pki pki;
    // Makes a "Web Server" certificate under the intermediate, signed with the forger key; when
    // authority is false it wraps the plain certificate by hand, so the case can still sign the
    // client while its certificate lacks an authority's marks.
    const auto issuedBy = [&](CertBuilder issuer, bool authority) {
        issuer.Key(kForgerKey).Subject(Name("Web Server")).SignedBy(pki.intermediate).Serial(9);
        issuer.KeyIdentifiers();
        if (authority)
            return issuer.BuildAuthority();
        // The builder's owning pointer is released into a shared_ptr with OpenSSL's deleter, the
        // form CertAuthority holds.
        return CertAuthority{std::shared_ptr<X509>(issuer.Build().release(), OpenSslDelete()),
                             kForgerKey};
    };
    struct Case {
        const char* name;
        CertAuthority issuer;
    } cases[] = {
        {"no basic constraints", issuedBy(CertBuilder(), false)},
        {"basic constraints without cA",
         issuedBy(CertBuilder().RawExtension("2.5.29.19", std::string("\x30\x00", 2), true),
                  false)},
        {"key usage without keyCertSign",
         issuedBy(CertBuilder().RawExtension("2.5.29.15", KeyUsageDer({0, 2}), true), true)},
    };
    // Each case puts the non-authority issuer into the folder as server.crt and a client
    // certificate it signed as client.crt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainSet set;
        set.Put("root.crt", DerOf(pki.root));
        set.Put("intermediate.crt", DerOf(pki.intermediate));
        set.Put("server.crt", DerOf(c.issuer));
        set.Put("client.crt", CertBuilder()
                                  .Key(kLeafKey)
                                  .Subject(Name("client"))
                                  .SignedBy(c.issuer)
                                  .KeyIdentifiers()
                                  .BuildDer());
        const CertificateChain chain = set.Chain("client.crt");
        EXPECT_EQ(Status(chain), "invalid");
        EXPECT_EQ(chain.problem, ChainProblem::NotAuthority);
        // Link 1 is server.crt, the issuer that may not issue; the chain stops there, so root and
        // intermediate are not in its links.
        EXPECT_EQ(chain.problemLink, 1u);
        EXPECT_EQ(Places(chain), (std::vector<std::string>{"client.crt", "server.crt"}));
        EXPECT_EQ(ChainStatusWords(chain),
                  u"the issuer of client.crt, server.crt, may not issue certificates");
        // The issuer's own chain is sound.
        EXPECT_EQ(Status(set.Chain("server.crt")), "untrusted-root");
    }
}

TEST(CertificateChain, PathLengthOfAnAuthorityIsKept) {
    // A root with path length 0, under which no further authority may stand; the intermediate
    // below it breaks that limit only in chains that go through the intermediate to another
    // certificate.
    const CertAuthority root = CertBuilder()
                                   .Key(kRootKey)
                                   .Subject(Name("Narrow Root"))
                                   .PathLength(0)
                                   .KeyIdentifiers()
                                   .BuildAuthority();
    const CertAuthority intermediate = CertBuilder()
                                           .Key(kIntermediateKey)
                                           .Subject(Name("Example Intermediate"))
                                           .SignedBy(root)
                                           .KeyIdentifiers()
                                           .BuildAuthority();
    ChainSet set;
    set.Put("root.crt", DerOf(root));
    set.Put("intermediate.crt", DerOf(intermediate));
    // The leaf has no subject set; only its signature by the intermediate matters here.
    set.Put("web.crt", CertBuilder().Key(kLeafKey).SignedBy(intermediate).BuildDer());
    const CertificateChain chain = set.Chain("web.crt");
    EXPECT_EQ(Status(chain), "invalid");
    EXPECT_EQ(chain.problem, ChainProblem::PathTooLong);
    // Link 2 is the root, whose path length the chain breaks: web.crt, intermediate.crt, root.crt.
    EXPECT_EQ(chain.problemLink, 2u);
    EXPECT_EQ(ChainStatusWords(chain), u"the issuer of intermediate.crt, root.crt, allows fewer "
                                       u"certification authorities below it");
    // No authority stands between the root and the intermediate.
    EXPECT_EQ(Status(set.Chain("intermediate.crt")), "untrusted-root");
}

TEST(CertificateChain, AuthoritiesThatIssuedEachOtherEndTheSearch) {
    // a0 only signs b and is never put into the set; a has the same name and key as a0 but is
    // signed by b, so the folder holds a loop with no root.
    const CertAuthority a0 = CertBuilder().Key(kRootKey).Subject(Name("A")).BuildAuthority();
    const CertAuthority b =
        CertBuilder().Key(kIntermediateKey).Subject(Name("B")).SignedBy(a0).BuildAuthority();
    const CertAuthority a =
        CertBuilder().Key(kRootKey).Subject(Name("A")).SignedBy(b).Serial(7).BuildAuthority();
    ChainSet set;
    set.Put("a.crt", DerOf(a)); // A issued by B, B issued by A: no root
    set.Put("b.crt", DerOf(b));
    set.Put("web.crt", CertBuilder().Key(kLeafKey).SignedBy(a).BuildDer());
    // The search goes web, a, b, and stops when b's issuer would be a again, reporting
    // "incomplete".
    const CertificateChain chain = set.Chain("web.crt");
    EXPECT_EQ(Status(chain), "incomplete");
    EXPECT_EQ(Places(chain), (std::vector<std::string>{"web.crt", "a.crt", "b.crt"}));
    // The missing issuer is b's issuer, A, because the loop was cut there.
    EXPECT_EQ(chain.missingIssuer, u"CN=A,O=Example");
}

TEST(CertificateChain, ManyCertificatesOfTheIssuersNameAreNotAllTried) {
    ChainSet set;
    // Twenty-four self-signed authorities all named X, each with its own key and none with key
    // identifiers, so any of them is a candidate issuer by name alone.
    for (int i = 0; i < 24; ++i) {
        const std::string name = "x" + std::to_string(i);
        set.Put(name + ".crt", DerOf(CertBuilder()
                                         .Key(KeyParams::Ec("P-256").Instance(name))
                                         .Subject(Name("X"))
                                         .BuildAuthority()));
    }
    // Updated first so that the 24 authorities' own chains are not counted in the cost measured
    // below.
    set.Update();
    // The forger is also named X but is not in the set, so none of the candidates can verify
    // web.crt's signature.
    const CertAuthority forger = CertBuilder().Key(kForgerKey).Subject(Name("X")).BuildAuthority();
    set.Put("web.crt", CertBuilder().Key(kLeafKey).SignedBy(forger).BuildDer());
    const ChainCounters cost = set.Update();
    // Only web.crt's chain is built, since no chain of the set depends on it.
    EXPECT_EQ(cost.chainsBuilt, 1u);
    // The signature checks stop at kMaxIssuerCandidates even though there are 24 candidates; each
    // candidate tried and failed is listed in rejectedIssuers.
    EXPECT_EQ(cost.signatureChecks, kMaxIssuerCandidates);
    const CertificateChain chain = set.Chain("web.crt");
    EXPECT_EQ(Status(chain), "invalid");
    EXPECT_EQ(chain.rejectedIssuers.size(), kMaxIssuerCandidates);
}

// What a check reads of single certificates, before any chain is built: whether one is a
// self-signed authority (its own signature checked), and whether one may have issued another
// (names, key identifiers and authority, no signature).
TEST(CertificateChain, SelfSignedAuthoritiesAndPossibleIssuersOfSingleCertificates) {
    const Pki pki;
    // The root's name and key identifier, signed by the forger: self-issued, but not self-signed.
    const std::string forgedRoot =
        CertBuilder()
            .Key(kRootKey)
            .Subject(Name("Example Root"))
            .SignedBy(CertBuilder().Key(kForgerKey).Subject(Name("Example Root")).BuildAuthority())
            .BuildDer();
    const struct {
        const char* name;
        std::string der;
        bool selfSignedAuthority;
    } roots[] = {
        {"root", DerOf(pki.root), true},
        {"intermediate", DerOf(pki.intermediate), false},
        {"self-signed leaf", CertBuilder().Key(kLeafKey).BuildDer(), false},
        {"self-issued, signed by another key", forgedRoot, false},
        {"self-signed authority without key identifiers",
         DerOf(CertBuilder().Key(kLeafKey).BuildAuthority()), true},
    };
    // A self-signed authority must be self-issued, an authority, and verified by its own key; the
    // leaf fails as not an authority, the forged root by its signature.
    for (const auto& c : roots)
        EXPECT_EQ(IsSelfSignedAuthority(*RecordOf(c.der)), c.selfSignedAuthority) << c.name;

    const auto intermediate = RecordOf(DerOf(pki.intermediate));
    const auto leaf = RecordOf(pki.Leaf("web.example").BuildDer());
    // MayHaveIssued checks names, key identifiers and authority but no signature, so it is cheap
    // enough to run before any chain is built.
    EXPECT_TRUE(MayHaveIssued(*intermediate, *leaf));
    EXPECT_TRUE(MayHaveIssued(*RecordOf(DerOf(pki.root)), *intermediate));
    // The leaf's issuer name is the intermediate's, not the root's.
    EXPECT_FALSE(MayHaveIssued(*RecordOf(DerOf(pki.root)), *leaf)) << "another name";
    // The same name with another key identifier, and the same name without authority.
    EXPECT_FALSE(MayHaveIssued(*RecordOf(DerOf(CertBuilder()
                                                   .Key(kForgerKey)
                                                   .Subject(Name("Example Intermediate"))
                                                   .KeyIdentifiers()
                                                   .BuildAuthority())),
                               *leaf));
    // Same subject as the intermediate, but built with BuildDer instead of BuildAuthority and with
    // no key identifiers, so it lacks authority.
    EXPECT_FALSE(MayHaveIssued(
        *RecordOf(
            CertBuilder().Key(kIntermediateKey).Subject(Name("Example Intermediate")).BuildDer()),
        *leaf));
}

// ---- This system's trust store ---------------------------------------------------------------

TEST(TrustStore, LocationsComeFromTheEnvironmentOrOpenSslDefaults) {
    {
        // OpenSSL's own variables give the locations; SSL_CERT_DIR splits on ':' and the empty
        // entry between the two colons is dropped.
        const ScopedEnv file("SSL_CERT_FILE", "/srv/ca/bundle.pem");
        const ScopedEnv folder("SSL_CERT_DIR", "/srv/ca/a::/srv/ca/b");
        const TrustStoreLocations locations = TrustStoreLocations::FromEnvironment();
        EXPECT_EQ(locations.files, std::vector<fs::path>{"/srv/ca/bundle.pem"});
        EXPECT_EQ(locations.folders, (std::vector<fs::path>{"/srv/ca/a", "/srv/ca/b"}));
    }
    {
        // With both variables unset, the locations are OpenSSL's compiled-in default file and
        // folder.
        const ScopedEnv file("SSL_CERT_FILE", nullptr);
        const ScopedEnv folder("SSL_CERT_DIR", nullptr);
        const TrustStoreLocations locations = TrustStoreLocations::FromEnvironment();
        EXPECT_EQ(locations.files, std::vector<fs::path>{X509_get_default_cert_file()});
        EXPECT_EQ(locations.folders, std::vector<fs::path>{X509_get_default_cert_dir()});
    }
}

TEST(TrustStore, FileNamesOfAHashedFolder) {
    // Eight lowercase hex digits, a dot and a decimal suffix give the hash; "00000000.12" shows
    // that suffixes longer than one digit are taken.
    EXPECT_EQ(HashOfStoreFileName("9d66eef0.0"), 0x9d66eef0u);
    EXPECT_EQ(HashOfStoreFileName("00000000.12"), 0u);
    // Rejected: no suffix, an empty suffix, uppercase hex, a letter in the suffix, seven digits, a
    // further extension, a non-hashed name and a ten-digit suffix.
    for (const char* other : {"9d66eef0", "9d66eef0.", "9D66EEF0.0", "9d66eef0.r0", "9d66eef.0",
                              "9d66eef0.0.pem", "ca-certificates.crt", "9d66eef0.1234567890"})
        EXPECT_EQ(HashOfStoreFileName(other), std::nullopt) << other;
}

TEST(TrustStore, PemTextGivesItsCertificatesOnly) {
    const Pki pki;
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    // Written in OpenSSL's trusted-certificate form, which is a different PEM block type from a
    // plain certificate.
    ASSERT_TRUE(PEM_write_bio_X509_AUX(bio.get(), pki.intermediate.cert.get()));
    char* data = nullptr;
    // The memory data is a pointer and a length with no terminator, hence the string built from
    // both.
    const long length = BIO_get_mem_data(bio.get(), &data);
    const std::string trusted(data, static_cast<std::size_t>(length));
    // Without this check the test could pass without ever giving the parser a trusted block.
    ASSERT_NE(trusted.find("TRUSTED CERTIFICATE"), std::string::npos);
    const std::string text = "Example Root\n" + DerToPem(DerOf(pki.root)) +
                             PrivateKeyPem(kLeafKey) + trusted + "# end\n";
    // From a comment line, a plain certificate, a private key, a trusted certificate and a
    // trailing comment, only the two certificates come back, in text order.
    const auto certificates = CertificatesOfPem(text);
    ASSERT_EQ(certificates.size(), 2u);
    EXPECT_EQ(certificates[0]->subject, u"CN=Example Root,O=Example");
    EXPECT_EQ(certificates[1]->der, DerOf(pki.intermediate));

    // The same text as a bundle: found by the hash of each subject, the rest not at all.
    TempFolder temp;
    const fs::path bundle = temp.path() / "bundle.pem";
    // A block with an unreadable body is appended; the store must skip it and still give the two
    // good certificates.
    WriteFileBytes(bundle, text + "-----BEGIN CERTIFICATE-----\n!!\n-----END CERTIFICATE-----\n");
    TrustStore store(TrustStoreLocations{{bundle}, {}});
    for (const auto& certificate : certificates) {
        // Looked up by subject hash, as OpenSSL looks up issuers in a store.
        const auto found = store.WithSubjectHash(certificate->subjectHash);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->der, certificate->der);
    }
    // A hash that no certificate has gives an empty result, not an error.
    EXPECT_TRUE(store.WithSubjectHash(certificates[0]->subjectHash + 1).empty());
    // Three lookups read the bundle only once.
    EXPECT_EQ(store.FilesRead(), 1u);
}

TEST(TrustStore, ChainEndsAtARootThatThisSystemTrusts) {
    const Pki pki;
    TempFolder temp;
    const fs::path bundle = temp.path() / "bundle.pem";
    const fs::path hashed = temp.path() / "hashed";
    const fs::path empty = temp.path() / "empty";
    fs::create_directories(hashed);
    fs::create_directories(empty);
    WriteFileBytes(bundle, DerToPem(DerOf(pki.root)));
    // The hashed folder holds the root and a self-signed "intranet" certificate, each under its
    // own subject-hash file name.
    WriteFileBytes(hashed / SubjectHashName(pki.root.cert.get()), DerToPem(DerOf(pki.root)));
    const std::string self = CertBuilder().Key(kLeafKey).Subject(Name("intranet")).BuildDer();
    // The intranet certificate is parsed only to get its subject hash for the file name.
    WriteFileBytes(hashed / SubjectHashName(ParseWhole<UniqueX509>(self, d2i_X509).get()),
                   DerToPem(self));
    const std::string leaf = pki.Leaf("web.example").BuildDer();

    struct Case {
        const char* name;
        std::string file;
        std::string folders;
    } cases[] = {
        {"bundle file", bundle.string(), empty.string()},
        {"hashed folder", (temp.path() / "missing.pem").string(),
         empty.string() + ":" + hashed.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv file("SSL_CERT_FILE", c.file.c_str());
        const ScopedEnv folders("SSL_CERT_DIR", c.folders.c_str());
        // The store's locations come from the variables set just above, which ScopedEnv restores
        // when each case ends.
        ChainSet set(TrustStoreLocations::FromEnvironment());
        EXPECT_EQ(set.store().FilesRead(), 0u); // nothing is read before it is needed
        set.Put("intermediate.crt", DerOf(pki.intermediate));
        set.Put("web.crt", leaf);
        const CertificateChain chain = set.Chain("web.crt");
        EXPECT_EQ(Status(chain), "trusted");
        EXPECT_EQ(Places(chain),
                  (std::vector<std::string>{"web.crt", "intermediate.crt", "system"}));
        ASSERT_EQ(chain.links.size(), 3u);
        // A link from the store belongs to no file of the set, so it has no id and an empty path.
        EXPECT_EQ(chain.links[2].id, std::nullopt);
        EXPECT_EQ(chain.links[2].file, fs::path());
        EXPECT_EQ(chain.links[2].subject, u"CN=Example Root,O=Example");
        EXPECT_EQ(chain.links[2].sha256, RecordOf(DerOf(pki.root))->sha256);
        ASSERT_NE(chain.links[2].certificate, nullptr);
        EXPECT_EQ(chain.links[2].certificate->der, DerOf(pki.root));
        EXPECT_EQ(ChainLinkName(chain.links[2]), u"CN=Example Root,O=Example");
        EXPECT_EQ(ChainStatusWords(chain), u"it ends at a root that this system trusts");
        // The folder's copy of the root is shown as the folder's file, and trusted.
        set.Put("root.crt", DerOf(pki.root));
        const CertificateChain withRoot = set.Chain("web.crt");
        EXPECT_EQ(Status(withRoot), "trusted");
        EXPECT_EQ(Places(withRoot),
                  (std::vector<std::string>{"web.crt", "intermediate.crt", "root.crt"}));
        // The root's own chain is "trusted", not "self-signed", once the store trusts it.
        EXPECT_EQ(Status(set.Chain("root.crt")), "trusted");
    }
    {
        // Only the file of the hash looked for is read.
        const ScopedEnv file("SSL_CERT_FILE", (temp.path() / "missing.pem").c_str());
        const ScopedEnv folders("SSL_CERT_DIR", hashed.c_str());
        ChainSet set(TrustStoreLocations::FromEnvironment());
        set.Put("intranet.crt", self);
        EXPECT_EQ(Status(set.Chain("intranet.crt")), "trusted");
        // One lookup of the intranet certificate's hash reads only its file, not the root's file
        // beside it in the folder.
        EXPECT_EQ(set.store().FilesRead(), 1u);
    }
    // The same folder without the store ends at the folder's own root.
    ChainSet untrusted;
    untrusted.Put("root.crt", DerOf(pki.root));
    untrusted.Put("intermediate.crt", DerOf(pki.intermediate));
    untrusted.Put("web.crt", leaf);
    EXPECT_EQ(Status(untrusted.Chain("web.crt")), "untrusted-root");
}

// ---- Building again only what a change touches ----------------------------------------------

TEST(CertificateChain, ChangeOfOneFileRebuildsOnlyWhatDependsOnIt) {
    const Pki pki;
    const CertAuthority other = CertBuilder()
                                    .Key(kForgerKey)
                                    .Subject(Name("Other Intermediate"))
                                    .SignedBy(pki.root)
                                    .KeyIdentifiers()
                                    .BuildAuthority();
    ChainSet set;
    set.Put("root.crt", DerOf(pki.root));
    set.Put("intermediate.crt", DerOf(pki.intermediate));
    set.Put("other.crt", DerOf(other));
    for (const char* name : {"a", "b", "c"})
        set.Put(std::string(name) + ".crt", pki.Leaf(name).BuildDer());
    set.Put("d.crt", CertBuilder().Key(kLeafKey).Subject(Name("d")).SignedBy(other).BuildDer());
    set.Put("self.crt", CertBuilder().Key(kLeafKey).Subject(Name("self")).BuildDer());

    // Each step makes its change, then Update reports how many chains it built and how many
    // signatures it checked since the step before.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint64_t built;
        std::uint64_t checks;
    } steps[] = {
        // Every chain once; every signature once: five leaves, two intermediates, one root.
        {"first build", [] {}, 8, 8},
        {"nothing changed", [] {}, 0, 0},
        {"the same certificate again", [&] { set.Put("a.crt", pki.Leaf("a").BuildDer()); }, 0, 0},
        {"a leaf renewed", [&] { set.Put("a.crt", pki.Leaf("a").Serial(30).BuildDer()); }, 1, 1},
        {"a leaf renamed", [&] { set.PutAs("b.crt", "b-renamed.crt", pki.Leaf("b").BuildDer()); },
         1, 0},
        // Its three leaves again, their signatures known (the same key).
        {"an intermediate renewed",
         [&] {
             // Same key and name as the first intermediate, only a new serial: the intermediate
             // and its three leaves are rebuilt, but only the intermediate's signature by the root
             // is checked again.
             set.Put("intermediate.crt", DerOf(CertBuilder()
                                                   .Key(kIntermediateKey)
                                                   .Subject(Name("Example Intermediate"))
                                                   .SignedBy(pki.root)
                                                   .Serial(20)
                                                   .KeyIdentifiers()
                                                   .BuildAuthority()));
         },
         4, 1},
        {"an intermediate removed", [&] { set.Remove("other.crt"); }, 1, 0},
        {"it comes back", [&] { set.Put("other.crt", DerOf(other)); }, 2, 1},
        // Everything below the root, nothing beside it.
        {"the root removed", [&] { set.Remove("root.crt"); }, 6, 0},
    };
    // The steps run in order and each one's counts assume the state left by those before it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const ChainCounters cost = set.Update();
        EXPECT_EQ(cost.chainsBuilt, step.built);
        EXPECT_EQ(cost.signatureChecks, step.checks);
    }
    // b.crt's chain shows its rename, and ends at the intermediate because the root was removed.
    EXPECT_EQ(Places(set.Chain("b.crt")),
              (std::vector<std::string>{"b-renamed.crt", "intermediate.crt"}));
    // d.crt's intermediate came back, but its root is gone.
    EXPECT_EQ(Status(set.Chain("d.crt")), "incomplete");
    // self.crt never depended on the root, so its status is unchanged.
    EXPECT_EQ(Status(set.Chain("self.crt")), "self-signed");
    // A removed file keeps its id in the set, but no chain is left for it.
    EXPECT_EQ(set.chains().ChainOf(set.Id("root.crt")), nullptr);
}

TEST(CertificateChain, ChangesShowOnlyOnceUpdated) {
    const Pki pki;
    ChainSet set;
    set.Put("root.crt", DerOf(pki.root));
    set.Put("web.crt", pki.Leaf("web.example").BuildDer());
    // Put alone builds nothing: there is no chain until the first Update.
    EXPECT_EQ(set.chains().ChainOf(set.Id("web.crt")), nullptr);
    EXPECT_EQ(Status(set.Chain("web.crt")), "incomplete");
    set.Put("intermediate.crt", DerOf(pki.intermediate));
    // The intermediate is in, but until an Update ChainOf still gives the chain built before it.
    EXPECT_EQ(Status(*set.chains().ChainOf(set.Id("web.crt"))), "incomplete");
    // An update on another thread publishes what the window's thread reads.
    std::thread([&] { set.chains().Update(); }).join();
    // After the other thread's Update, ChainOf on this thread returns the rebuilt chain.
    EXPECT_EQ(Status(*set.chains().ChainOf(set.Id("web.crt"))), "untrusted-root");
}
