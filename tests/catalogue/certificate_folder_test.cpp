// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/certificate_folder.h"
#include "fileio/folder_trust.h"
#include "platform/app_data_folder.h"
#include "support/acl_tools.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace fs = std::filesystem;

namespace {

// The table fixes the rule: XDG_DATA_HOME is used only when it is absolute ("/data/u"). A relative
// or empty value falls back to HOME plus "/.local/share". A relative or unset HOME then gives an
// empty path, as in ("home/u") giving "".
TEST(UserDataFolderTest, FollowsTheFreedesktopRule) {
    struct Case {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/data/u", "/home/u", "/data/u"},
        {"relative/data", "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {nullptr, "home/u", ""},
        {nullptr, nullptr, ""},
        {"", "", ""},
    };
    // The streamed text names both inputs, with "(unset)" for a null pointer, so a failing row can
    // be told apart from its neighbours.
    for (const auto& c : cases)
        EXPECT_EQ(UserDataFolderFrom(c.xdgDataHome, c.home).native(), c.expected)
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " / "
            << (c.home ? c.home : "(unset)");
}

TEST(CertificateFolderTest, AppendsMorvelCertificatesToTheDataFolderAsText) {
    {
        // Each case sits in its own block, so its ScopedEnv objects end before the next case
        // starts.
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(GetCertificateFolder().native(), "/srv/data/Morvel/Certificates");
    }
    {
        // No separator is added or removed at the join.
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/data/");
        // The result is compared through native(), so the doubled slash is checked as exact text
        // and not as an equivalent path.
        EXPECT_EQ(GetCertificateFolder().native(), "/srv/data//Morvel/Certificates");
    }
    {
        // With XDG_DATA_HOME unset, HOME decides the data folder under the rule of the first test.
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", "/home/op");
        EXPECT_EQ(GetCertificateFolder().native(), "/home/op/.local/share/Morvel/Certificates");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", nullptr);
        // With neither variable set, nothing is appended either, so the result is empty rather
        // than a relative "Morvel/Certificates".
        EXPECT_TRUE(GetCertificateFolder().empty());
    }
}

TEST(EnsureCertificateFolderTest, CreatesTheFolderAndMissingParents) {
    TempFolder temp;
    const fs::path folder = CertificateFolderUnder(temp.path());
    std::error_code error;
    // The first call on a fresh temp folder reports Created with no error. The second call on the
    // same path reports Existing.
    EXPECT_EQ(EnsureCertificateFolder(folder, error), FolderCreation::Created);
    EXPECT_FALSE(error);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(EnsureCertificateFolder(folder, error), FolderCreation::Existing);
}

TEST(EnsureCertificateFolderTest, CreatedFoldersArePrivateWhateverTheUmask) {
    // The masks run from nothing masked (0) to every owner bit masked (0700), so a resulting 0700
    // cannot come from the umask.
    for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}, mode_t{077}, mode_t{0700}}) {
        TempFolder temp;
        // An existing parent keeps its mode; the folders created below it are private.
        fs::permissions(temp.path(), fs::perms(0755));
        const fs::path data = temp.path() / "data";
        // The umask belongs to the whole process, so it is restored right after the call and
        // before any ASSERT can leave the loop with it still set.
        const mode_t previous = ::umask(mask);
        std::error_code error;
        const FolderCreation result = EnsureCertificateFolder(CertificateFolderUnder(data), error);
        ::umask(previous);
        ASSERT_EQ(result, FolderCreation::Created) << std::oct << mask << " " << error.message();
        // All three levels that the call creates are checked, not only the leaf.
        for (const fs::path& created : {data, data / "Morvel", data / "Morvel" / "Certificates"}) {
            struct stat st {};
            ASSERT_EQ(::stat(created.c_str(), &st), 0) << created;
            // Masking with 07777 drops the file-type bits but keeps setuid, setgid and sticky, so
            // an exact 0700 also rules those out.
            EXPECT_EQ(st.st_mode & 07777, 0700u) << created << " umask " << std::oct << mask;
        }
        struct stat parent {};
        ASSERT_EQ(::stat(temp.path().c_str(), &parent), 0);
        EXPECT_EQ(parent.st_mode & 07777, 0755u);
    }
}

// A parent whose default ACL lets another user read what is made in it: the folders created
// below it keep none of it, neither as their own ACL nor to hand on to the keys written in them,
// and so pass the trust rule.
TEST(EnsureCertificateFolderTest, CreatedFoldersKeepNoInheritedAcl) {
    if (!AclToolsPresent())
        GTEST_SKIP() << "needs setfacl and getfacl (package acl)";
    TempFolder temp;
    const fs::path data = temp.path() / "data";
    fs::create_directory(data);
    // The default ACL would give user 65534 rwx and others r-x on anything created inside data.
    ASSERT_TRUE(SetFacl({"-m", "d:u:65534:rwx,d:o::r-x"}, data));
    const fs::path folder = CertificateFolderUnder(data);
    std::error_code error;
    ASSERT_EQ(EnsureCertificateFolder(folder, error), FolderCreation::Created) << error.message();
    for (const fs::path& created : {data / "Morvel", folder}) {
        // Only the three base entries are listed, with no mask or "default:" lines, so neither an
        // access ACL nor a default ACL was left. Group and other hold no rights.
        EXPECT_EQ(GetFacl(created), "user::rwx\ngroup::---\nother::---\n\n") << created;
    }
    EXPECT_TRUE(CheckFolderTrust(folder).trusted);
}

TEST(EnsureCertificateFolderTest, LeavesAnythingAtThePathAlone) {
    TempFolder temp;
    const fs::path file = temp.path() / "Certificates";
    WriteFileBytes(file, "not a folder");
    std::error_code error;
    // A regular file at the path counts as Existing, and its bytes stay as written.
    EXPECT_EQ(EnsureCertificateFolder(file, error), FolderCreation::Existing);
    EXPECT_EQ(ReadFileBytes(file), "not a folder");
}

TEST(EnsureCertificateFolderTest, FailsWithoutThrowing) {
    TempFolder temp;
    std::error_code error;
    // An empty path fails and sets error, and the result comes back as a value, not an exception.
    EXPECT_EQ(EnsureCertificateFolder({}, error), FolderCreation::Failed);
    EXPECT_TRUE(error);

    // A parent that is a file.
    WriteFileBytes(temp.path() / "Morvel", "x");
    // A file named "Morvel" blocks the parent, so creating Morvel/Certificates below it must fail.
    EXPECT_EQ(EnsureCertificateFolder(CertificateFolderUnder(temp.path()), error),
              FolderCreation::Failed);
    EXPECT_TRUE(error);

    // A dangling link: not "nothing", and not followed to create its target.
    fs::create_symlink(temp.path() / "nowhere", temp.path() / "dangling");
    // Unlike the regular file above, which counts as Existing, a dangling link fails, and its
    // target must not come into being.
    EXPECT_EQ(EnsureCertificateFolder(temp.path() / "dangling", error), FolderCreation::Failed);
    EXPECT_FALSE(fs::exists(temp.path() / "nowhere"));
}

} // namespace
