// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The chain of one certificate file, found in a real folder and a trust store of the test's own:
// the same chain as that of the whole folder, reading only what it needs; and the issuers an
// export of it holds.

#include "jobs/certificate_chain_job.h"
#include "jobs/certificate_export_job.h"

#include "support/cert_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace fs = std::filesystem;

namespace {

const KeyParams kRootKey = KeyParams::Rsa(2048).Instance("root");
const KeyParams kIntermediateKey = KeyParams::Rsa(2048).Instance("intermediate");
const KeyParams kStoreKey = KeyParams::Rsa(2048).Instance("store");
const KeyParams kLeafKey = KeyParams::Ec("P-256");

NameList Name(const std::string& commonName) {
    return {Attr("2.5.4.10", "Example"), Attr("2.5.4.3", commonName)};
}

CertAuthority Authority(const KeyParams& key, const std::string& name,
                        const CertAuthority* issuer = nullptr) {
    CertBuilder builder;
    builder.Key(key).Subject(Name(name)).KeyIdentifiers();
    if (issuer != nullptr)
        builder.SignedBy(*issuer).Serial(2);
    return builder.BuildAuthority();
}

std::string Leaf(const std::string& name, const CertAuthority& issuer) {
    return CertBuilder()
        .Key(kLeafKey)
        .Subject(Name(name))
        .SignedBy(issuer)
        .Serial(3)
        .KeyIdentifiers()
        .BuildDer();
}

std::string DerOf(const CertAuthority& authority) {
    return CertificateDer(authority.cert.get());
}

// The common name of each certificate, from "CN=...,O=Example".
std::vector<std::string> Names(const std::vector<std::shared_ptr<const CertificateRecord>>& list) {
    std::vector<std::string> names;
    for (const auto& certificate : list) {
        const std::string subject(certificate->subject.begin(), certificate->subject.end());
        names.push_back(subject.substr(3, subject.find(',') - 3));
    }
    return names;
}

std::vector<std::string> Places(const CertificateChain& chain) {
    std::vector<std::string> places;
    for (const ChainLink& link : chain.links)
        places.push_back(link.source == ChainSource::System ? "system"
                                                            : link.file.filename().string());
    return places;
}

// A certificate folder of root, intermediate (in PEM), leaves, a leaf whose intermediate is
// missing, an issuer without CA rights and what it issued, a self-signed certificate, a leaf
// whose chain ends in the trust store, and files that hold no certificate; beside it a trust
// store of one root.
class ChainJobTest : public ::testing::Test {
protected:
    ChainJobTest() : m_folder(m_temp.path() / "Certificates") {
        fs::create_directories(m_folder);
        const CertAuthority root = Authority(kRootKey, "Example Root");
        const CertAuthority intermediate =
            Authority(kIntermediateKey, "Example Intermediate", &root);
        const CertAuthority missing = Authority(kRootKey, "Missing Intermediate", &root);
        const CertAuthority storeRoot = Authority(kStoreKey, "Store Root");
        const CertAuthority storeIntermediate =
            Authority(kIntermediateKey, "Store Intermediate", &storeRoot);
        CertBuilder server;
        server.Key(kLeafKey).Subject(Name("Web Server")).SignedBy(intermediate).KeyIdentifiers();
        const CertAuthority notAuthority{
            std::shared_ptr<X509>(server.Build().release(), OpenSslDelete()), kLeafKey};
        Put("root.crt", DerOf(root));
        Put("intermediate.crt", DerToPem(DerOf(intermediate)));
        Put("web.crt", Leaf("web", intermediate));
        Put("mail.crt", Leaf("mail", intermediate));
        Put("orphan.crt", Leaf("orphan", missing));
        Put("server.crt", DerOf(notAuthority));
        Put("client.crt", Leaf("client", notAuthority));
        Put("self.crt", CertBuilder().Key(kLeafKey).Subject(Name("self")).BuildDer());
        Put("store-intermediate.crt", DerOf(storeIntermediate));
        Put("shop.crt", Leaf("shop", storeIntermediate));
        Put("junk.crt", "not a certificate");
        Put("web.key", PrivateKeyPem(kLeafKey));
        m_outside = m_temp.path() / "outside.crt";
        WriteFileBytes(m_outside, Leaf("outside", intermediate));
        const fs::path bundle = m_temp.path() / "store.pem";
        WriteFileBytes(bundle, DerToPem(DerOf(storeRoot)));
        m_store.files.push_back(bundle);
    }

    void Put(const std::string& name, std::string_view bytes) {
        WriteFileBytes(m_folder / name, bytes);
    }

    ChainSearch Find(const fs::path& path) const {
        return FindCertificateChain(path, ReadFileRecord(path), m_folder,
                                    std::make_shared<TrustStore>(m_store));
    }

    // The chains of every certificate of the folder, from all their records.
    std::map<std::string, std::shared_ptr<const CertificateChain>> WholeFolder() const {
        CertificateChains chains(std::make_shared<TrustStore>(m_store));
        std::map<std::string, CertificateId> ids;
        for (const fs::path& name : SortedEntryNames(m_folder)) {
            FileRecord record = ReadFileRecord(m_folder / name);
            if (!record.certificate)
                continue;
            ids[name.string()] = ids.size() + 1;
            chains.Put(ids[name.string()], m_folder / name, std::move(record.certificate));
        }
        chains.Update();
        std::map<std::string, std::shared_ptr<const CertificateChain>> found;
        for (const auto& [name, id] : ids)
            found[name] = chains.ChainOf(id);
        return found;
    }

    TempFolder m_temp;
    fs::path m_folder;
    fs::path m_outside;
    TrustStoreLocations m_store;
};

constexpr std::size_t kAll = 11; // the folder's .crt files, junk.crt included

} // namespace

TEST_F(ChainJobTest, TheChainOfTheWholeFolderReadingOnlyWhatItNeeds) {
    struct Case {
        const char* file;
        const char* status;
        std::vector<std::string> places;
        std::size_t subjectsRead;
        std::size_t recordsRead;
    } cases[] = {
        {"web.crt", "untrusted-root", {"web.crt", "intermediate.crt", "root.crt"}, kAll, 2},
        {"intermediate.crt", "untrusted-root", {"intermediate.crt", "root.crt"}, kAll, 1},
        // Its own issuer: nothing of the folder is read.
        {"self.crt", "self-signed", {"self.crt"}, 0, 0},
        {"root.crt", "self-signed", {"root.crt"}, 0, 0},
        {"orphan.crt", "incomplete", {"orphan.crt"}, kAll, 0},
        {"client.crt", "invalid", {"client.crt", "server.crt"}, kAll, 3},
        {"shop.crt", "trusted", {"shop.crt", "store-intermediate.crt", "system"}, kAll, 1},
    };
    const auto whole = WholeFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ChainSearch search = Find(m_folder / c.file);
        ASSERT_NE(search.chain, nullptr);
        EXPECT_EQ(ChainStatusName(search.chain->status), c.status);
        EXPECT_EQ(Places(*search.chain), c.places);
        EXPECT_EQ(search.subjectsRead, c.subjectsRead);
        EXPECT_EQ(search.recordsRead, c.recordsRead);
        // The same chain as among all the folder's records.
        const CertificateChain& all = *whole.at(c.file);
        EXPECT_EQ(all.status, search.chain->status);
        EXPECT_EQ(all.problem, search.chain->problem);
        EXPECT_EQ(Places(all), Places(*search.chain));
    }
}

TEST_F(ChainJobTest, ACertificateOutsideTheFolderFindsItsIssuersInIt) {
    const ChainSearch search = Find(m_outside);
    ASSERT_NE(search.chain, nullptr);
    EXPECT_EQ(Places(*search.chain),
              (std::vector<std::string>{"outside.crt", "intermediate.crt", "root.crt"}));
    EXPECT_EQ(search.chain->links[0].file, m_outside);
    // Without a folder, only the trust store.
    const ChainSearch alone = FindCertificateChain(m_outside, ReadFileRecord(m_outside), {},
                                                   std::make_shared<TrustStore>(m_store));
    EXPECT_EQ(ChainStatusName(alone.chain->status), "incomplete");
    EXPECT_EQ(alone.subjectsRead, 0u);
    // Nothing for a file that holds no certificate.
    EXPECT_EQ(Find(m_folder / "web.key").chain, nullptr);
}

TEST_F(ChainJobTest, AnExportHoldsTheIntermediatesAndTheRootOnlyWhenAsked) {
    struct Case {
        const char* file;
        std::vector<std::string> issuers;
        std::vector<std::string> withRoot;
    } cases[] = {
        {"web.crt", {"Example Intermediate"}, {"Example Intermediate", "Example Root"}},
        {"intermediate.crt", {}, {"Example Root"}},
        // The trust store's root, from the store.
        {"shop.crt", {"Store Intermediate"}, {"Store Intermediate", "Store Root"}},
        {"self.crt", {}, {}},
        {"orphan.crt", {}, {}},
        // Never the issuer that may not issue.
        {"client.crt", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ChainSearch search = Find(m_folder / c.file);
        ASSERT_NE(search.chain, nullptr);
        EXPECT_EQ(Names(IssuersToExport(*search.chain, false)), c.issuers);
        EXPECT_EQ(Names(IssuersToExport(*search.chain, true)), c.withRoot);
    }
}

TEST_F(ChainJobTest, AnIssuerNamedInAnotherEncodingIsFound) {
    // The leaf names its issuer in other string types, letter case and spacing: the same name as
    // OpenSSL compares names, of other bytes.
    const CertAuthority root = Authority(kRootKey, "Example Root");
    const CertAuthority intermediate = Authority(kIntermediateKey, "Example Intermediate", &root);
    Put("recoded.crt",
        CertBuilder()
            .Key(kLeafKey)
            .Subject(Name("recoded"))
            .Issuer({Attr("2.5.4.10", "EXAMPLE", V_ASN1_PRINTABLESTRING),
                     Attr("2.5.4.3", Bmp(u" example  intermediate"), V_ASN1_BMPSTRING)})
            .SignedBy(intermediate)
            .BuildDer());
    const ChainSearch search = Find(m_folder / "recoded.crt");
    ASSERT_NE(search.chain, nullptr);
    EXPECT_EQ(Places(*search.chain),
              (std::vector<std::string>{"recoded.crt", "intermediate.crt", "root.crt"}));
}
