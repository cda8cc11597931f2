// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/certificate_catalogue.h"
#include "catalogue/certificate_rows.h"
#include "catalogue/pairing_text.h"
#include "jobs/certificate_key.h"
#include "records/certificate_chain.h"
#include "records/trust_store.h"
#include "support/cert_builder.h"
#include "support/folder_scan_whole.h"
#include "support/temp_folder.h"
#include "support/time_zone_override.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The files a catalogue read, in order; reads through the real decoder. Several threads may read
// at once.
std::mutex g_filesReadMutex;
std::vector<std::string> g_filesRead;

ListedFile RecordingReader(const fs::path& path, std::optional<long> utcOffset) {
    {
        const std::lock_guard lock(g_filesReadMutex);
        g_filesRead.push_back(path.filename().native());
    }
    return ReadListedFile(path, utcOffset);
}

// Asks the rescan that reads through it to stop at its fifth file.
std::stop_source g_stopAtFifth;

ListedFile StoppingReader(const fs::path& path, std::optional<long>) {
    const std::lock_guard lock(g_filesReadMutex);
    g_filesRead.push_back(path.filename().native());
    if (g_filesRead.size() == 5)
        g_stopAtFifth.request_stop();
    ListedFile file;
    file.properties = KeyFileProperties();
    return file;
}

// Reads as RecordingReader does, except that the first read of "a.crt" fails to open the file,
// as when the folder is swapped away for a moment while the file is read.
bool g_failFirstOpen = false;

ListedFile FailingOnceReader(const fs::path& path, std::optional<long> utcOffset) {
    ListedFile file = RecordingReader(path, utcOffset);
    if (g_failFirstOpen && path.filename() == "a.crt") {
        g_failFirstOpen = false;
        ListedFile failed;
        failed.record.fault = FileFault::OpenFailed;
        failed.properties = {{u"Error", u"Failed to open file."}};
        failed.readFailed = true;
        return failed;
    }
    return file;
}

// Reads as RecordingReader does, except that the first read of "a.crt" gives the record and list
// of g_earlierBytes with a.crt's stamp: what a read gives when the file is rewritten within the
// step of its time stamps just after it was read.
std::string g_earlierBytes;

ListedFile EarlierContentReader(const fs::path& path, std::optional<long> utcOffset) {
    ListedFile file = RecordingReader(path, utcOffset);
    if (!g_earlierBytes.empty() && path.filename() == "a.crt") {
        const FileStamp stamp = file.record.stamp;
        file.record = RecordOfBytes(g_earlierBytes, FileKind::Certificate);
        file.record.stamp = stamp;
        file.properties = DecodeCertificateProperties(g_earlierBytes, utcOffset);
        g_earlierBytes.clear();
    }
    return file;
}

// The names of the files that share the public key of the file named `name`, in the listing's
// order.
std::vector<std::string> PairedNames(const CertificateCatalogue& catalogue,
                                     const std::string& name) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (catalogue.filePaths()[i].filename() != name)
            continue;
        for (const PairedFile* file : catalogue.pairing().PairsOf(catalogue.records()[i]))
            names.push_back(file->name);
    }
    return names;
}

std::string CertificateNamed(const std::string& commonName) {
    return CertBuilder()
        .Subject({{"2.5.4.3", V_ASN1_UTF8STRING, commonName}})
        .San({SanEntry::Uri("urn:" + commonName)})
        // Each name its own period, so that a row handed on with another's period shows.
        .NotAfter(CertTime::Utc(2000000000 + 3600LL * static_cast<unsigned char>(commonName[0])))
        .BuildDer();
}

class CertificateCatalogueTest : public testing::Test {
protected:
    void SetUp() override { g_filesRead.clear(); }

    fs::path Add(const std::string& name, const std::string& bytes, long long mtime) {
        const fs::path path = m_temp.path() / name;
        WriteFileBytes(path, bytes);
        SetModifiedTime(path, mtime);
        return path;
    }

    // One tick: rescans and adopts; returns the files read for it, or "(no update)".
    std::vector<std::string> Tick(CertificateCatalogue& catalogue) {
        g_filesRead.clear();
        ScanError error;
        auto update = catalogue.Rescan(m_temp.path(), error);
        EXPECT_FALSE(error.code) << error.operation;
        if (!update)
            return {"(no update)"};
        EXPECT_EQ(update->filesRead, g_filesRead.size());
        catalogue.Adopt(std::move(*update));
        return g_filesRead;
    }

    // Every row shows what reading its file again shows, in the order of the scan: the same
    // record and the same property list.
    void ExpectRowsAsReadNow(const CertificateCatalogue& catalogue) {
        std::vector<fs::path> paths;
        ScanError error;
        ScanCertificateFolder(m_temp.path(), paths, error);
        ASSERT_FALSE(error.code);
        ASSERT_EQ(catalogue.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(catalogue.filePaths()[i], paths[i]);
            const ListedFile file = ReadListedFile(paths[i], CurrentUtcOffset());
            EXPECT_EQ(catalogue.propertyLists()[i], file.properties) << paths[i];
            EXPECT_TRUE(catalogue.records()[i] == file.record) << paths[i];
            EXPECT_EQ(catalogue.validities()[i], ValidityOfRecord(file.record)) << paths[i];
        }
    }

    // The row of the file named `name`.
    static std::size_t RowNamed(const CertificateCatalogue& catalogue, const std::string& name) {
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            if (catalogue.filePaths()[i].filename() == name)
                return i;
        ADD_FAILURE() << "no row " << name;
        return 0;
    }

    // The tooltip lines of the pairing of the file named `name`.
    static std::u16string LinesOf(const CertificateCatalogue& catalogue, const std::string& name) {
        return PairingLines(catalogue.pairing(), catalogue.records()[RowNamed(catalogue, name)]);
    }

    TempFolder m_temp;
};

using Names = std::vector<std::string>;

TEST_F(CertificateCatalogueTest, ReadsOnlyTheFilesThatAreNewOrChanged) {
    CertificateCatalogue catalogue(RecordingReader, std::chrono::nanoseconds(0));
    Add("a.crt", CertificateNamed("alpha"), 1000);
    const fs::path rewritten = Add("b.crt", CertificateNamed("bravo"), 2000);
    const fs::path replaced = Add("c.crt", CertificateNamed("carol"), 3000);
    Add("d.key", PrivateKeyPem(KeyParams::Rsa(2048)), 4000);
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt", "b.crt", "c.crt", "d.key"}));
    ExpectRowsAsReadNow(catalogue);
    EXPECT_EQ(Tick(catalogue), (Names{"(no update)"}));

    // Same size and last-write time as before, other content: the status-change time tells.
    WaitForLaterChangeTime(replaced);
    Add("b.crt", CertificateNamed("BRAVO"), 2000);
    // Another file renamed over it, with the same size and last-write time: a new inode.
    Add("c.new", CertificateNamed("CAROL"), 3000);
    fs::rename(m_temp.path() / "c.new", replaced);
    ASSERT_EQ(fs::file_size(rewritten), CertificateNamed("bravo").size());
    // Neither changes the list of paths, yet both are changes of the folder: the two are read.
    EXPECT_EQ(Tick(catalogue), (Names{"b.crt", "c.crt"}));
    ExpectRowsAsReadNow(catalogue);

    Add("e.csr", CsrDer(KeyParams::Rsa(2048), {{"2.5.4.3", V_ASN1_UTF8STRING, "e"}}), 5000);
    EXPECT_EQ(Tick(catalogue), (Names{"e.csr"}));
    ExpectRowsAsReadNow(catalogue);

    fs::remove(m_temp.path() / "a.crt");
    EXPECT_EQ(Tick(catalogue), (Names{}));
    ExpectRowsAsReadNow(catalogue);
}

TEST_F(CertificateCatalogueTest, ANewLastWriteTimeReadsTheFileAgainWhetherOrNotItMovesTheRow) {
    CertificateCatalogue catalogue(RecordingReader, std::chrono::nanoseconds(0));
    const fs::path a = Add("a.crt", CertificateNamed("alpha"), 1000);
    Add("b.crt", CertificateNamed("bravo"), 2000);
    Add("c.key", "key", 3000);
    Tick(catalogue);

    SetModifiedTime(a, 1500); // still first
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt"}));
    EXPECT_EQ(catalogue.filePaths()[0], a);
    SetModifiedTime(a, 2500); // now after b.crt
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt"}));
    EXPECT_EQ(catalogue.filePaths()[0].filename(), "b.crt");
    ExpectRowsAsReadNow(catalogue);
    EXPECT_EQ(Tick(catalogue), (Names{"(no update)"}));
}

TEST_F(CertificateCatalogueTest, TheNewestCertificateRewrittenInPlaceIsReadAgain) {
    // A renewal done with `cat new.crt > web.crt`: the same paths in the same order, web.crt the
    // newest before and after.
    CertificateCatalogue catalogue(RecordingReader, std::chrono::nanoseconds(0));
    Add("a.crt", CertificateNamed("alpha"), 1000);
    const fs::path web = Add("web.crt", CertificateNamed("web"), 2000);
    Tick(catalogue);
    const std::optional<CertificateValidity> before = catalogue.validities()[1];
    ASSERT_TRUE(before);

    const std::string renewed = CertBuilder()
                                    .Subject({{"2.5.4.3", V_ASN1_UTF8STRING, "web"}})
                                    .San({SanEntry::Uri("urn:web")})
                                    .NotAfter(CertTime::Utc(2100000000))
                                    .BuildDer();
    WaitForLaterChangeTime(web);
    {
        std::ofstream out(web, std::ios::binary | std::ios::trunc);
        out << renewed;
    }
    EXPECT_EQ(Tick(catalogue), (Names{"web.crt"}));
    ASSERT_EQ(catalogue.filePaths()[1], web);
    EXPECT_NE(catalogue.validities()[1], before);
    EXPECT_EQ(catalogue.validities()[1]->notAfter.time_since_epoch().count(), 2100000000);
    EXPECT_EQ(catalogue.propertyLists()[1].back(),
              ReadListedFile(web, CurrentUtcOffset()).properties.back());
    ExpectRowsAsReadNow(catalogue);
    EXPECT_EQ(Tick(catalogue), (Names{"(no update)"}));
}

TEST_F(CertificateCatalogueTest, ARowReadWithinItsSettleTimeIsReadOnceMoreWhenItSettles) {
    // The first read of a.crt gives what the file held before a rewrite that kept its stamp.
    const auto settle = std::chrono::milliseconds(300);
    CertificateCatalogue catalogue(EarlierContentReader, settle);
    const fs::path a = Add("a.crt", CertificateNamed("alpha"), 1000);
    g_earlierBytes = CertificateNamed("older");
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt"}));
    EXPECT_EQ(catalogue.records()[0].certificate->subjectCommonName, u"older");

    // Until the file has settled there is nothing to read again.
    bool relist = false;
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    if (RealTimeNs() < NanosecondsOf(st.st_ctim) + std::chrono::nanoseconds(settle).count()) {
        EXPECT_FALSE(catalogue.Recheck(relist));
        EXPECT_FALSE(relist);
    }
    while (!catalogue.RecheckDue(RealTimeNs()))
        std::this_thread::sleep_for(settle / 10);
    g_filesRead.clear();
    std::optional<CertificateCatalogue::Update> update = catalogue.Recheck(relist);
    EXPECT_FALSE(relist);
    EXPECT_EQ(g_filesRead, (Names{"a.crt"}));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->readRows, (std::vector<std::uint32_t>{0}));
    catalogue.Adopt(std::move(*update));
    ExpectRowsAsReadNow(catalogue);
    EXPECT_EQ(catalogue.records()[0].certificate->subjectCommonName, u"alpha");

    // Trusted from then on: nothing is due, and a listing finds nothing changed.
    EXPECT_FALSE(catalogue.RecheckDue(RealTimeNs()));
    EXPECT_EQ(Tick(catalogue), (Names{"(no update)"}));
}

TEST_F(CertificateCatalogueTest, ARowThatHoldsWhatItShowedIsTrustedWhenItSettles) {
    const auto settle = std::chrono::milliseconds(200);
    CertificateCatalogue catalogue(RecordingReader, settle);
    Add("a.crt", CertificateNamed("alpha"), 1000);
    Add("b.key", "key", 2000);
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt", "b.key"}));
    while (!catalogue.RecheckDue(RealTimeNs()))
        std::this_thread::sleep_for(settle / 10);
    g_filesRead.clear();
    bool relist = true;
    EXPECT_FALSE(catalogue.Recheck(relist));
    EXPECT_FALSE(relist);
    EXPECT_EQ(g_filesRead, (Names{"a.crt", "b.key"}));
    EXPECT_FALSE(catalogue.RecheckDue(RealTimeNs()));
    // Handed on at the next rebuild, as every trusted row is.
    Add("c.key", "key", 3000);
    EXPECT_EQ(Tick(catalogue), (Names{"c.key"}));
}

TEST_F(CertificateCatalogueTest, PairingFollowsTheFilesThatComeAndGo) {
    const KeyParams rsa = KeyParams::Rsa(2048);
    const KeyParams ec = KeyParams::Ec("P-256");
    CertificateCatalogue catalogue(RecordingReader, std::chrono::nanoseconds(0));
    Add("web.key", PrivateKeyPem(rsa), 1000);
    Add("web.csr", CsrDer(rsa, {Attr("2.5.4.3", "web")}), 1100);
    Add("web.crt", CertBuilder().Key(rsa).BuildDer(), 1200);
    Add("renewed.crt", CertBuilder().Key(rsa).Serial(2).BuildDer(), 1300);
    Add("other.crt", CertBuilder().Key(ec).BuildDer(), 1400);
    Add("a\x1b[31m.key", PrivateKeyPem(ec), 1500);
    Add("broken.crt", "not a certificate", 1600);
    // A PEM certificate pairs as a DER one does.
    Add("pem.crt", DerToPem(CertBuilder().Key(ec).Serial(3).BuildDer()), 1700);
    Tick(catalogue);
    EXPECT_EQ(LinesOf(catalogue, "web.key"),
              u"Certificates: web.crt, renewed.crt\nRequest: web.csr");
    EXPECT_EQ(LinesOf(catalogue, "web.csr"), u"Private key: web.key");
    EXPECT_EQ(LinesOf(catalogue, "web.crt"), u"Private key: web.key");
    // A key's name is shown with visible escapes.
    EXPECT_EQ(LinesOf(catalogue, "other.crt"), u"Private key: a<U+001B>[31m.key");
    EXPECT_EQ(LinesOf(catalogue, "a\x1b[31m.key"), u"Certificates: other.crt, pem.crt");
    // A file that does not decode pairs with nothing and says nothing about it.
    EXPECT_EQ(LinesOf(catalogue, "broken.crt"), u"");
    const FileRecord& web = catalogue.records()[RowNamed(catalogue, "web.crt")];
    EXPECT_EQ(ChooseCertificateKey(web, m_temp.path() / "web.crt", catalogue.pairing(),
                                   catalogue.folder())
                  .key,
              m_temp.path() / "web.key");
    EXPECT_EQ(PairedNames(catalogue, "web.crt"), (Names{"web.key", "web.csr", "renewed.crt"}));

    // The key goes and an encrypted one comes: nothing else is read, and the pairing follows.
    fs::remove(m_temp.path() / "web.key");
    Add("locked.key", EncryptedPrivateKeyPem(rsa), 1800);
    EXPECT_EQ(Tick(catalogue), (Names{"locked.key"}));
    EXPECT_EQ(LinesOf(catalogue, "web.crt"),
              u"Private key: none in the folder (encrypted keys are not opened)");
    EXPECT_EQ(LinesOf(catalogue, "locked.key"),
              u"Encrypted key: its certificates are not known without its passphrase");
    EXPECT_EQ(LinesOf(catalogue, "web.csr"),
              u"Private key: none in the folder (encrypted keys are not opened)");
    // The certificate that holds another key now: the key pairs with it no more.
    Add("renewed.crt", CertBuilder().Key(ec).Serial(4).BuildDer(), 1900);
    EXPECT_EQ(Tick(catalogue), (Names{"renewed.crt"}));
    EXPECT_EQ(LinesOf(catalogue, "a\x1b[31m.key"),
              u"Certificates: other.crt, pem.crt, renewed.crt");
    EXPECT_EQ(PairedNames(catalogue, "web.crt"), (Names{"web.csr"}));

    // The same as a catalogue that reads the folder afresh.
    CertificateCatalogue fresh(ReadListedFile, std::chrono::nanoseconds(0));
    ScanError error;
    auto update = fresh.Rescan(m_temp.path(), error);
    ASSERT_TRUE(update);
    fresh.Adopt(std::move(*update));
    ASSERT_EQ(fresh.size(), catalogue.size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
        EXPECT_EQ(PairingLines(catalogue.pairing(), catalogue.records()[i]),
                  PairingLines(fresh.pairing(), fresh.records()[i]))
            << catalogue.filePaths()[i];
}

TEST_F(CertificateCatalogueTest, FilesChangedWithinTheSettleTimeAreReadAtEveryRebuild) {
    // An hour: every file here changed just now, so its stamp is not trusted yet.
    CertificateCatalogue catalogue(RecordingReader, std::chrono::hours(1));
    Add("a.crt", CertificateNamed("alpha"), 1000);
    Add("b.crt", CertificateNamed("bravo"), 2000);
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt", "b.crt"}));
    Add("c.crt", CertificateNamed("carol"), 3000);
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt", "b.crt", "c.crt"}));
    ExpectRowsAsReadNow(catalogue);
}

TEST_F(CertificateCatalogueTest, AFolderThatCannotBeListedKeepsTheRows) {
    CertificateCatalogue catalogue(RecordingReader, std::chrono::nanoseconds(0));
    Add("a.crt", CertificateNamed("alpha"), 1000);
    Tick(catalogue);
    const std::vector<CertPropertyList> before = catalogue.propertyLists();

    ScanError error;
    EXPECT_FALSE(catalogue.Rescan(m_temp.path() / "missing", error));
    EXPECT_TRUE(error.code);
    EXPECT_EQ(catalogue.size(), 1u);
    EXPECT_EQ(catalogue.propertyLists(), before);
}

TEST_F(CertificateCatalogueTest, ARowWhoseReadFailedIsReadAgainAtTheNextRebuild) {
    CertificateCatalogue catalogue(FailingOnceReader, std::chrono::nanoseconds(0));
    g_failFirstOpen = true;
    Add("a.crt", CertificateNamed("alpha"), 1000);
    Add("b.key", "key", 2000);
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt", "b.key"}));
    EXPECT_EQ(catalogue.propertyLists()[0],
              (CertPropertyList{{u"Error", u"Failed to open file."}}));

    // The file itself never changed, yet its failed reading is not handed on.
    Add("c.key", "key", 3000);
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt", "c.key"}));
    ExpectRowsAsReadNow(catalogue);
}

TEST_F(CertificateCatalogueTest, AChangeOfTheUtcOffsetMakesTheNextRebuildReadEveryFile) {
    CertificateCatalogue catalogue(RecordingReader, std::chrono::nanoseconds(0));
    std::optional<TimeZoneOverride> zone;
    zone.emplace("UTC0");
    Add("a.crt", CertificateNamed("alpha"), 1000);
    Add("b.key", "key", 2000);
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt", "b.key"}));
    EXPECT_EQ(catalogue.propertyLists()[0].back(),
              (CertProperty{u"Valid Date To", u"2033-05-22 04:33:20"}));

    // The offset changes while nothing in the folder does: the rows stay until a rebuild.
    zone.emplace("JST-9");
    EXPECT_EQ(Tick(catalogue), (Names{"(no update)"}));
    Add("c.key", "key", 3000);
    EXPECT_EQ(Tick(catalogue), (Names{"a.crt", "b.key", "c.key"}));
    ExpectRowsAsReadNow(catalogue);
    EXPECT_EQ(catalogue.propertyLists()[0].back(),
              (CertProperty{u"Valid Date To", u"2033-05-22 13:33:20"}));

    // Under the same offset again, rows are handed on as usual.
    Add("d.key", "key", 4000);
    EXPECT_EQ(Tick(catalogue), (Names{"d.key"}));
    ExpectRowsAsReadNow(catalogue);
}

TEST_F(CertificateCatalogueTest, SeveralReadThreadsGiveTheSameRows) {
    for (int i = 0; i < 70; ++i)
        Add("f" + std::to_string(i) + (i % 3 == 0 ? ".key" : ".crt"),
            CertificateNamed("f" + std::to_string(i)), 1000 + i % 7);
    CertificateCatalogue catalogue(RecordingReader, std::chrono::nanoseconds(0));
    catalogue.SetReadThreads(4);
    Names read = Tick(catalogue);
    EXPECT_EQ(read.size(), 70u);
    std::sort(read.begin(), read.end());
    EXPECT_EQ(std::unique(read.begin(), read.end()), read.end()) << "a file was read twice";
    ExpectRowsAsReadNow(catalogue);
}

TEST_F(CertificateCatalogueTest, AStoppedRescanGivesNothingAndLeavesTheRows) {
    Add("a.key", "key", 1000);
    CertificateCatalogue catalogue(StoppingReader, std::chrono::nanoseconds(0));
    ScanError error;
    g_stopAtFifth = {};
    auto first = catalogue.Rescan(m_temp.path(), error, g_stopAtFifth.get_token());
    ASSERT_TRUE(first);
    catalogue.Adopt(std::move(*first));

    for (int i = 0; i < 20; ++i)
        Add("k" + std::to_string(i) + ".key", "key", 2000 + i);
    g_filesRead.clear();
    g_stopAtFifth = {};
    EXPECT_FALSE(catalogue.Rescan(m_temp.path(), error, g_stopAtFifth.get_token()));
    EXPECT_FALSE(error.code);
    EXPECT_EQ(g_filesRead.size(), 5u);
    EXPECT_EQ(catalogue.size(), 1u);

    // The next rescan starts over and makes the whole new state.
    g_stopAtFifth = {};
    g_filesRead.clear();
    auto next = catalogue.Rescan(m_temp.path(), error, {});
    ASSERT_TRUE(next);
    catalogue.Adopt(std::move(*next));
    EXPECT_EQ(catalogue.size(), 21u);
}

TEST_F(CertificateCatalogueTest, ChainsFollowTheRowsAndAnUpdateNotAdoptedIsUndone) {
    const auto name = [](const char* commonName) { return NameList{Attr("2.5.4.3", commonName)}; };
    const CertAuthority root = CertBuilder()
                                   .Key(KeyParams::Ec("P-256").Instance("root"))
                                   .Subject(name("Chain Root"))
                                   .KeyIdentifiers()
                                   .BuildAuthority();
    const CertAuthority intermediate = CertBuilder()
                                           .Key(KeyParams::Ec("P-256").Instance("intermediate"))
                                           .Subject(name("Chain Intermediate"))
                                           .SignedBy(root)
                                           .Serial(2)
                                           .KeyIdentifiers()
                                           .BuildAuthority();
    const std::string leaf = CertBuilder()
                                 .Key(KeyParams::Ec("P-256"))
                                 .Subject(name("leaf.example"))
                                 .SignedBy(intermediate)
                                 .Serial(3)
                                 .KeyIdentifiers()
                                 .BuildDer();
    // A store of nothing: the machine's roots never count.
    CertificateCatalogue catalogue(RecordingReader, std::chrono::nanoseconds(0),
                                   std::make_shared<TrustStore>(TrustStoreLocations{}));
    Add("root.crt", CertificateDer(root.cert.get()), 1000);
    Add("leaf.crt", leaf, 1100);
    Add("web.key", "not a key", 1200);
    Tick(catalogue);
    const auto chainOf = [&](const std::string& file) {
        return catalogue.ChainOfRow(RowNamed(catalogue, file));
    };
    ASSERT_TRUE(chainOf("leaf.crt"));
    EXPECT_EQ(chainOf("leaf.crt")->status, ChainStatus::Incomplete);
    EXPECT_EQ(chainOf("root.crt")->status, ChainStatus::SelfSigned);
    EXPECT_FALSE(chainOf("web.key"));
    EXPECT_EQ(catalogue.chains().Counters().chainsBuilt, 2u);

    // The intermediate comes, and the rows with it are never adopted; it goes again before the
    // next rescan, which then finds the rows as they are: the chains are theirs again.
    const fs::path inter = Add("inter.crt", CertificateDer(intermediate.cert.get()), 1300);
    {
        ScanError error;
        auto dropped = catalogue.Rescan(m_temp.path(), error);
        ASSERT_TRUE(dropped);
        EXPECT_EQ(chainOf("leaf.crt")->status, ChainStatus::UntrustedRoot);
    }
    fs::remove(inter);
    EXPECT_EQ(Tick(catalogue), Names{"(no update)"});
    EXPECT_EQ(chainOf("leaf.crt")->status, ChainStatus::Incomplete);
    EXPECT_EQ(chainOf("leaf.crt")->links.size(), 1u);

    // Adopted this time: the chain runs through it, and its links name the rows.
    Add("inter.crt", CertificateDer(intermediate.cert.get()), 1300);
    EXPECT_EQ(Tick(catalogue), Names{"inter.crt"});
    const auto chain = chainOf("leaf.crt");
    ASSERT_EQ(chain->links.size(), 3u);
    EXPECT_EQ(chain->status, ChainStatus::UntrustedRoot);
    ASSERT_TRUE(chain->links[1].id && chain->links[2].id);
    EXPECT_EQ(catalogue.RowOfChainId(*chain->links[1].id), RowNamed(catalogue, "inter.crt"));
    EXPECT_EQ(catalogue.RowOfChainId(*chain->links[2].id), RowNamed(catalogue, "root.crt"));
    EXPECT_EQ(chain->links[1].file, m_temp.path() / "inter.crt");

    // A file read again that holds what it held builds no chain again; nor does a file that
    // comes with no certificate in it.
    const std::uint64_t built = catalogue.chains().Counters().chainsBuilt;
    Add("leaf.crt", leaf, 1400);
    Add("later.key", "not a key", 1500);
    EXPECT_EQ(Tick(catalogue), (Names{"leaf.crt", "later.key"}));
    EXPECT_EQ(catalogue.chains().Counters().chainsBuilt, built);
    EXPECT_EQ(chainOf("leaf.crt")->links.size(), 3u);
    // The intermediate gone: only the chains that looked for it are built again.
    fs::remove(inter);
    EXPECT_EQ(Tick(catalogue), Names{});
    EXPECT_EQ(catalogue.chains().Counters().chainsBuilt, built + 1);
    EXPECT_EQ(chainOf("leaf.crt")->status, ChainStatus::Incomplete);
}

} // namespace
