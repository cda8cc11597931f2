// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The folder-trust rule on a table of real folder layouts: modes, owners, the sticky bit, links
// and their owners, links into open places, loops, ".." on the way, access and default ACLs set
// with the real setfacl.
#include "fileio/folder_trust.h"

#include "support/acl_tools.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Another local user (nobody), as owner of some entries; only root can give them away.
constexpr uid_t kOther = 65534;

enum class Kind { Folder, File, Link };

struct Entry {
    const char* path; // relative to the test's root
    Kind kind;
    unsigned mode;           // for folders and files
    bool other;              // owned by kOther instead of the test's user
    const char* target = ""; // for links, taken as it stands ("@" stands for the test's root)
    // setfacl's -m entries, set after the mode ("@" stands for the test's user id).
    const char* acl = "";
};

struct Layout {
    const char* name;
    std::vector<Entry> entries;
    const char* check; // the folder to check, relative to the root
    FolderTrustFault fault;
    const char* failing; // the failing entry relative to the root ("" when trusted)
};

void PrintTo(const Layout& layout, std::ostream* os) {
    *os << layout.name;
}

const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = {
        {"private_folder",
         {{"certs", Kind::Folder, 0700, false}},
         "certs",
         FolderTrustFault::None,
         ""},
        {"readable_folder",
         {{"certs", Kind::Folder, 0755, false}},
         "certs",
         FolderTrustFault::None,
         ""},
        {"world_writable_folder",
         {{"certs", Kind::Folder, 0777, false}},
         "certs",
         FolderTrustFault::FolderOpen,
         "certs"},
        {"group_writable_folder",
         {{"certs", Kind::Folder, 0770, false}},
         "certs",
         FolderTrustFault::FolderOpen,
         "certs"},
        {"sticky_open_folder",
         {{"certs", Kind::Folder, 01777, false}},
         "certs",
         FolderTrustFault::FolderOpen,
         "certs"},
        {"folder_of_other_user",
         {{"certs", Kind::Folder, 0700, true}},
         "certs",
         FolderTrustFault::FolderOfOtherUser,
         "certs"},
        {"sticky_parent_of_other_user",
         {{"shared", Kind::Folder, 01777, true}, {"shared/certs", Kind::Folder, 0700, false}},
         "shared/certs",
         FolderTrustFault::AncestorOfOtherUser,
         "shared"},
        {"parent_of_other_user",
         {{"shared", Kind::Folder, 0755, true}, {"shared/certs", Kind::Folder, 0700, false}},
         "shared/certs",
         FolderTrustFault::AncestorOfOtherUser,
         "shared"},
        {"sticky_open_parent_of_own",
         {{"tmp", Kind::Folder, 01777, false}, {"tmp/certs", Kind::Folder, 0700, false}},
         "tmp/certs",
         FolderTrustFault::None,
         ""},
        {"sticky_group_writable_parent",
         {{"tmp", Kind::Folder, 01770, false}, {"tmp/certs", Kind::Folder, 0700, false}},
         "tmp/certs",
         FolderTrustFault::None,
         ""},
        {"world_writable_parent",
         {{"open", Kind::Folder, 0777, false}, {"open/certs", Kind::Folder, 0700, false}},
         "open/certs",
         FolderTrustFault::AncestorOpen,
         "open"},
        {"group_writable_grandparent",
         {{"a", Kind::Folder, 0775, false},
          {"a/b", Kind::Folder, 0755, false},
          {"a/b/certs", Kind::Folder, 0700, false}},
         "a/b/certs",
         FolderTrustFault::AncestorOpen,
         "a"},
        {"own_link_to_private_folder",
         {{"real", Kind::Folder, 0700, false}, {"certs", Kind::Link, 0, false, "real"}},
         "certs",
         FolderTrustFault::None,
         ""},
        {"absolute_own_link",
         {{"real", Kind::Folder, 0700, false}, {"certs", Kind::Link, 0, false, "@/real"}},
         "certs",
         FolderTrustFault::None,
         ""},
        {"link_of_other_user",
         {{"real", Kind::Folder, 0700, false}, {"certs", Kind::Link, 0, true, "real"}},
         "certs",
         FolderTrustFault::LinkOfOtherUser,
         "certs"},
        // The attack on a parent folder: another user's sticky folder held the operator's
        // folder, and its owner put a link to another private folder in its place.
        {"link_in_folder_of_other_user",
         {{"private", Kind::Folder, 0700, false},
          {"shared", Kind::Folder, 01777, true},
          {"shared/certs", Kind::Link, 0, true, "@/private"}},
         "shared/certs",
         FolderTrustFault::AncestorOfOtherUser,
         "shared"},
        {"own_link_into_open_folder",
         {{"open", Kind::Folder, 0777, false},
          {"open/real", Kind::Folder, 0700, false},
          {"certs", Kind::Link, 0, false, "open/real"}},
         "certs",
         FolderTrustFault::AncestorOpen,
         "open"},
        {"link_to_open_folder",
         {{"open", Kind::Folder, 0777, false}, {"certs", Kind::Link, 0, false, "open"}},
         "certs",
         FolderTrustFault::FolderOpen,
         "open"},
        {"relative_link_upwards",
         {{"a", Kind::Folder, 0755, false},
          {"a/real", Kind::Folder, 0700, false},
          {"a/b", Kind::Folder, 0755, false},
          {"a/b/certs", Kind::Link, 0, false, "../real"}},
         "a/b/certs",
         FolderTrustFault::None,
         ""},
        {"dot_dot_out_of_open_folder",
         {{"open", Kind::Folder, 0777, false}, {"certs", Kind::Folder, 0700, false}},
         "open/../certs",
         FolderTrustFault::None,
         ""},
        {"missing_folder", {}, "certs", FolderTrustFault::Missing, "certs"},
        {"dangling_link",
         {{"certs", Kind::Link, 0, false, "gone"}},
         "certs",
         FolderTrustFault::Missing,
         "gone"},
        {"file",
         {{"certs", Kind::File, 0600, false}},
         "certs",
         FolderTrustFault::NotAFolder,
         "certs"},
        {"file_on_the_way",
         {{"a", Kind::File, 0600, false}},
         "a/certs",
         FolderTrustFault::NotAFolder,
         "a"},
        {"link_loop",
         {{"x", Kind::Link, 0, false, "y"}, {"y", Kind::Link, 0, false, "x"}},
         "x",
         FolderTrustFault::TooManyLinks,
         ""},
        // Access ACLs: write granted to anyone but the user counts, as the mask leaves it.
        {"acl_lets_another_user_write",
         {{"certs", Kind::Folder, 0700, false, "", "u:65534:rwx"}},
         "certs",
         FolderTrustFault::FolderOpen,
         "certs"},
        {"acl_lets_a_group_write",
         {{"certs", Kind::Folder, 0700, false, "", "g:65534:rwx"}},
         "certs",
         FolderTrustFault::FolderOpen,
         "certs"},
        {"acl_write_taken_by_the_mask",
         {{"certs", Kind::Folder, 0700, false, "", "u:65534:rwx,m::r-x"}},
         "certs",
         FolderTrustFault::None,
         ""},
        {"acl_lets_another_user_read",
         {{"certs", Kind::Folder, 0700, false, "", "u:65534:r-x"}},
         "certs",
         FolderTrustFault::None,
         ""},
        // The group bits show the mask (rwx), yet only the user may write.
        {"acl_lets_only_the_user_write",
         {{"certs", Kind::Folder, 0700, false, "", "u:@:rwx"}},
         "certs",
         FolderTrustFault::None,
         ""},
        {"acl_of_parent_lets_a_group_write",
         {{"a", Kind::Folder, 0755, false, "", "g:65534:rwx"},
          {"a/certs", Kind::Folder, 0700, false}},
         "a/certs",
         FolderTrustFault::AncestorOpen,
         "a"},
        {"acl_of_sticky_parent_lets_another_user_write",
         {{"a", Kind::Folder, 01755, false, "", "u:65534:rwx"},
          {"a/certs", Kind::Folder, 0700, false}},
         "a/certs",
         FolderTrustFault::None,
         ""},
        // Default ACLs: what every new file of the folder inherits, whatever the umask.
        {"default_acl_lets_another_user_read",
         {{"certs", Kind::Folder, 0700, false, "", "u:65534:--x,d:u:65534:r--"}},
         "certs",
         FolderTrustFault::DefaultAclOpen,
         "certs"},
        {"default_acl_lets_another_user_change",
         {{"certs", Kind::Folder, 0700, false, "", "d:u:65534:-w-"}},
         "certs",
         FolderTrustFault::DefaultAclOpen,
         "certs"},
        {"default_acl_lets_others_read",
         {{"certs", Kind::Folder, 0711, false, "", "d:o::r--"}},
         "certs",
         FolderTrustFault::DefaultAclOpen,
         "certs"},
        {"default_acl_lets_the_group_read",
         {{"certs", Kind::Folder, 0700, false, "", "d:g::r--"}},
         "certs",
         FolderTrustFault::DefaultAclOpen,
         "certs"},
        {"default_acl_taken_by_its_mask",
         {{"certs", Kind::Folder, 0700, false, "", "d:u:65534:rw-,d:m::---"}},
         "certs",
         FolderTrustFault::None,
         ""},
        {"default_acl_lets_another_user_search",
         {{"certs", Kind::Folder, 0700, false, "", "d:u:65534:--x"}},
         "certs",
         FolderTrustFault::None,
         ""},
        {"default_acl_for_the_user",
         {{"certs", Kind::Folder, 0700, false, "", "d:u:@:rwx"}},
         "certs",
         FolderTrustFault::None,
         ""},
        {"default_acl_of_parent_only",
         {{"a", Kind::Folder, 0755, false, "", "d:u:65534:r--"},
          {"a/certs", Kind::Folder, 0700, false}},
         "a/certs",
         FolderTrustFault::None,
         ""},
    };
    return layouts;
}

bool NeedsRoot(const Layout& layout) {
    for (const Entry& entry : layout.entries)
        if (entry.other)
            return true;
    return false;
}

bool NeedsAcls(const Layout& layout) {
    for (const Entry& entry : layout.entries)
        if (*entry.acl != '\0')
            return true;
    return false;
}

// The entries of setfacl's -m, "@" replaced by the test's user id.
std::string AclSpec(const char* acl) {
    std::string spec;
    for (const char* c = acl; *c != '\0'; ++c)
        spec += *c == '@' ? std::to_string(::geteuid()) : std::string(1, *c);
    return spec;
}

class FolderTrustLayouts : public ::testing::TestWithParam<Layout> {
protected:
    // Builds the layout under a fresh root folder; the root's canonical path.
    fs::path Build(const Layout& layout) {
        const fs::path root = fs::canonical(m_temp.path());
        for (const Entry& entry : layout.entries) {
            const fs::path path = root / entry.path;
            switch (entry.kind) {
            case Kind::Folder:
                fs::create_directory(path);
                break;
            case Kind::File:
                WriteFileBytes(path, "x");
                break;
            case Kind::Link: {
                std::string target = entry.target;
                if (target.rfind('@', 0) == 0)
                    target = root.string() + target.substr(1);
                fs::create_symlink(target, path);
                break;
            }
            }
        }
        // Owners and modes last, deepest first, so that nothing above blocks the setup.
        for (auto it = layout.entries.rbegin(); it != layout.entries.rend(); ++it) {
            const fs::path path = root / it->path;
            if (it->other) {
                EXPECT_EQ(::lchown(path.c_str(), kOther, kOther), 0) << path;
            }
            if (it->kind != Kind::Link) {
                EXPECT_EQ(::chmod(path.c_str(), it->mode), 0) << path;
            }
            if (*it->acl != '\0') {
                EXPECT_TRUE(SetFacl({"-m", AclSpec(it->acl)}, path)) << path;
            }
        }
        return root;
    }

    TempFolder m_temp;
};

TEST_P(FolderTrustLayouts, FollowsTheRule) {
    const Layout& layout = GetParam();
    if (NeedsRoot(layout) && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give an entry to another user";
    if (NeedsAcls(layout) && !AclToolsPresent())
        GTEST_SKIP() << "needs setfacl and getfacl (package acl)";
    const fs::path root = Build(layout);

    int opened = -1;
    const FolderTrust trust = CheckFolderTrust(root / layout.check, ::geteuid(), &opened);
    EXPECT_EQ(trust.fault, layout.fault) << std::string(trust.reason.begin(), trust.reason.end());
    EXPECT_EQ(trust.trusted, layout.fault == FolderTrustFault::None);
    if (layout.fault == FolderTrustFault::None) {
        EXPECT_TRUE(trust.failingPath.empty());
        EXPECT_TRUE(trust.reason.empty());
        // The descriptor is the checked folder itself.
        ASSERT_GE(opened, 0);
        struct stat viaDescriptor {};
        struct stat viaPath {};
        ASSERT_EQ(::fstat(opened, &viaDescriptor), 0);
        ASSERT_EQ(::stat((root / layout.check).c_str(), &viaPath), 0);
        EXPECT_EQ(viaDescriptor.st_ino, viaPath.st_ino);
        EXPECT_EQ(viaDescriptor.st_dev, viaPath.st_dev);
        ::close(opened);
    } else {
        EXPECT_EQ(opened, -1);
        if (*layout.failing != '\0') {
            EXPECT_EQ(trust.failingPath, root / layout.failing);
        }
        EXPECT_FALSE(trust.reason.empty());
        EXPECT_FALSE(trust.fix.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FolderTrustLayouts, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.name);
                         });

TEST(FolderTrust, FolderOfRootIsNotTheFolderOfAnotherUser) {
    // Root may own the folders on the way, but the folder itself must be the user's own.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the temporary folders must belong to root for this case";
    TempFolder temp;
    const fs::path certs = temp.path() / "certs";
    fs::create_directory(certs);
    fs::permissions(certs, fs::perms(0700));
    const FolderTrust trust = CheckFolderTrust(certs, 4242);
    EXPECT_EQ(trust.fault, FolderTrustFault::FolderOfOtherUser);
    EXPECT_EQ(trust.failingPath, fs::canonical(certs));
}

TEST(FolderTrust, RelativePathIsCheckedFromTheCurrentFolder) {
    TempFolder temp;
    const fs::path root = fs::canonical(temp.path());
    fs::create_directory(root / "open");
    fs::permissions(root / "open", fs::perms(0777));
    fs::create_directory(root / "open" / "certs");
    fs::permissions(root / "open" / "certs", fs::perms(0700));
    const fs::path before = fs::current_path();
    fs::current_path(root / "open" / "certs");
    const FolderTrust here = CheckFolderTrust(".");
    const FolderTrust same = CheckFolderTrust("../certs");
    fs::current_path(before);
    EXPECT_EQ(here.fault, FolderTrustFault::AncestorOpen);
    EXPECT_EQ(here.failingPath, root / "open");
    EXPECT_EQ(same.fault, FolderTrustFault::AncestorOpen);
}

TEST(FolderTrust, EmptyPathIsMissing) {
    EXPECT_EQ(CheckFolderTrust(fs::path()).fault, FolderTrustFault::Missing);
}

TEST(FolderTrust, MessageNamesTheFolderTheCauseAndTheFix) {
    TempFolder temp;
    const fs::path root = fs::canonical(temp.path());
    fs::create_directory(root / "open");
    fs::permissions(root / "open", fs::perms(0777));
    const FolderTrust trust = CheckFolderTrust(root / "open");
    ASSERT_EQ(trust.fault, FolderTrustFault::FolderOpen);
    const std::u16string message = FolderTrustMessage(root / "open", trust);
    const std::string ascii(message.begin(), message.end());
    EXPECT_EQ(ascii, "The folder " + (root / "open").string() +
                         " cannot be trusted with private keys: the folder " +
                         (root / "open").string() +
                         " is writable by other users. Make it private: chmod 700 " +
                         (root / "open").string() + ".");
}

TEST(FolderTrust, DefaultAclMessageSaysWhoMayReadWhat) {
    if (!AclToolsPresent())
        GTEST_SKIP() << "needs setfacl (package acl)";
    TempFolder temp;
    const fs::path certs = fs::canonical(temp.path()) / "certs";
    fs::create_directory(certs);
    fs::permissions(certs, fs::perms(0700));
    ASSERT_TRUE(SetFacl({"-m", "u:65534:--x,d:u:65534:r--"}, certs));
    // What the folder looks like: no group or other bit but search, only the ACL tells.
    struct stat status {};
    ASSERT_EQ(::stat(certs.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0710u);
    const FolderTrust trust = CheckFolderTrust(certs);
    ASSERT_EQ(trust.fault, FolderTrustFault::DefaultAclOpen);
    EXPECT_TRUE(FolderTrustFaultIsExposure(trust.fault));
    const std::u16string message = FolderTrustMessage(certs, trust);
    EXPECT_EQ(std::string(message.begin(), message.end()),
              "The folder " + certs.string() +
                  " cannot be trusted with private keys: the default access control list of "
                  "the folder " +
                  certs.string() +
                  " lets other users read the files created in it. Remove it: setfacl -k " +
                  certs.string() + ".");
    // Once removed, the folder is trusted again.
    ASSERT_TRUE(SetFacl({"-k"}, certs));
    EXPECT_TRUE(CheckFolderTrust(certs).trusted);
}

TEST(FolderTrust, AclMessageNamesTheAccessControlList) {
    if (!AclToolsPresent())
        GTEST_SKIP() << "needs setfacl (package acl)";
    TempFolder temp;
    const fs::path certs = fs::canonical(temp.path()) / "certs";
    fs::create_directory(certs);
    fs::permissions(certs, fs::perms(0700));
    ASSERT_TRUE(SetFacl({"-m", "u:65534:rwx"}, certs));
    const FolderTrust trust = CheckFolderTrust(certs);
    ASSERT_EQ(trust.fault, FolderTrustFault::FolderOpen);
    EXPECT_EQ(std::string(trust.reason.begin(), trust.reason.end()),
              "the access control list of the folder " + certs.string() +
                  " lets other users write in it");
    // The fix given takes the write permission away from every named entry (through the mask).
    ASSERT_EQ(::chmod(certs.c_str(), 0700), 0);
    EXPECT_TRUE(CheckFolderTrust(certs).trusted);
}

} // namespace
