// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Random churn in the certificate folder, with two refreshes side by side: one ticked the way
// the window's refresh thread does it (listing only when the folder's watch saw a change or
// cannot be trusted), one that lists the folder at every tick. After every quiet moment both
// must hold the same rows: the same paths in the same order (the order of a fresh scan), with
// the same property lists and validity periods, and each row what a fresh read of its file gives
// (record, property list, and pairing). The churn includes rewrites in place of the newest file,
// which change neither the paths nor their order.
#include "catalogue/background_refresh.h"
#include "catalogue/certificate_catalogue.h"
#include "catalogue/certificate_folder.h"
#include "catalogue/folder_scan.h"
#include "catalogue/folder_watch.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"
#include "support/watched_rows.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string CertificateNamed(const std::string& commonName, long long notAfter) {
    return CertBuilder()
        .Subject({{"2.5.4.3", V_ASN1_UTF8STRING, commonName}})
        .NotAfter(CertTime::Utc(notAfter))
        .BuildDer();
}

class Churn {
public:
    Churn(const fs::path& root, unsigned seed)
        : m_folder(root / "Certificates"), m_outside(root / "outside"), m_spare(root / "spare"),
          m_random(seed) {
        fs::create_directories(m_folder);
        fs::create_directories(m_outside);
        for (int i = 0; i < 4; ++i)
            m_contents.push_back(CertificateNamed(
                std::string(1, static_cast<char>('a' + i)) + "-cert", 2000000000 + 86400LL * i));
        // Keys and a request that pair with the certificates, or not, and an encrypted key.
        m_contents.push_back(PrivateKeyPem(KeyParams::Rsa(2048)));
        m_contents.push_back(PrivateKeyPem(KeyParams::Ec("P-256")));
        m_contents.push_back(EncryptedPrivateKeyPem(KeyParams::Rsa(2048)));
        m_contents.push_back(DerToPem(CertificateNamed("pem-cert", 2000000000)));
        m_contents.push_back(CsrDer(KeyParams::Rsa(2048), {Attr("2.5.4.3", "request")}));
        m_contents.push_back("key");
        m_contents.push_back("");
        m_contents.push_back("not a certificate at all");
    }

    const fs::path& folder() const { return m_folder; }

    // One random change; returns its name for the failure output.
    std::string Step(bool canOverflow) {
        switch (Pick(canOverflow ? 15 : 14)) {
        case 0:
        case 1:
            return Create();
        case 2: {
            const auto file = Existing(m_folder);
            if (file)
                fs::remove(*file);
            return "delete";
        }
        case 3: {
            const auto file = Existing(m_folder);
            if (file)
                fs::rename(*file, m_folder / Name());
            return "rename within";
        }
        case 4: {
            const auto file = Existing(m_folder);
            if (file)
                fs::rename(*file, m_outside / file->filename());
            return "rename out";
        }
        case 5: {
            const auto file = Existing(m_outside);
            if (file)
                fs::rename(*file, m_folder / Name());
            return "rename in";
        }
        case 6: {
            const auto file = Existing(m_folder);
            if (file) {
                const std::string& bytes = Content();
                const int fd = ::open(file->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                if (fd >= 0) {
                    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()),
                              static_cast<ssize_t>(bytes.size()));
                    ::close(fd);
                }
            }
            return "rewrite in place";
        }
        case 7: {
            const auto file = Existing(m_folder);
            if (file) {
                EXPECT_EQ(::truncate(file->c_str(), Pick(2) == 0 ? 0 : 100), 0);
            }
            return "truncate";
        }
        case 8: {
            const auto file = Existing(m_folder);
            if (file)
                SetModifiedTime(*file, 1000 + Pick(5) * 1000);
            return "touch with an old time";
        }
        case 9: {
            const auto file = Existing(m_folder);
            if (file)
                ::chmod(file->c_str(), Pick(2) == 0 ? 0600 : 0644);
            return "chmod";
        }
        case 10:
        case 11:
            return Links();
        case 12:
            return SwapFolder();
        case 13:
            return RewriteNewest();
        default:
            // More events than the small queue holds.
            for (int i = 0; i < 64; ++i)
                WriteFileBytes(m_folder / ("burst" + std::to_string(i) + ".key"), "key");
            for (int i = 0; i < 64; i += 2)
                fs::remove(m_folder / ("burst" + std::to_string(i) + ".key"));
            return "burst";
        }
    }

private:
    std::size_t Pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }

    std::string Name() {
        static const std::array<const char*, 5> kExtensions = {".crt", ".key", ".csr", ".txt",
                                                               ".crt.key"};
        return "n" + std::to_string(Pick(12)) + kExtensions[Pick(kExtensions.size())];
    }
    const std::string& Content() { return m_contents[Pick(m_contents.size())]; }

    // A random regular file (not a link) of `folder`, if there is one.
    std::optional<fs::path> Existing(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && !entry.is_symlink())
                files.push_back(entry.path());
        if (files.empty())
            return std::nullopt;
        std::sort(files.begin(), files.end());
        return files[Pick(files.size())];
    }

    std::string Create() {
        const fs::path path = m_folder / Name();
        WriteFileBytes(path, Content());
        if (Pick(2) == 0)
            SetModifiedTime(path, 1000 + Pick(5) * 1000);
        return "create";
    }

    std::string Links() {
        switch (Pick(4)) {
        case 0: {
            // A link to a file outside, put in place by a rename (also over an earlier one).
            const fs::path target = m_outside / ("target" + std::to_string(Pick(3)) + ".crt");
            WriteFileBytes(target, Content());
            const fs::path link = m_folder / "link.new";
            fs::remove(link);
            fs::create_symlink(target, link);
            fs::rename(link, m_folder / ("l" + std::to_string(Pick(2)) + ".crt"));
            return "link swap";
        }
        case 1: {
            // A target changed behind a link: no event in the folder.
            const fs::path target = m_outside / ("target" + std::to_string(Pick(3)) + ".crt");
            WriteFileBytes(target, Content());
            SetModifiedTime(target, 1000 + Pick(5) * 1000);
            return "link target changed";
        }
        case 2: {
            const auto file = Existing(m_outside);
            if (file) {
                const fs::path name = m_folder / ("h" + std::to_string(Pick(2)) + ".key");
                fs::remove(name);
                fs::create_hard_link(*file, name);
            }
            return "hard link";
        }
        default:
            for (const auto& entry : fs::directory_iterator(m_folder))
                if (entry.is_symlink() || entry.path().filename().native()[0] == 'h')
                    fs::remove(entry.path());
            return "links removed";
        }
    }

    // `cat new.crt > newest.crt`: the newest listed file rewritten in place, where it stays the
    // newest (its new last-write time is later still), so the paths keep their order.
    std::string RewriteNewest() {
        const std::vector<std::string> paths = ScannedPaths(m_folder);
        if (paths.empty() || paths.front() == "(cannot list)")
            return "rewrite newest (none)";
        const fs::path newest = paths.back();
        if (fs::is_symlink(newest))
            return "rewrite newest (a link)";
        const std::string& bytes = Content();
        const int fd = ::open(newest.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
        }
        return "rewrite newest in place";
    }

    std::string SwapFolder() {
        fs::remove_all(m_spare);
        fs::create_directories(m_spare);
        for (int i = 0; i < 3; ++i)
            WriteFileBytes(m_spare / Name(), Content());
        const fs::path old = m_spare.parent_path() / "old";
        fs::remove_all(old);
        fs::rename(m_folder, old);
        fs::rename(m_spare, m_folder);
        return "folder swapped";
    }

    fs::path m_folder, m_outside, m_spare;
    std::mt19937 m_random;
    std::vector<std::string> m_contents;
};

struct Refreshes {
    explicit Refreshes(std::chrono::nanoseconds settle)
        : watched(ReadListedFile, settle), polled(ReadListedFile, settle) {
        watch.emplace();
    }

    // A tick of each, with the folder unchanged between them; true when the watched one listed.
    bool Tick(const fs::path& folder) {
        auto outcome = BackgroundRefresh::RefreshOnce(watched, *watch, folder);
        EXPECT_TRUE(outcome.failure.empty()) << outcome.failure;
        if (outcome.update)
            watched.Adopt(std::move(*outcome.update));
        if (outcome.reason == FullListingReason::QueueOverflow)
            ++overflows;
        std::error_code creationError;
        EnsureCertificateFolder(folder, creationError);
        ScanError error;
        if (auto update = polled.Rescan(folder, error))
            polled.Adopt(std::move(*update));
        EXPECT_FALSE(error.code) << error.operation;
        return outcome.listed;
    }

    CertificateCatalogue watched;
    CertificateCatalogue polled;
    std::optional<FolderWatch> watch;
    int overflows = 0;
};

// Both refreshes hold the same rows, in the order of a fresh scan; with `fresh`, the rows are
// also what a fresh read of the folder gives.
void ExpectSameRows(const Refreshes& refreshes, const fs::path& folder, const std::string& what,
                    bool fresh) {
    ASSERT_EQ(PathsOf(refreshes.watched), PathsOf(refreshes.polled)) << what;
    ASSERT_EQ(PathsOf(refreshes.watched), ScannedPaths(folder)) << what;
    ASSERT_EQ(refreshes.watched.propertyLists(), refreshes.polled.propertyLists()) << what;
    ASSERT_EQ(refreshes.watched.validities(), refreshes.polled.validities()) << what;
    if (fresh) {
        ASSERT_EQ(DifferenceFromAFreshRead(refreshes.watched, folder), "") << what;
    }
}

// Waits until a change made now in `folder` gets a later status-change time than every change
// made so far: the rows are read in a later step of the file system's clock than the churn's
// last change, so that stamps tell every later change apart (as the settle time makes sure of
// for the window's rows).
void WaitForTheClock(const fs::path& folder) {
    const fs::path mark = folder.parent_path() / "clock-mark";
    WriteFileBytes(mark, "");
    WaitForLaterChangeTime(mark);
    fs::remove(mark);
}

void RunChurn(std::chrono::nanoseconds settle, int batches, bool overflow) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempFolder temp;
    Churn churn(temp.path(), seed);
    Refreshes refreshes(settle);
    std::optional<QueueLimit> smallQueue;
    if (overflow) {
        // The watch made under this limit keeps its small queue; the value goes back at once.
        smallQueue.emplace(16);
        if (!smallQueue->set())
            overflow = false;
    }
    refreshes.Tick(churn.folder());
    smallQueue.reset();
    std::mt19937 batchSizes(seed);
    int idle = 0;
    for (int batch = 0; batch < batches; ++batch) {
        std::string what;
        const int steps = 1 + static_cast<int>(batchSizes() % 4);
        bool swapped = false;
        for (int step = 0; step < steps; ++step) {
            const std::string name = churn.Step(overflow);
            swapped = swapped || name == "folder swapped";
            what += name + "; ";
        }
        // The quiet moment: both refresh; a second tick finds the folder as it was.
        WaitForTheClock(churn.folder());
        refreshes.Tick(churn.folder());
        ExpectSameRows(refreshes, churn.folder(), "batch " + std::to_string(batch) + ": " + what,
                       true);
        if (!refreshes.Tick(churn.folder()))
            ++idle;
        ExpectSameRows(refreshes, churn.folder(), "again after " + what, false);
        if (overflow && swapped) {
            // The folder's new watch gets the small queue again.
            const QueueLimit limit(16);
            refreshes.watch.emplace();
            refreshes.Tick(churn.folder());
        }
        if (testing::Test::HasFatalFailure())
            return;
    }
    if (settle.count() == 0) {
        EXPECT_GT(idle, 0) << "the watch was never trusted";
    }
    if (overflow) {
        EXPECT_GT(refreshes.overflows, 0) << "the queue never overflowed";
    }
}

TEST(FolderWatchChurnTest, TheWatchedRefreshShowsWhatListingEveryTickShows) {
    RunChurn(std::chrono::nanoseconds(0), 400, false);
}

TEST(FolderWatchChurnTest, WithTheDefaultSettleTime) {
    RunChurn(CertificateCatalogue::kDefaultSettleTime, 100, false);
}

TEST(FolderWatchChurnTest, WithASmallEventQueueThatOverflows) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make the kernel's event queue small";
    RunChurn(std::chrono::nanoseconds(0), 300, true);
}

} // namespace
