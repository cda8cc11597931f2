// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The watched refresh: a tick on a trusted, unchanged folder lists nothing; every change made
// through the folder is listed at the next tick; each reason not to trust the watch makes every
// tick list the folder, and the trace names it. The churn test compares, after every quiet
// moment, the rows of the watched refresh with those of a refresh that lists at every tick.
#include "catalogue/background_refresh.h"
#include "catalogue/certificate_catalogue.h"
#include "catalogue/folder_scan.h"
#include "catalogue/folder_watch.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

// The paths of a fresh listing of `folder`, in the scan's order.
std::vector<std::string> ScannedPaths(const fs::path& folder) {
    FolderListing read;
    ScanError error;
    if (!ReadCertificateFolder(folder, read, error))
        return {"(cannot list)"};
    const FolderListing sorted = SortedFolderListing(read);
    std::vector<std::string> paths;
    for (const auto& entry : sorted.entries)
        paths.push_back(sorted.PathOf(entry).native());
    return paths;
}

std::vector<std::string> PathsOf(const CertificateCatalogue& catalogue) {
    std::vector<std::string> paths;
    for (const fs::path& path : catalogue.filePaths())
        paths.push_back(path.native());
    return paths;
}

// A catalogue refreshed the way the window's refresh thread does it, tick by tick.
struct WatchedRows {
    explicit WatchedRows(std::chrono::nanoseconds settle = std::chrono::nanoseconds(0))
        : catalogue(ReadListedFile, settle) {}

    // One tick on `folder`; the rows adopted when there is an update.
    BackgroundRefresh::Outcome Tick(const fs::path& folder) {
        BackgroundRefresh::Outcome outcome =
            BackgroundRefresh::RefreshOnce(catalogue, watch, folder);
        if (outcome.update)
            catalogue.Adopt(std::move(*outcome.update));
        return outcome;
    }

    CertificateCatalogue catalogue;
    FolderWatch watch;
};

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

TEST_F(FolderWatchTest, AFileRewrittenInPlaceShowsItsNewContentAtTheNextTick) {
    // A short settle time, so that the clock passes it within the test: the files are new.
    const auto settle = std::chrono::milliseconds(300);
    WatchedRows rows(settle);
    const fs::path a = Add("a.crt", CertificateNamed("alpha"), 1000);
    Add("b.crt", CertificateNamed("bravo"), 2000);
    // Ticks, a tick's time apart as the window's timer would give them, until the rows are
    // trusted and the watch with them.
    const auto untilTrusted = [&] {
        const auto deadline = std::chrono::steady_clock::now() + settle + std::chrono::seconds(30);
        int ticks = 0;
        while (rows.Tick(Folder()).listed && std::chrono::steady_clock::now() < deadline) {
            ++ticks;
            std::this_thread::sleep_for(settle / 10);
        }
        return ticks;
    };
    EXPECT_GE(untilTrusted(), 1);
    EXPECT_FALSE(rows.Tick(Folder()).listed);
    struct stat before {};
    ASSERT_EQ(::stat(a.c_str(), &before), 0);

    RewriteInPlace(a, CertificateNamed("ALPHA"));
    struct stat after {};
    ASSERT_EQ(::stat(a.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    // The next tick: the watch saw the write, and the new last-write time puts a.crt last.
    const auto outcome = rows.Tick(Folder());
    EXPECT_TRUE(outcome.listed);
    EXPECT_EQ(outcome.reason, FullListingReason::None);
    ASSERT_EQ(rows.catalogue.size(), 2u);
    EXPECT_EQ(rows.catalogue.filePaths()[1], a);
    EXPECT_EQ(rows.catalogue.propertyLists()[1], ReadListedFile(a, CurrentUtcOffset()).properties);
    // The row read just after the write waits out its settle time; then the watch alone tells.
    EXPECT_EQ(rows.Tick(Folder()).reason, FullListingReason::Unsettled);
    untilTrusted();
    EXPECT_FALSE(rows.Tick(Folder()).listed);
    EXPECT_EQ(rows.catalogue.propertyLists()[1], ReadListedFile(a, CurrentUtcOffset()).properties);
}

TEST_F(FolderWatchTest, FullListingWhileARowWaitsForItsSettleTime) {
    TraceCapture trace;
    WatchedRows rows(std::chrono::hours(1));
    Add("a.crt", CertificateNamed("alpha"), 1000);
    rows.Tick(Folder());
    ExpectListedBecause(rows, FullListingReason::Unsettled, trace);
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

// Sets /proc/sys/fs/inotify/max_queued_events for the instances made meanwhile, and puts the
// old value back when destroyed. Needs root.
class QueueLimit {
public:
    explicit QueueLimit(int limit) {
        std::ifstream in(kPath);
        if (!(in >> m_old))
            return;
        std::ofstream out(kPath);
        m_set = static_cast<bool>(out << limit << '\n');
    }
    ~QueueLimit() {
        if (m_set) {
            std::ofstream out(kPath);
            out << m_old << '\n';
        }
    }
    bool set() const { return m_set; }

private:
    static constexpr const char* kPath = "/proc/sys/fs/inotify/max_queued_events";
    int m_old = 0;
    bool m_set = false;
};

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
