// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The walk of paths named on a command line, on real folders, links and FIFOs: one level or every
// level, links followed only to files, no folder read twice, failures kept with their errno.

#include "fileio/path_walk.h"

#include "support/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The walked files as paths relative to `base`, "~" after one reached through a link; the
// failures as "relative errno" ("/" after a folder's).
struct Seen {
    std::vector<std::string> files;
    std::vector<std::string> failures;
};

Seen SeenOf(const PathWalk& walk, const fs::path& base) {
    Seen seen;
    for (const WalkedFile& file : walk.files)
        seen.files.push_back(file.path.lexically_relative(base).native() +
                             (file.throughLink ? "~" : ""));
    for (const WalkFailure& failure : walk.failures)
        seen.failures.push_back(failure.path.lexically_relative(base).native() +
                                (failure.folder ? "/ " : " ") + std::to_string(failure.error));
    return seen;
}

class PathWalkTest : public ::testing::Test {
protected:
    // etc/
    //   b.pem, a.crt, fifo (a FIFO), up -> .. (a loop), dangling -> missing, self -> self,
    //   alias.pem -> ssl/ca.pem, ssl -> linked to as a folder by sslink
    //   sslink -> ssl
    //   ssl/ca.pem, ssl/deep/leaf.der
    PathWalkTest() : m_etc(m_temp.path() / "etc") {
        fs::create_directories(m_etc / "ssl" / "deep");
        WriteFileBytes(m_etc / "b.pem", "b");
        WriteFileBytes(m_etc / "a.crt", "a");
        WriteFileBytes(m_etc / "ssl" / "ca.pem", "ca");
        WriteFileBytes(m_etc / "ssl" / "deep" / "leaf.der", "leaf");
        EXPECT_EQ(::mkfifo((m_etc / "fifo").c_str(), 0600), 0);
        fs::create_directory_symlink("..", m_etc / "up");
        fs::create_symlink("missing", m_etc / "dangling");
        fs::create_symlink("self", m_etc / "self");
        fs::create_symlink("ssl/ca.pem", m_etc / "alias.pem");
        fs::create_directory_symlink("ssl", m_etc / "sslink");
    }

    const fs::path& etc() const { return m_etc; }
    const fs::path& base() const { return m_temp.path(); }

private:
    TempFolder m_temp;
    fs::path m_etc;
};

TEST_F(PathWalkTest, OneLevelOrEveryLevelLinksOnlyToFiles) {
    const std::vector<fs::path> paths{etc()};
    const std::vector<std::string> failures{"etc/dangling " + std::to_string(ENOENT),
                                            "etc/self " + std::to_string(ELOOP)};
    const Seen oneLevel = SeenOf(WalkPaths(paths, false), base());
    EXPECT_EQ(oneLevel.files,
              (std::vector<std::string>{"etc/a.crt", "etc/alias.pem~", "etc/b.pem"}));
    EXPECT_EQ(oneLevel.failures, failures);

    // The folder linked to as "sslink" and the loop "up" are never followed: ssl is read once.
    const Seen everyLevel = SeenOf(WalkPaths(paths, true), base());
    EXPECT_EQ(everyLevel.files,
              (std::vector<std::string>{"etc/a.crt", "etc/alias.pem~", "etc/b.pem",
                                        "etc/ssl/ca.pem", "etc/ssl/deep/leaf.der"}));
    EXPECT_EQ(everyLevel.failures, failures);
}

TEST_F(PathWalkTest, NamedPathsAreFollowedAndNoFolderIsReadTwice) {
    // A named link to a folder is read (it was named); the same folder named again, or reached
    // below another named one, is not read again; a named FIFO and a missing path are given to
    // the reader and the failures.
    const std::vector<fs::path> paths{etc() / "sslink", etc() / "ssl", etc(), etc() / "fifo",
                                      etc() / "nowhere"};
    const Seen seen = SeenOf(WalkPaths(paths, true), base());
    EXPECT_EQ(seen.files,
              (std::vector<std::string>{"etc/sslink/ca.pem", "etc/sslink/deep/leaf.der",
                                        "etc/a.crt", "etc/alias.pem~", "etc/b.pem", "etc/fifo"}));
    EXPECT_EQ(seen.failures, (std::vector<std::string>{"etc/dangling " + std::to_string(ENOENT),
                                                       "etc/self " + std::to_string(ELOOP),
                                                       "etc/nowhere " + std::to_string(ENOENT)}));
}

TEST_F(PathWalkTest, AFolderThatCannotBeReadIsAFailure) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder; the command-line test runs as a second user";
    fs::permissions(etc() / "ssl", fs::perms::none);
    const std::vector<fs::path> paths{etc()};
    const Seen seen = SeenOf(WalkPaths(paths, true), base());
    fs::permissions(etc() / "ssl", fs::perms::owner_all);
    EXPECT_NE(
        std::find(seen.failures.begin(), seen.failures.end(), "etc/ssl/ " + std::to_string(EACCES)),
        seen.failures.end());
}

} // namespace
