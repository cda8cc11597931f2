// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/key_pairing.h"

#include "support/cert_builder.h"

#include <gtest/gtest.h>

namespace {

FileDetails Certificate(const KeyParams& key, const char* name) {
    return DetailsOfBytes(CertBuilder().Key(key).Subject({Attr("2.5.4.3", name)}).BuildDer(),
                          FileKind::Certificate);
}

TEST(KeyPairing, PairsByPublicKeyNeverByName) {
    const KeyParams rsa = KeyParams::Rsa(2048);
    const KeyParams ec = KeyParams::Ec("P-256");
    const KeyParams p384 = KeyParams::Ec("P-384");
    const std::vector<FileDetails> files = {
        Certificate(rsa, "web"),                                                  // 0
        DetailsOfBytes(PrivateKeyPem(ec), FileKind::Key),                         // 1 "web.key"
        DetailsOfBytes(CsrDer(rsa, {Attr("2.5.4.3", "web")}), FileKind::Request), // 2
        DetailsOfBytes(PrivateKeyPem(rsa), FileKind::Key),                        // 3
        Certificate(ec, "other"),                                                 // 4
        Certificate(rsa, "renewed"),                                              // 5
        DetailsOfBytes(EncryptedPrivateKeyPem(p384), FileKind::Key),              // 6
        Certificate(p384, "locked"),                                              // 7
        DetailsOfBytes("junk", FileKind::Certificate),                            // 8
    };
    const KeyPairing pairing = PairByPublicKey(files);
    ASSERT_EQ(pairing.files.size(), files.size());
    EXPECT_EQ(pairing.files[0], (FilePairing{{3}, {5}, {2}}));
    EXPECT_EQ(pairing.files[1], (FilePairing{{}, {4}, {}}));
    EXPECT_EQ(pairing.files[2], (FilePairing{{3}, {0, 5}, {}}));
    EXPECT_EQ(pairing.files[3], (FilePairing{{}, {0, 5}, {2}}));
    EXPECT_EQ(pairing.files[4], (FilePairing{{1}, {}, {}}));
    // The encrypted key is not opened: it and its certificate pair with nothing.
    EXPECT_EQ(pairing.files[6], FilePairing{});
    EXPECT_EQ(pairing.files[7], FilePairing{});
    EXPECT_EQ(pairing.files[8], FilePairing{});
    EXPECT_EQ(pairing.encryptedKeys, std::vector<std::size_t>{6});
}

TEST(KeyPairing, FolderWithoutKeysAndMismatchedPair) {
    const std::vector<FileDetails> noKeys = {Certificate(KeyParams::Rsa(2048), "a"),
                                             Certificate(KeyParams::Ec("P-384"), "b")};
    const KeyPairing none = PairByPublicKey(noKeys);
    EXPECT_EQ(none.files, (std::vector<FilePairing>(2)));
    EXPECT_TRUE(none.encryptedKeys.empty());

    // A key named like the certificate, but of another key pair.
    const std::vector<FileDetails> mismatched = {
        Certificate(KeyParams::Ec("P-384"), "web"),
        DetailsOfBytes(PrivateKeyPem(KeyParams::Ec("P-256")), FileKind::Key)};
    EXPECT_EQ(PairByPublicKey(mismatched).files, (std::vector<FilePairing>(2)));
}

} // namespace
