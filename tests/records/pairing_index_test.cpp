// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/pairing_index.h"

#include "support/cert_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

PairedFile File(std::string name, long long modified, std::string_view bytes, FileKind kind) {
    return {std::move(name), modified,
            std::make_shared<const FileRecord>(RecordOfBytes(bytes, kind))};
}

std::vector<std::string> Names(std::span<const PairedFile> files) {
    std::vector<std::string> names;
    for (const PairedFile& file : files)
        names.push_back(file.name);
    return names;
}

std::vector<std::string> Names(const std::vector<const PairedFile*>& files) {
    std::vector<std::string> names;
    for (const PairedFile* file : files)
        names.push_back(file->name);
    return names;
}

TEST(PairingIndex, GroupsByPublicKeyInTheListingsOrderAndFollowsEachChange) {
    const KeyParams rsa = KeyParams::Rsa(2048);
    const KeyParams ec = KeyParams::Ec("P-256");
    const PairedFile key = File("web.key", 100, PrivateKeyPem(rsa), FileKind::Key);
    const PairedFile certificate =
        File("web.crt", 300, CertBuilder().Key(rsa).BuildDer(), FileKind::Certificate);
    // The same last-write time: by name.
    const PairedFile request =
        File("b.csr", 300, CsrDer(rsa, {Attr("2.5.4.3", "web")}), FileKind::Request);
    const PairedFile other =
        File("other.crt", 200, CertBuilder().Key(ec).BuildDer(), FileKind::Certificate);
    const PairedFile locked = File("locked.key", 50, EncryptedPrivateKeyPem(ec), FileKind::Key);
    const PairedFile junk = File("junk.crt", 10, "junk", FileKind::Certificate);
    EXPECT_TRUE(PairingIndex::Indexes(*key.record));
    EXPECT_TRUE(PairingIndex::Indexes(*locked.record));
    EXPECT_FALSE(PairingIndex::Indexes(*junk.record));

    PairingIndex index;
    index.Apply({{}, {certificate, junk, key, other, locked, request}});
    EXPECT_EQ(Names(index.WithPublicKey(*key.record->PublicKeyInfoSha256())),
              (std::vector<std::string>{"web.key", "b.csr", "web.crt"}));
    EXPECT_EQ(Names(index.PairsOf(*certificate.record)),
              (std::vector<std::string>{"web.key", "b.csr"}));
    EXPECT_TRUE(index.PairsOf(*other.record).empty());
    EXPECT_TRUE(index.PairsOf(*junk.record).empty());
    // An encrypted key pairs with nothing, even with its own certificate.
    EXPECT_TRUE(index.PairsOf(*locked.record).empty());
    EXPECT_EQ(Names(index.EncryptedKeys()), (std::vector<std::string>{"locked.key"}));

    // A file goes by its record: another file of the same name and time stays.
    const PairedFile twin = File("web.key", 100, PrivateKeyPem(rsa), FileKind::Key);
    index.Apply({{twin, key, locked}, {}});
    EXPECT_EQ(Names(index.PairsOf(*certificate.record)), (std::vector<std::string>{"b.csr"}));
    EXPECT_TRUE(index.EncryptedKeys().empty());
    index.Apply({{certificate, request}, {}});
    EXPECT_TRUE(index.WithPublicKey(*key.record->PublicKeyInfoSha256()).empty());
}

} // namespace
