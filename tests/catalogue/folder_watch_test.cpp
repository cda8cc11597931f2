// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The watched refresh: a tick on a trusted, unchanged folder lists nothing; every change made
// through the folder is listed at the next tick; each reason not to trust the watch makes every
// tick list the folder, and the trace names it; the changes that raise no event in the folder are
// seen at the next stat pass. The churn test compares, after every quiet moment, the rows of the
// watched refresh with those of a refresh that lists at every tick and with a fresh read.
#include "catalogue/background_refresh.h"
#include "catalogue/certificate_catalogue.h"
#include "catalogue/folder_scan.h"
#include "catalogue/folder_watch.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"
#include "support/trace_capture.h"
#include "support/watched_rows.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string CertificateNamed(const std::string& commonName) {
    return CertBuilder()
        .Subject({{"2.5.4.3", V_ASN1_UTF8STRING, commonName}})
        .NotAfter(CertTime::Utc(2000000000 + 3600LL * static_cast<unsigned char>(commonName[0])))
        .BuildDer();
}

// Rewrites the file under its own name: same inode, new content.
void RewriteInPlace(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

class FolderWatchTest : public testing::Test {
protected:
    fs::path Folder() const { return m_temp.path() / "Certificates"; }
    void SetUp() override { fs::create_directory(Folder()); }

    fs::path Add(const std::string& name, const std::string& bytes, long long mtime) {
        const fs::path path = Folder() / name;
        WriteFileBytes(path, bytes);
        SetModifiedTime(path, mtime);
        return path;
    }

    // Ticks until the watch is made and trusted (the first tick lists, as there was no watch).
    void Settle(WatchedRows& rows) {
        const auto first = rows.Tick(Folder());
        EXPECT_TRUE(first.listed);
        EXPECT_EQ(first.reason, FullListingReason::WatchMade);
        const auto idle = rows.Tick(Folder());
        EXPECT_FALSE(idle.listed) << FullListingReasonText(idle.reason);
    }

    // Two ticks that both list, with `reason`, and a trace that names it.
    void ExpectListedBecause(WatchedRows& rows, FullListingReason reason, TraceCapture& trace) {
        for (int tick = 0; tick < 2; ++tick) {
            const auto outcome = rows.Tick(Folder());
            EXPECT_TRUE(outcome.listed) << "tick " << tick;
            EXPECT_EQ(outcome.reason, reason) << FullListingReasonText(outcome.reason);
        }
        std::u16string expected;
        for (const char* c = FullListingReasonText(reason); *c != '\0'; ++c)
            expected += static_cast<char16_t>(*c);
        EXPECT_NE(trace.text().find(expected), std::u16string::npos)
            << "trace lacks: " << FullListingReasonText(reason);
    }

    TempFolder m_temp;
};

TEST_F(FolderWatchTest, AnUnchangedFolderIsNotListedAndAChangeIsListedAtTheNextTick) {
    Add("a.crt", CertificateNamed("alpha"), 1000);
    WatchedRows rows;
    Settle(rows);
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_FALSE(rows.Tick(Folder()).listed);

    Add("b.key", "key", 2000);
    const auto outcome = rows.Tick(Folder());
    EXPECT_TRUE(outcome.listed);
    EXPECT_EQ(outcome.reason, FullListingReason::None);
    EXPECT_EQ(PathsOf(rows.catalogue), ScannedPaths(Folder()));
    EXPECT_FALSE(rows.Tick(Folder()).listed);

    // A changed attribute, a rename and a deletion each make the next tick list.
    ::chmod((Folder() / "b.key").c_str(), 0600);
    EXPECT_TRUE(rows.Tick(Folder()).listed);
    fs::rename(Folder() / "b.key", Folder() / "c.csr");
    EXPECT_TRUE(rows.Tick(Folder()).listed);
    EXPECT_EQ(PathsOf(rows.catalogue), ScannedPaths(Folder()));
    fs::remove(Folder() / "c.csr");
    EXPECT_TRUE(rows.Tick(Folder()).listed);
    EXPECT_EQ(PathsOf(rows.catalogue), ScannedPaths(Folder()));
    EXPECT_FALSE(rows.Tick(Folder()).listed);
}

TEST_F(FolderWatchTest, TheNewestFileRewrittenInPlaceShowsItsNewContentAtTheNextTick) {
    // A renewal with `cat new.crt > b.crt`: b.crt was the newest and stays the newest, so the
    // paths and their order are as they were.
    WatchedRows rows;
    Add("a.crt", CertificateNamed("alpha"), 1000);
    const fs::path b = Add("b.crt", CertificateNamed("bravo"), 2000);
    Settle(rows);
    struct stat before {};
    ASSERT_EQ(::stat(b.c_str(), &before), 0);
    WaitForLaterChangeTime(b);

    RewriteInPlace(b, CertificateNamed("BRAVO"));
    struct stat after {};
    ASSERT_EQ(::stat(b.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    const auto outcome = rows.Tick(Folder());
    EXPECT_TRUE(outcome.listed);
    EXPECT_EQ(outcome.reason, FullListingReason::None);
    ASSERT_EQ(rows.catalogue.size(), 2u);
    EXPECT_EQ(rows.catalogue.filePaths()[1], b);
    EXPECT_EQ(rows.catalogue.records()[1].certificate->subjectCommonName, u"BRAVO");
    EXPECT_EQ(DifferenceFromAFreshRead(rows.catalogue, Folder()), "");
    EXPECT_FALSE(rows.Tick(Folder()).listed);
}

// How many files the readers below read.
std::atomic<int> g_filesRead{0};

ListedFile CountingReader(const fs::path& path, std::optional<long> utcOffset) {
    ++g_filesRead;
    return ReadListedFile(path, utcOffset);
}

TEST_F(FolderWatchTest, NoTickListsWhileARowSettlesAndTheRowIsReadOnceMoreThen) {
    const auto settle = std::chrono::milliseconds(300);
    WatchedRows rows(settle, FolderWatch::kStatPassInterval, CountingReader);
    Add("a.crt", CertificateNamed("alpha"), 1000);
    g_filesRead = 0;
    EXPECT_TRUE(rows.Tick(Folder()).listed); // the watch is new
    EXPECT_EQ(g_filesRead, 1);
    // The row was read within its settle time: the next ticks list nothing, and the first one
    // after the settle time reads it once more.
    const auto deadline = std::chrono::steady_clock::now() + settle + std::chrono::seconds(30);
    while (g_filesRead < 2 && std::chrono::steady_clock::now() < deadline) {
        const auto outcome = rows.Tick(Folder());
        EXPECT_FALSE(outcome.listed) << FullListingReasonText(outcome.reason);
        EXPECT_FALSE(outcome.update.has_value()); // it holds what its row shows
        std::this_thread::sleep_for(settle / 10);
    }
    EXPECT_EQ(g_filesRead, 2);
    EXPECT_FALSE(rows.catalogue.RecheckDue(RealTimeNs()));
    EXPECT_EQ(DifferenceFromAFreshRead(rows.catalogue, Folder()), "");
    rows.Tick(Folder());
    EXPECT_EQ(g_filesRead, 2);
}

TEST_F(FolderWatchTest, AnIdleFolderIsListedOnceEveryStatPassInterval) {
    EXPECT_EQ(FolderWatch::kStatPassInterval, std::chrono::seconds(30));
    const auto interval = std::chrono::milliseconds(400);
    WatchedRows rows(std::chrono::nanoseconds(0), interval);
    Add("a.crt", CertificateNamed("alpha"), 1000);
    const auto made = std::chrono::steady_clock::now();
    EXPECT_TRUE(rows.Tick(Folder()).listed);
    int passes = 0;
    while (std::chrono::steady_clock::now() - made < interval * 3) {
        const auto outcome = rows.Tick(Folder());
        if (outcome.listed) {
            EXPECT_TRUE(outcome.statPass);
            EXPECT_EQ(outcome.reason, FullListingReason::None);
            EXPECT_GE(std::chrono::steady_clock::now() - made, interval * (passes + 1));
            EXPECT_FALSE(outcome.update.has_value());
            ++passes;
        }
        std::this_thread::sleep_for(interval / 20);
    }
    EXPECT_GE(passes, 1);
    EXPECT_LE(passes, 3);
}

// The changes of a listed file that raise no event in the folder's watch. Each is made after the
// folder was listed and the watch trusted; the row must show the change by the next stat pass.
class UnwatchedChangeTest : public FolderWatchTest {
protected:
    static constexpr auto kInterval = std::chrono::milliseconds(200);

    void SetUp() override {
        FolderWatchTest::SetUp();
        Add("a.crt", CertificateNamed("alpha"), 1000);
        m_b = Add("b.crt", CertificateNamed("bravo"), 2000);
        Settle(m_rows);
        WaitForLaterChangeTime(m_b);
    }

    // Ticks, a twentieth of the interval apart, until row b.crt's certificate has
    // `commonName`; false when it does not by ten stat passes.
    bool RowShows(const std::u16string& commonName) {
        const auto deadline = std::chrono::steady_clock::now() + kInterval * 10;
        while (std::chrono::steady_clock::now() < deadline) {
            m_rows.Tick(Folder());
            for (std::size_t i = 0; i < m_rows.catalogue.size(); ++i) {
                const FileRecord& record = m_rows.catalogue.records()[i];
                if (m_rows.catalogue.filePaths()[i] == m_b && record.certificate &&
                    record.certificate->subjectCommonName == commonName)
                    return true;
            }
            std::this_thread::sleep_for(kInterval / 20);
        }
        return false;
    }

    WatchedRows m_rows{std::chrono::nanoseconds(0), kInterval};
    fs::path m_b;
};

TEST_F(UnwatchedChangeTest, AWriteThroughAHardLinkMadeAfterTheListing) {
    const fs::path elsewhere = m_temp.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_hard_link(m_b, elsewhere / "b.crt");
    RewriteInPlace(elsewhere / "b.crt", CertificateNamed("charlie"));
    EXPECT_TRUE(RowShows(u"charlie"));
    EXPECT_EQ(DifferenceFromAFreshRead(m_rows.catalogue, Folder()), "");
}

TEST_F(UnwatchedChangeTest, ASameSizeWriteThroughASharedMapping) {
    const std::string bytes = ReadFileBytes(m_b);
    // The same certificate with another common name of the same length: the same size.
    const std::size_t at = bytes.find("bravo");
    ASSERT_NE(at, std::string::npos);
    const int fd = ::open(m_b.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapped = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    for (std::size_t from = at; (from = bytes.find("bravo", from)) != std::string::npos; ++from)
        std::memcpy(static_cast<char*>(mapped) + from, "BRAVE", 5);
    ASSERT_EQ(::msync(mapped, bytes.size(), MS_SYNC), 0);
    ::munmap(mapped, bytes.size());
    struct stat status {};
    ASSERT_EQ(::stat(m_b.c_str(), &status), 0);
    ASSERT_EQ(static_cast<std::size_t>(status.st_size), bytes.size());
    EXPECT_TRUE(RowShows(u"BRAVE"));
    EXPECT_EQ(DifferenceFromAFreshRead(m_rows.catalogue, Folder()), "");
}

TEST_F(UnwatchedChangeTest, ABindMountOverAListedFile) {
    const fs::path other = m_temp.path() / "other.crt";
    WriteFileBytes(other, CertificateNamed("delta"));
    if (::mount(other.c_str(), m_b.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{m_b};
    EXPECT_TRUE(RowShows(u"delta"));
    EXPECT_EQ(DifferenceFromAFreshRead(m_rows.catalogue, Folder()), "");
}

TEST_F(FolderWatchTest, FullListingWhileTheFolderHoldsLinks) {
    // A symbolic link whose target lies elsewhere, and a file with a second name elsewhere:
    // changes made through the other path raise no event in the folder.
    const fs::path elsewhere = m_temp.path() / "elsewhere";
    fs::create_directory(elsewhere);
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        fs::remove_all(Folder());
        fs::create_directory(Folder());
        Add("a.crt", CertificateNamed("alpha"), 1000);
        Add("b.crt", CertificateNamed("bravo"), 2000);
        const fs::path target = elsewhere / (symbolic ? "t1.crt" : "t2.crt");
        WriteFileBytes(target, CertificateNamed("charlie"));
        SetModifiedTime(target, 500);
        if (symbolic)
            fs::create_symlink(target, Folder() / "c.crt");
        else
            fs::create_hard_link(target, Folder() / "c.crt");
        TraceCapture trace;
        WatchedRows rows;
        rows.Tick(Folder());
        ASSERT_EQ(PathsOf(rows.catalogue), ScannedPaths(Folder()));
        ExpectListedBecause(rows, FullListingReason::Links, trace);

        // Touched through the other path: only a listing sees that c.crt is now the newest.
        SetModifiedTime(target, 3000);
        EXPECT_TRUE(rows.Tick(Folder()).listed);
        EXPECT_EQ(PathsOf(rows.catalogue), ScannedPaths(Folder()));
        EXPECT_EQ(rows.catalogue.filePaths().back(), Folder() / "c.crt");

        // Without the link the watch is trusted again.
        fs::remove(Folder() / "c.crt");
        EXPECT_TRUE(rows.Tick(Folder()).listed);
        EXPECT_FALSE(rows.Tick(Folder()).listed);
    }
}

TEST_F(FolderWatchTest, FullListingWhenThePathNamesAnotherFolder) {
    const fs::path other = m_temp.path() / "other";
    fs::create_directory(other);
    WriteFileBytes(other / "z.key", "key");
    Add("a.crt", CertificateNamed("alpha"), 1000);
    TraceCapture trace;
    WatchedRows rows;
    Settle(rows);

    // The folder swapped for another one: the watch still follows the old, renamed folder.
    fs::rename(Folder(), m_temp.path() / "old");
    fs::rename(other, Folder());
    auto outcome = rows.Tick(Folder());
    EXPECT_TRUE(outcome.listed);
    EXPECT_EQ(outcome.reason, FullListingReason::FolderReplaced);
    EXPECT_EQ(PathsOf(rows.catalogue), ScannedPaths(Folder()));
    EXPECT_NE(trace.text().find(u"no longer names the watched folder"), std::u16string::npos);
    // The new folder is watched from then on.
    EXPECT_FALSE(rows.Tick(Folder()).listed);

    // A parent renamed and another tree put in its place: one stat of the path tells.
    const fs::path parent = m_temp.path();
    const fs::path tree = parent.parent_path() / (parent.filename().native() + "-tree");
    const fs::path moved = parent.parent_path() / (parent.filename().native() + "-moved");
    fs::create_directories(tree / "Certificates");
    WriteFileBytes(tree / "Certificates" / "y.csr", "csr");
    fs::rename(parent, moved);
    fs::rename(tree, parent);
    outcome = rows.Tick(Folder());
    EXPECT_TRUE(outcome.listed);
    EXPECT_EQ(outcome.reason, FullListingReason::FolderReplaced);
    EXPECT_EQ(PathsOf(rows.catalogue), ScannedPaths(Folder()));
    EXPECT_EQ(rows.catalogue.size(), 1u);
    fs::remove_all(moved);
}

TEST_F(FolderWatchTest, FullListingWhenTheFolderIsDeletedAndMadeAgain) {
    Add("a.crt", CertificateNamed("alpha"), 1000);
    WatchedRows rows;
    Settle(rows);
    fs::remove_all(Folder());
    const auto outcome = rows.Tick(Folder());
    EXPECT_TRUE(outcome.listed);
    EXPECT_NE(outcome.reason, FullListingReason::None);
    // The tick made the folder again, as every tick does when it is missing.
    EXPECT_TRUE(fs::is_directory(Folder()));
    EXPECT_EQ(rows.catalogue.size(), 0u);
    rows.Tick(Folder());
    EXPECT_FALSE(rows.Tick(Folder()).listed);
}

// Below this many queued events the kernel drops the rest and queues an overflow.
constexpr int kSmallQueue = 16;

TEST_F(FolderWatchTest, FullListingAfterTheQueueOverflowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make the kernel's event queue small";
    TraceCapture trace;
    WatchedRows rows;
    {
        const QueueLimit limit(kSmallQueue);
        if (!limit.set())
            GTEST_SKIP() << "max_queued_events cannot be set here";
        rows.Tick(Folder()); // makes the watch, with the small queue
    }
    EXPECT_FALSE(rows.Tick(Folder()).listed);
    for (int i = 0; i < 4 * kSmallQueue; ++i)
        WriteFileBytes(Folder() / ("f" + std::to_string(i) + ".key"), "key");
    const auto outcome = rows.Tick(Folder());
    EXPECT_TRUE(outcome.listed);
    EXPECT_EQ(outcome.reason, FullListingReason::QueueOverflow);
    EXPECT_EQ(PathsOf(rows.catalogue), ScannedPaths(Folder()));
    EXPECT_NE(trace.text().find(u"queue overflowed"), std::u16string::npos);
    EXPECT_FALSE(rows.Tick(Folder()).listed);
}

TEST_F(FolderWatchTest, FullListingWhenTheWatchCannotBeMade) {
    // In a child process, in a user namespace of its own whose inotify instance limit is 0.
    Add("a.crt", CertificateNamed("alpha"), 1000);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWUSER) != 0)
            ::_exit(10);
        std::ofstream("/proc/self/uid_map") << "0 0 1\n";
        std::ofstream limit("/proc/sys/user/max_inotify_instances");
        if (!(limit << "0\n") || !limit.flush())
            ::_exit(10);
        limit.close();
        TraceCapture trace;
        WatchedRows rows;
        for (int tick = 0; tick < 2; ++tick) {
            const auto outcome = rows.Tick(Folder());
            if (!outcome.listed || outcome.reason != FullListingReason::WatchUnavailable)
                ::_exit(1);
        }
        if (rows.catalogue.size() != 1)
            ::_exit(2);
        if (trace.text().find(u"could not be made") == std::u16string::npos)
            ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10)
        GTEST_SKIP() << "no user namespace with its own inotify limit here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not listed, 2: rows, 3: trace";
}

TEST(FolderWatchFileSystems, NetworkClusterAndFuseFileSystemsAreNotTrusted) {
    for (const std::int64_t remote :
         {0x6969L, 0xFF534D42L, 0xFE534D42L, 0x517BL, 0x65735546L, 0x01021997L, 0x00C36400L})
        EXPECT_TRUE(IsRemoteFileSystemType(remote)) << std::hex << remote;
    for (const std::int64_t local : {0xEF53L, 0x01021994L, 0x58465342L, 0x9123683EL})
        EXPECT_FALSE(IsRemoteFileSystemType(local)) << std::hex << local;
}

TEST_F(FolderWatchTest, FullListingOnANetworkOrFuseFolder) {
    // Such a folder cannot be made here; QUILLET_TEST_REMOTE_FOLDER names one where there is.
    const char* remote = std::getenv("QUILLET_TEST_REMOTE_FOLDER");
    if (remote == nullptr || *remote == '\0')
        GTEST_SKIP() << "QUILLET_TEST_REMOTE_FOLDER names no network or FUSE folder";
    TraceCapture trace;
    WatchedRows rows;
    rows.Tick(remote);
    for (int tick = 0; tick < 2; ++tick) {
        const auto outcome = rows.Tick(remote);
        EXPECT_TRUE(outcome.listed);
        EXPECT_EQ(outcome.reason, FullListingReason::RemoteFileSystem);
    }
    EXPECT_NE(trace.text().find(u"network or FUSE"), std::u16string::npos);
}

} // namespace
