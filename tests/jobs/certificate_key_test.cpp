// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/certificate_key.h"

#include "support/cert_builder.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(CertificateKeyTest, OneRuleByPublicKeyThenTheEncryptedKeyOfTheSameName) {
    const KeyParams own = KeyParams::Ec("P-256");
    const KeyParams other = KeyParams::Ec("P-384");
    const FileRecord certificate =
        RecordOfBytes(CertBuilder().Key(own).BuildDer(), FileKind::Certificate);
    const FileRecord paired = RecordOfBytes(PrivateKeyPem(own), FileKind::Key);
    const FileRecord foreign = RecordOfBytes(PrivateKeyPem(other), FileKind::Key);
    const FileRecord encrypted = RecordOfBytes(EncryptedPrivateKeyPem(own), FileKind::Key);
    const FileRecord broken = RecordOfBytes("not a key", FileKind::Key);
    using Paths = std::vector<fs::path>;
    const struct {
        const char* what;
        std::vector<ListedKey> keys;
        std::optional<fs::path> key;
        bool encrypted;
        Paths pairedKeys;
        Paths unopenedKeys;
    } cases[] = {
        {"no keys", {}, std::nullopt, false, {}, {}},
        {"a key of the same name that is not its key",
         {{"/f/web.key", &foreign}, {"/f/other.key", &broken}},
         std::nullopt,
         false,
         {},
         {}},
        {"paired by public key whatever the name",
         {{"/f/web.key", &foreign}, {"/f/a.key", &paired}, {"/f/b.key", &paired}},
         fs::path("/f/a.key"),
         false,
         {"/f/a.key", "/f/b.key"},
         {}},
        {"nothing pairs: the encrypted key of its name",
         {{"/f/old.key", &encrypted}, {"/f/web.key", &encrypted}, {"/f/x.key", &foreign}},
         fs::path("/f/web.key"),
         true,
         {},
         {"/f/old.key"}},
        {"a key pairs: the encrypted ones stay closed",
         {{"/f/web.key", &encrypted}, {"/f/new.key", &paired}},
         fs::path("/f/new.key"),
         false,
         {"/f/new.key"},
         {"/f/web.key"}},
        {"an encrypted key of another name is not offered",
         {{"/f/other.key", &encrypted}},
         std::nullopt,
         false,
         {},
         {"/f/other.key"}},
    };
    for (const auto& c : cases) {
        const CertificateKeyChoice choice = ChooseCertificateKey(certificate, "/f/web.crt", c.keys);
        EXPECT_EQ(choice.key, c.key) << c.what;
        EXPECT_EQ(choice.encrypted, c.encrypted) << c.what;
        EXPECT_EQ(choice.pairedKeys, c.pairedKeys) << c.what;
        EXPECT_EQ(choice.unopenedKeys, c.unopenedKeys) << c.what;
    }
}

} // namespace
