// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/details_sections.h"
#include "records/folder_keys.h"

#include "support/cert_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;

namespace {

struct Folder {
    TempFolder temp;
    std::vector<fs::path> paths;

    void Add(const std::string& name, const std::string& bytes) {
        paths.push_back(temp.path() / name);
        WriteFileBytes(paths.back(), bytes);
    }
};

} // namespace

TEST(FolderKeys, TooltipLinesNameThePairedFiles) {
    const KeyParams rsa = KeyParams::Rsa(2048);
    const KeyParams ec = KeyParams::Ec("P-256");
    Folder folder;
    folder.Add("web.key", PrivateKeyPem(rsa));                              // 0
    folder.Add("web.csr", CsrDer(rsa, {Attr("2.5.4.3", "web")}));           // 1
    folder.Add("web.crt", CertBuilder().Key(rsa).BuildDer());               // 2
    folder.Add("renewed.crt", CertBuilder().Key(rsa).Serial(2).BuildDer()); // 3
    folder.Add("other.crt", CertBuilder().Key(ec).BuildDer());              // 4
    folder.Add("a\x1b[31m.key", PrivateKeyPem(ec) + "");                    // 5
    folder.Add("broken.crt", "not a certificate");                          // 6
    const std::optional<FolderKeys> keys = ReadFolderKeys(folder.paths);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->paths, folder.paths);
    EXPECT_EQ(PairingLines(*keys, 0), u"Certificates: web.crt, renewed.crt\nRequest: web.csr");
    EXPECT_EQ(PairingLines(*keys, 1), u"Private key: web.key");
    EXPECT_EQ(PairingLines(*keys, 2), u"Private key: web.key");
    // A key's name is shown with visible escapes.
    EXPECT_EQ(PairingLines(*keys, 4), u"Private key: a<U+001B>[31m.key");
    EXPECT_EQ(PairingLines(*keys, 5), u"Certificate: other.crt");
    // A file that does not decode pairs with nothing and says nothing about it.
    EXPECT_EQ(PairingLines(*keys, 6), u"");
    EXPECT_EQ(FilesWithPublicKey(*keys, keys->identities[2].spkiDer, folder.paths[2]),
              (std::vector<std::size_t>{0, 1, 3}));
}

TEST(FolderKeys, CertificatesAreNotReadWhenNoKeyIsKnown) {
    Folder folder;
    folder.Add("a.crt", CertBuilder().BuildDer());
    folder.Add("b.crt", CertBuilder().Serial(2).BuildDer());
    folder.Add("junk.key", "-----BEGIN PRIVATE KEY-----\n");
    const std::optional<FolderKeys> keys = ReadFolderKeys(folder.paths);
    ASSERT_TRUE(keys.has_value());
    // Nothing could pair with them, so their public keys were never read.
    EXPECT_TRUE(keys->identities[0].spkiDer.empty());
    EXPECT_TRUE(keys->identities[1].spkiDer.empty());
    EXPECT_EQ(PairingLines(*keys, 0), u"Private key: none in the folder");
    EXPECT_EQ(PairingLines(*keys, 2), u"");
}

TEST(FolderKeys, AStopEndsTheReading) {
    Folder folder;
    folder.Add("web.key", PrivateKeyPem(KeyParams::Rsa(2048)));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(ReadFolderKeys(folder.paths, stop.get_token()).has_value());
}

TEST(DetailsSections, PlainTextAndTimes) {
    using namespace std::chrono;
    const sys_seconds time = sys_days{2026y / 1 / 31} + hours{23} + minutes{30};
    EXPECT_EQ(DateTimeText(time, seconds{0}), u"2026-01-31 23:30:00");
    EXPECT_EQ(DateTimeText(time, hours{9}), u"2026-02-01 08:30:00");
    EXPECT_EQ(DateTimeText(time, -hours{5}), u"2026-01-31 18:30:00");

    const std::vector<DetailsSection> sections = {
        {u"File", {{u"Name", u"web.crt"}}},
        {u"Fingerprints", {{u"SHA-1", u"AB:CD", true}}},
    };
    EXPECT_EQ(DetailsPlainText(sections), u"File\nName: web.crt\n\nFingerprints\nSHA-1: AB:CD\n");
}

TEST(DetailsSections, DaysLeftFollowTheRuleOfEveryView) {
    using namespace std::chrono;
    const sys_seconds now = sys_days{2026y / 6 / 1};
    FileDetails details = DetailsOfBytes(
        CertBuilder()
            .NotBefore(CertTime::Utc((now - days{10}).time_since_epoch().count()))
            .NotAfter(CertTime::Utc((now + days{3} - seconds{1}).time_since_epoch().count()))
            .BuildDer(),
        FileKind::Certificate);
    const auto daysLeft = [&](sys_seconds at) {
        for (const DetailsSection& section : DetailsSectionsOf(details, {}, at, 0))
            for (const DetailsRow& row : section.rows)
                if (row.name == u"Days left")
                    return row.value;
        return std::u16string(u"<none>");
    };
    EXPECT_EQ(daysLeft(now), u"3");
    EXPECT_EQ(daysLeft(now + days{3}), u"0");
    EXPECT_EQ(daysLeft(now + days{4}), u"-1");
}
