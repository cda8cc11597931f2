// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/certificate_key.h"

#include "support/cert_builder.h"
#include "support/temp_folder.h"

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
    // Bytes that hold no key end up in neither pairedKeys nor unopenedKeys in any case where they
    // appear, so an unreadable candidate is dropped without a trace.
    const FileRecord broken = RecordOfBytes("not a key", FileKind::Key);
    using Paths = std::vector<fs::path>;
    // Each case pairs candidate key paths with pointers to the records above, so those records
    // must outlive the table; the last four fields are what ChooseCertificateKey is expected to
    // report for that list.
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
        // The certificate path ends in web.crt, so web.key is the candidate the cases treat as
        // being of the same name.
        const CertificateKeyChoice choice = ChooseCertificateKey(certificate, "/f/web.crt", c.keys);
        EXPECT_EQ(choice.key, c.key) << c.what;
        EXPECT_EQ(choice.encrypted, c.encrypted) << c.what;
        EXPECT_EQ(choice.pairedKeys, c.pairedKeys) << c.what;
        EXPECT_EQ(choice.unopenedKeys, c.unopenedKeys) << c.what;
    }
}

// The asker is called only for encrypted keys, as the asked column shows. In the "another pair's"
// case it is still asked, so an encrypted key is decrypted first and only then found to belong to
// another certificate.
TEST(CertificateKeyTest, OpensTheOfferedKeyWithItsPassphraseOnlyWhenItIsTheCertificates) {
    const KeyParams own = KeyParams::Ec("P-256");
    const FileRecord certificate =
        RecordOfBytes(CertBuilder().Key(own).BuildDer(), FileKind::Certificate);
    const TempFolder folder;
    const struct {
        const char* what;
        std::string bytes;                     // the key file; empty: there is none
        std::optional<std::string> passphrase; // what the asker gives
        KeyOpenStatus status;
        bool asked;
        std::u16string_view text;
    } cases[] = {
        {"plain", PrivateKeyPem(own), std::nullopt, KeyOpenStatus::Opened, false, u""},
        {"encrypted", EncryptedPrivateKeyPem(own), "secret", KeyOpenStatus::Opened, true, u""},
        {"wrong passphrase", EncryptedPrivateKeyPem(own), "wrong", KeyOpenStatus::WrongPassphrase,
         true, u"is not opened by the passphrase given"},
        {"no passphrase", EncryptedPrivateKeyPem(own), std::nullopt, KeyOpenStatus::NoPassphrase,
         true, u"is encrypted, and no passphrase was given"},
        {"another pair's", EncryptedPrivateKeyPem(KeyParams::Ec("P-384")), "secret",
         KeyOpenStatus::NotTheCertificates, true, u"is not the key of web.crt"},
        {"not a key", "junk", std::nullopt, KeyOpenStatus::NotAKey, false,
         u"does not hold a private key that can be read"},
        {"missing", "", std::nullopt, KeyOpenStatus::Unreadable, false,
         u"cannot be opened (No such file or directory)"},
    };
    // A distinct file name per case keeps the "missing" case from finding a file written by an
    // earlier case in the shared folder.
    int i = 0;
    for (const auto& c : cases) {
        const fs::path key = folder.path() / ("k" + std::to_string(i++) + ".key");
        if (!c.bytes.empty())
            WriteFileBytes(key, c.bytes);
        bool asked = false;
        // The asker must receive the path of the key being opened. Returning nullopt stands for
        // the user giving no passphrase.
        const OpenedKey opened = OpenCertificateKey(key, certificate, [&](const fs::path& path) {
            EXPECT_EQ(path, key);
            asked = true;
            return c.passphrase ? std::optional<SecretBytes>(SecretBytes(*c.passphrase))
                                : std::nullopt;
        });
        EXPECT_EQ(opened.status, c.status) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
        // A key object is present exactly when the status is Opened, and absent for every failure.
        EXPECT_EQ(opened.key != nullptr, c.status == KeyOpenStatus::Opened) << c.what;
        // The comparison is for equality, so the failure text is only the phrase naming the
        // certificate, with no key path. For Opened it is empty.
        EXPECT_EQ(KeyOpenFailureText(opened, u"web.crt"), c.text) << c.what;
    }
}

} // namespace
