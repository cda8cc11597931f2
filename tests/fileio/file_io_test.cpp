// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Bounded reading and all-or-nothing writing, on real files, FIFOs and links.
#include "fileio/file_io.h"
#include "support/acl_tools.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FileIoTest : public ::testing::Test {
protected:
    const fs::path& Folder() const { return m_folder.path(); }
    std::vector<fs::path> FolderEntries() const { return SortedEntryNames(Folder()); }

    TempFolder m_folder;
};

// The limit is inclusive, a FIFO without a writer and a folder are refused at once, and a
// link is read through.
TEST_F(FileIoTest, ReadsRegularFilesUpToTheLimit) {
    const fs::path fifo = Folder() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteFileBytes(Folder() / "exact", "12345");
    WriteFileBytes(Folder() / "over", "123456");
    fs::create_symlink(Folder() / "exact", Folder() / "link");

    const struct {
        fs::path path;
        FileReadStatus status;
    } cases[] = {
        {Folder() / "exact", FileReadStatus::Read},
        {Folder() / "link", FileReadStatus::Read},
        {Folder() / "over", FileReadStatus::TooLarge},
        {fifo, FileReadStatus::NotRegular},
        {"/dev/null", FileReadStatus::NotRegular},
        {Folder(), FileReadStatus::Folder},
        {Folder() / "missing", FileReadStatus::OpenFailed},
    };
    for (const auto& c : cases) {
        std::string bytes = "left over";
        const FileReadResult result = ReadFileBounded(c.path, 5, bytes);
        EXPECT_EQ(result.status, c.status) << c.path;
        EXPECT_FALSE(result.changedWhileRead) << c.path;
        EXPECT_EQ(bytes, result.ok() ? "12345" : "") << c.path;
    }
    std::string bytes;
    EXPECT_EQ(ReadFileBounded(Folder() / "missing", 5, bytes).error, ENOENT);
}

// The buffer is sized from the file, not from the limit, and a caller's buffer is reused.
TEST_F(FileIoTest, SizesTheBufferFromTheFile) {
    WriteFileBytes(Folder() / "small", std::string(100, 'x'));
    std::string bytes;
    ASSERT_TRUE(ReadFileBounded(Folder() / "small", std::size_t{1} << 40, bytes).ok());
    EXPECT_EQ(bytes, std::string(100, 'x'));
    EXPECT_LT(bytes.capacity(), 64u * 1024);

    bytes.reserve(64 * 1024);
    const char* storage = bytes.data();
    ASSERT_TRUE(ReadFileBounded(Folder() / "small", 1024, bytes).ok());
    EXPECT_EQ(bytes.data(), storage);
    EXPECT_EQ(bytes.size(), 100u);
}

TEST_F(FileIoTest, WritesWithTheModeAndReplacesALinkWithoutFollowingIt) {
    TempFolder outside;
    WriteFileBytes(outside.path() / "victim", "outside");
    fs::create_symlink(outside.path() / "victim", Folder() / "name");
    const mode_t previous = ::umask(0);
    const std::error_code error = WriteFileAtomically(Folder(), "name", "inside", 0640);
    ::umask(previous);
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Folder() / "name")));
    EXPECT_EQ(ReadFileBytes(Folder() / "name"), "inside");
    EXPECT_EQ(ReadFileBytes(outside.path() / "victim"), "outside");
    struct stat status {};
    ASSERT_EQ(::lstat((Folder() / "name").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(), std::vector<fs::path>{"name"});
}

// Without replacing, a taken name (a file, or a link even to nothing) stays as it was, the
// write fails with EEXIST and no temporary file is left.
TEST_F(FileIoTest, NoReplaceLeavesATakenNameAlone) {
    WriteFileBytes(Folder() / "file", "old");
    fs::create_symlink(Folder() / "nothing", Folder() / "dangling");
    for (const char* name : {"file", "dangling"}) {
        const std::error_code error =
            WriteFileAtomically(Folder(), name, "new", 0600, WriteMode::NoReplace);
        EXPECT_EQ(error, std::error_code(EEXIST, std::generic_category())) << name;
    }
    EXPECT_EQ(ReadFileBytes(Folder() / "file"), "old");
    EXPECT_FALSE(fs::exists(Folder() / "nothing"));
    EXPECT_EQ(FolderEntries(), (std::vector<fs::path>{"dangling", "file"}));

    EXPECT_FALSE(WriteFileAtomically(Folder(), "free", "new", 0600, WriteMode::NoReplace));
    EXPECT_EQ(ReadFileBytes(Folder() / "free"), "new");
}

// The name is one component: nothing is written elsewhere than in the folder.
TEST_F(FileIoTest, RefusesANameThatIsNotOneComponent) {
    fs::create_directory(Folder() / "sub");
    for (const char* name : {"", ".", "..", "sub/name", "../name"}) {
        const std::error_code error = WriteFileAtomically(Folder() / "sub", name, "x", 0600);
        EXPECT_EQ(error, std::error_code(EINVAL, std::generic_category())) << name;
    }
    EXPECT_EQ(FolderEntries(), std::vector<fs::path>{"sub"});
    EXPECT_TRUE(fs::is_empty(Folder() / "sub"));
}

// A folder whose default ACL hands every new file to another user for reading and writing (a
// shared folder an export goes to, say), where the umask counts for nothing: each file written
// gets its final mode after it is made, and the ACL mask with it, so a private key is nobody
// else's and a certificate is read-only to others, as its mode says.
TEST_F(FileIoTest, TheFinalModeLimitsWhatADefaultAclHandsOn) {
    if (!AclToolsPresent())
        GTEST_SKIP() << "needs setfacl and getfacl (package acl)";
    TempFolder temp;
    fs::permissions(temp.path(), fs::perms(0711));
    const fs::path shared = temp.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(0700));
    ASSERT_TRUE(SetFacl({"-m", "u:65534:r-x,d:u:65534:rw-,d:g::rw-,d:o::r--"}, shared));

    ASSERT_FALSE(WriteFileAtomically(shared, "web.key", "private key", 0600));
    ASSERT_FALSE(WriteFileAtomically(shared, "web.crt", "certificate", 0644));
    const int folder = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string temporary;
    int file = -1;
    ASSERT_FALSE(CreateFilledTemporary(folder, ".import-", "private key", 0600, temporary, file));
    ::close(file);
    ::close(folder);

    for (const fs::path& key : {shared / "web.key", shared / temporary}) {
        const std::string acl = GetFacl(key);
        EXPECT_NE(acl.find("user:65534:rw-\t#effective:---\n"), std::string::npos) << acl;
        EXPECT_NE(acl.find("\nmask::---\n"), std::string::npos) << acl;
        EXPECT_NE(acl.find("\nother::---\n"), std::string::npos) << acl;
    }
    const std::string certificate = GetFacl(shared / "web.crt");
    EXPECT_NE(certificate.find("user:65534:rw-\t#effective:r--\n"), std::string::npos)
        << certificate;
    EXPECT_NE(certificate.find("\nmask::r--\n"), std::string::npos) << certificate;

    // What the other user can do.
    if (::geteuid() == 0) {
        EXPECT_EQ(OpenErrorAsSecondUser(shared / "web.key", O_RDONLY), EACCES);
        EXPECT_EQ(OpenErrorAsSecondUser(shared / temporary, O_RDONLY), EACCES);
        EXPECT_EQ(OpenErrorAsSecondUser(shared / "web.crt", O_RDONLY), 0);
        EXPECT_EQ(OpenErrorAsSecondUser(shared / "web.crt", O_WRONLY), EACCES);
    }
}

} // namespace
