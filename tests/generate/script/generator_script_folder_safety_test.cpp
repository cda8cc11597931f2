// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The generator script and folders that someone else could write to: an output folder open to
// other users or owned by one is refused before anything is written, another user racing for
// the working folder gets nowhere, and a working folder that is not private is never used.
#include "script_fixture.h"
#include "support/acl_tools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The user and group another local user has in these tests: nobody/nogroup.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

class GeneratorScriptFolderSafety : public ScriptFixture, public ::testing::Test {
protected:
    // A refused folder: status -8, nothing on standard output, one line on standard error that
    // names the folder and says how to make it private.
    void ExpectRefused(const ProgramResult& result, const fs::path& folder) {
        EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.exitStatus, ScriptStatus(-8)) << result.err;
        EXPECT_EQ(result.out, "");
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find("chmod 700 " + fs::canonical(folder).string()), std::string::npos)
            << result.err;
    }
};

class GeneratorScriptOpenFolder : public GeneratorScriptFolderSafety,
                                  public ::testing::WithParamInterface<unsigned> {};

TEST_P(GeneratorScriptOpenFolder, IsRefusedAndLeftAsItWas) {
    WriteFileBytes(Output("web.key"), "old key\n");
    fs::permissions(m_out, fs::perms(GetParam()));
    ExpectRefused(RunGenerator(Valid()), m_out);
    EXPECT_EQ(FolderEntries(m_out), std::vector<std::string>{"web.key"});
    EXPECT_EQ(ReadFileBytes(Output("web.key")), "old key\n");
    EXPECT_EQ(PermissionBits(m_out), GetParam());
}

// Group- or world-writable, with or without the sticky bit.
INSTANTIATE_TEST_SUITE_P(Modes, GeneratorScriptOpenFolder,
                         ::testing::Values(0777u, 0775u, 0770u, 0730u, 0757u, 0703u, 01777u,
                                           01770u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "mode_%04o", info.param);
                             return std::string(name);
                         });

TEST_F(GeneratorScriptFolderSafety, RefusesOpenFolderBehindALink) {
    const fs::path open = m_root.path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms(0777));
    const fs::path link = m_root.path() / "link";
    fs::create_directory_symlink(open, link);
    ExpectRefused(RunGenerator(ScriptArgs::Valid(link)), open);
    EXPECT_TRUE(FolderEntries(open).empty());
}

TEST_F(GeneratorScriptFolderSafety, RefusesFolderOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    ASSERT_EQ(::chown(m_out.c_str(), kOtherUser, kOtherGroup), 0);
    ExpectRefused(RunGenerator(Valid()), m_out);
    EXPECT_TRUE(FolderEntries(m_out).empty());
}

// ---- The folders on the way to the output folder ---------------------------------------------

// A refusal for a folder on the way: status -8, nothing on standard output, one line on standard
// error naming that folder.
void ExpectRefusedOnTheWay(const ProgramResult& result, const fs::path& folder,
                           const std::string& words) {
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exitStatus, ScriptStatus(-8)) << result.err;
    EXPECT_EQ(result.out, "");
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_NE(result.err.find("the folder " + fs::canonical(folder).string() + " on the path"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(words), std::string::npos) << result.err;
}

TEST_F(GeneratorScriptFolderSafety, RefusesFolderInsideAnOpenFolder) {
    const fs::path open = m_root.path() / "open";
    const fs::path certs = open / "certs";
    fs::create_directories(certs);
    fs::permissions(certs, fs::perms(0700));
    fs::permissions(open, fs::perms(0777));
    ExpectRefusedOnTheWay(RunGenerator(ScriptArgs::Valid(certs)), open,
                          "chmod go-w " + fs::canonical(open).string());
    EXPECT_TRUE(FolderEntries(certs).empty());
}

TEST_F(GeneratorScriptFolderSafety, RefusesLinkThroughAnOpenFolder) {
    // The link itself lies in a private folder, but its target's parent is open to everyone.
    const fs::path open = m_root.path() / "open";
    const fs::path certs = open / "certs";
    fs::create_directories(certs);
    fs::permissions(certs, fs::perms(0700));
    fs::permissions(open, fs::perms(0775));
    const fs::path link = m_root.path() / "link";
    fs::create_directory_symlink(certs, link);
    ExpectRefusedOnTheWay(RunGenerator(ScriptArgs::Valid(link)), open, "writable by other users");
    EXPECT_TRUE(FolderEntries(certs).empty());
}

TEST_F(GeneratorScriptFolderSafety, AcceptsFolderInsideAStickyFolder) {
    // Like /tmp: open to all, sticky, owned by root or the user; nobody else can rename the
    // user's folder in it.
    const fs::path shared = m_root.path() / "shared";
    const fs::path certs = shared / "certs";
    fs::create_directories(certs);
    fs::permissions(certs, fs::perms(0700));
    fs::permissions(shared, fs::perms(01777));
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(ScriptArgs::Valid(certs)));
    EXPECT_EQ(FolderEntries(certs), Generated("web"));
}

TEST_F(GeneratorScriptFolderSafety, RelativeFolderIsCheckedFromTheCurrentFolder) {
    const fs::path open = m_root.path() / "open";
    const fs::path certs = open / "certs";
    fs::create_directories(certs);
    fs::permissions(certs, fs::perms(0700));
    fs::permissions(open, fs::perms(0777));
    ProgramOptions options;
    options.workingFolder = open;
    ExpectRefusedOnTheWay(RunGenerator(ScriptArgs::Valid("certs"), options), open,
                          "writable by other users");
    EXPECT_TRUE(FolderEntries(certs).empty());
}

// Runs `command` with sh as another user (nobody), as root can.
void RunAsOtherUser(const std::string& command) {
    ProgramOptions options;
    const ProgramResult result = RunProgram(QUILLET_SETPRIV_TOOL,
                                            {"--reuid=" + std::to_string(kOtherUser),
                                             "--regid=" + std::to_string(kOtherGroup),
                                             "--clear-groups", "/bin/sh", "-c", command},
                                            options);
    ASSERT_TRUE(result.exited && result.exitStatus == 0) << command << ": " << result.err;
}

// Another user owns a sticky folder open to all, in which the operator keeps a private folder
// of certificates. That user cannot enter the operator's folder, but owns the folder around it:
// they rename it away and put a link to another private folder of the operator's in its place.
// A run into the usual path must not write into that other folder.
TEST_F(GeneratorScriptFolderSafety, RefusesFolderWhoseParentAnotherUserOwns) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    if (std::string(QUILLET_SETPRIV_TOOL).empty())
        GTEST_SKIP() << "needs setpriv (util-linux) to act as another user";
    fs::permissions(m_root.path(), fs::perms(0755));
    const fs::path shared = m_root.path() / "shared";
    const fs::path certs = shared / "certs";
    const fs::path other = m_root.path() / "private";
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), kOtherUser, kOtherGroup), 0);
    fs::permissions(shared, fs::perms(01777));
    fs::create_directory(certs);
    fs::permissions(certs, fs::perms(0700));
    fs::create_directory(other);
    fs::permissions(other, fs::perms(0700));
    WriteFileBytes(other / "web.key", "the operator's other key\n");

    // Even the operator's own folder in it is refused: its owner could swap it at any moment.
    ExpectRefusedOnTheWay(RunGenerator(ScriptArgs::Valid(certs)), shared, "another user");
    EXPECT_TRUE(FolderEntries(certs).empty());

    RunAsOtherUser("cd " + ShellQuote(shared.string()) + " && mv certs away && ln -s " +
                   ShellQuote(other.string()) + " certs");
    ASSERT_TRUE(fs::is_symlink(certs));
    ExpectRefusedOnTheWay(RunGenerator(ScriptArgs::Valid(certs)), shared, "another user");
    EXPECT_EQ(FolderEntries(other), std::vector<std::string>{"web.key"});
    EXPECT_EQ(ReadFileBytes(other / "web.key"), "the operator's other key\n");
}

TEST_F(GeneratorScriptFolderSafety, RefusesLinkOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    const fs::path other = m_root.path() / "private";
    fs::create_directory(other);
    fs::permissions(other, fs::perms(0700));
    const fs::path link = m_root.path() / "certs";
    fs::create_directory_symlink(other, link);
    ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherGroup), 0);
    const ProgramResult result = RunGenerator(ScriptArgs::Valid(link));
    EXPECT_EQ(result.exitStatus, ScriptStatus(-8)) << result.err;
    EXPECT_NE(result.err.find("the link " + (fs::canonical(m_root.path()) / "certs").string() +
                              " on the path"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(FolderEntries(other).empty());
}

// ---- Clean-up of working folders -------------------------------------------------------------

// Folders of the user's own whose names only look like a working folder's, or that hold more
// than a working folder does, stay as they are; a real leftover working folder is removed.
TEST_F(GeneratorScriptFolderSafety, CleanUpTouchesOnlyItsOwnWorkingFolders) {
    const auto makePrivate = [&](const std::string& name, const std::vector<std::string>& files) {
        const fs::path folder = m_out / name;
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms(0700));
        for (const auto& file : files)
            WriteFileBytes(folder / file, "kept\n");
        return folder;
    };
    makePrivate(".quillet-backup", {"notes.txt"});
    makePrivate(".quillet-backups", {"notes.txt"});
    makePrivate(".quillet-Ab12Cd", {"openssl.log", "new.key", "plans.txt"});
    makePrivate(".quillet-x", {});
    makePrivate(".quillet-Zz9yY8", {"openssl.log", "openssl.cnf", "new.key"});

    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid()));

    std::vector<std::string> expected = {".quillet-Ab12Cd", ".quillet-backup", ".quillet-backups",
                                         ".quillet-x"};
    for (const auto& name : Generated("web"))
        expected.push_back(name);
    EXPECT_EQ(FolderEntries(m_out), expected);
    EXPECT_EQ(ReadFileBytes(m_out / ".quillet-backup" / "notes.txt"), "kept\n");
    EXPECT_EQ(ReadFileBytes(m_out / ".quillet-backups" / "notes.txt"), "kept\n");
    EXPECT_EQ(FolderEntries(m_out / ".quillet-Ab12Cd"),
              (std::vector<std::string>{"new.key", "openssl.log", "plans.txt"}));
}

// ---- Another user racing for the working folder --------------------------------------------

// The attacker, started as another user with setpriv; it watches the folder until it is
// killed.
class Attacker {
public:
    explicit Attacker(const fs::path& folder) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        const std::string program = QUILLET_SETPRIV_TOOL;
        const std::string attacker = QUILLET_SWAP_ATTACKER;
        const std::string target = folder.string();
        const std::string reuid = "--reuid=" + std::to_string(kOtherUser);
        const std::string regid = "--regid=" + std::to_string(kOtherGroup);
        std::vector<const char*> argv = {program.c_str(),  reuid.c_str(),    regid.c_str(),
                                         "--clear-groups", attacker.c_str(), target.c_str(),
                                         nullptr};
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        m_output = ::fdopen(pipeFds[0], "r");
    }

    ~Attacker() {
        Stop();
        if (m_output != nullptr)
            std::fclose(m_output);
    }

    // Blocks until the attacker watches the folder; false when it could not.
    bool WaitUntilReady() { return ReadLine() == "ready"; }

    // Ends the attacker and returns what it reported after "ready".
    std::string Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
            std::string line;
            while (!(line = ReadLine()).empty())
                m_report += line + "\n";
        }
        return m_report;
    }

private:
    std::string ReadLine() {
        std::string line;
        for (int c; m_output != nullptr && (c = std::fgetc(m_output)) != EOF && c != '\n';)
            line += static_cast<char>(c);
        return line;
    }

    pid_t m_pid = -1;
    FILE* m_output = nullptr;
    std::string m_report;
};

struct OpenFolder {
    const char* name;
    unsigned mode;
    gid_t group; // the folder's group; kOtherGroup lets the attacker in through the group bits
};

void PrintTo(const OpenFolder& folder, std::ostream* os) {
    *os << folder.name;
}

class GeneratorScriptSwapAttack : public GeneratorScriptFolderSafety,
                                  public ::testing::WithParamInterface<OpenFolder> {};

TEST_P(GeneratorScriptSwapAttack, FailsOnEveryTry) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    if (std::string(QUILLET_SETPRIV_TOOL).empty())
        GTEST_SKIP() << "needs setpriv (util-linux) to start the attacker as another user";
    // The attacker can reach the output folder and write into it.
    fs::permissions(m_root.path(), fs::perms(0755));
    fs::permissions(m_root.path() / "Morvel", fs::perms(0755));
    ASSERT_EQ(::chown(m_out.c_str(), 0, GetParam().group), 0);
    fs::permissions(m_out, fs::perms(GetParam().mode));

    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        Attacker attacker(m_out);
        ASSERT_TRUE(attacker.WaitUntilReady()) << "the attacker could not watch the folder";
        const ProgramResult result = RunGenerator(Valid());
        const std::string report = attacker.Stop();
        ExpectRefused(result, m_out);
        EXPECT_EQ(report, "") << "the attacker replaced the working folder";
        EXPECT_TRUE(FolderEntries(m_out).empty());
        for (const auto& name : FolderEntries(m_out))
            fs::remove_all(m_out / name);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, GeneratorScriptSwapAttack,
                         ::testing::Values(OpenFolder{"world_writable", 0777, 0},
                                           OpenFolder{"group_writable", 0770, kOtherGroup}),
                         [](const ::testing::TestParamInfo<OpenFolder>& info) {
                             return std::string(info.param.name);
                         });

// ---- The working folder itself ---------------------------------------------------------------

// mktemp as a careless or subverted system could give it: a working folder open to others, or a
// link to a folder elsewhere. The script checks what it got and uses neither.
class GeneratorScriptWorkingFolder
    : public GeneratorScriptFolderSafety,
      public ::testing::WithParamInterface<std::pair<const char*, std::string>> {};

TEST_P(GeneratorScriptWorkingFolder, IsUsedOnlyWhenPrivate) {
    const ToolWrappers wrappers(m_root.path() / "bin");
    const fs::path elsewhere = m_root.path() / "elsewhere";
    fs::create_directory(elsewhere);
    wrappers.Write("mktemp", "made=$(" + ShellQuote(QUILLET_MKTEMP_TOOL) + " \"$@\") || exit\n" +
                                 GetParam().second + "printf '%s\\n' \"$made\"\n");
    ProgramOptions options;
    options.environment = {wrappers.PathVariable(), {"QUILLET_TEST_ELSEWHERE", elsewhere.string()}};
    const ProgramResult result = RunGenerator(Valid(), options);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, ScriptStatus(-8)) << result.err;
    EXPECT_TRUE(FolderEntries(elsewhere).empty());
    for (const auto& name : FolderEntries(m_out)) {
        EXPECT_EQ(name.rfind(".quillet-", 0), 0u) << name;
        EXPECT_TRUE(fs::is_symlink(m_out / name) || FolderEntries(m_out / name).empty())
            << "something was written into " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Made, GeneratorScriptWorkingFolder,
    ::testing::Values(std::pair<const char*, std::string>{"open_to_others",
                                                          "chmod 0777 \"$made\"\n"},
                      std::pair<const char*, std::string>{
                          "link_to_elsewhere",
                          "rmdir \"$made\" && ln -s \"$QUILLET_TEST_ELSEWHERE\" \"$made\"\n"}),
    [](const auto& info) { return std::string(info.param.first); });

// ---- Access control lists ---------------------------------------------------------------------

class GeneratorScriptAcl : public GeneratorScriptFolderSafety {
protected:
    void SetUp() override {
        if (!AclToolsPresent())
            GTEST_SKIP() << "needs setfacl and getfacl (package acl)";
        fs::permissions(m_out, fs::perms(0700));
    }

    // A refused folder: status -8, nothing written, one line on standard error holding `words`.
    void ExpectRefusedSaying(const ProgramResult& result, const std::string& words) {
        EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.exitStatus, ScriptStatus(-8)) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find(words), std::string::npos) << result.err;
        EXPECT_TRUE(FolderEntries(m_out).empty());
    }

    std::string Shown() const { return fs::canonical(m_out).string(); }
};

// The attack: another user may search the folder, and its default ACL hands every new file to
// them for reading. Under a default ACL a shell redirection ignores the umask, so the new key
// would have been theirs to read.
TEST_F(GeneratorScriptAcl, RefusesAFolderWhoseDefaultAclLetsAnotherUserRead) {
    ASSERT_TRUE(SetFacl({"-m", "u:65534:--x,d:u:65534:r--"}, m_out));
    ASSERT_EQ(PermissionBits(m_out), 0710u); // the mode bits alone show nothing open
    ExpectRefusedSaying(RunGenerator(Valid()),
                        "the default access control list of the output folder " + Shown() +
                            " lets other users read the files created in it; remove it: "
                            "setfacl -k " +
                            Shown());
}

TEST_F(GeneratorScriptAcl, RefusesAFolderWhoseDefaultAclLetsOthersChangeFiles) {
    ASSERT_TRUE(SetFacl({"-m", "d:g:65534:-w-"}, m_out));
    ExpectRefusedSaying(RunGenerator(Valid()),
                        "lets other users change the files created in it; remove it: setfacl -k " +
                            Shown());
}

TEST_F(GeneratorScriptAcl, RefusesAFolderWhoseAclLetsAnotherUserWrite) {
    ASSERT_TRUE(SetFacl({"-m", "u:65534:rwx"}, m_out));
    ExpectRefusedSaying(RunGenerator(Valid()),
                        "the access control list of the output folder " + Shown() +
                            " lets other users write in it; make it private: chmod 700 " + Shown());
}

TEST_F(GeneratorScriptAcl, RefusesAFolderOnTheWayWhoseAclLetsAGroupWrite) {
    const fs::path parent = m_out.parent_path();
    ASSERT_TRUE(SetFacl({"-m", "g:65534:rwx"}, parent));
    ExpectRefusedOnTheWay(RunGenerator(Valid()), parent,
                          "the access control list of the folder " +
                              fs::canonical(parent).string() +
                              " on the path of the output folder lets other users write in it");
    EXPECT_TRUE(FolderEntries(m_out).empty());
}

TEST_F(GeneratorScriptAcl, RefusesAFolderWhoseAclCannotBeRead) {
    ASSERT_TRUE(SetFacl({"-m", "d:u:65534:--x"}, m_out));
    const ToolWrappers wrappers(m_root.path() / "wrappers");
    wrappers.Write("getfacl", "exit 1");
    ProgramOptions options;
    options.environment = {wrappers.PathVariable()};
    ExpectRefusedSaying(RunGenerator(Valid(), options),
                        "the access control list of the output folder " + Shown() +
                            " cannot be read");
}

// The group bits show the mask, rwx; yet only the user may write.
TEST_F(GeneratorScriptAcl, AcceptsAFolderWhoseAclLetsOnlyTheUserWrite) {
    ASSERT_TRUE(SetFacl({"-m", "u:" + std::to_string(::geteuid()) + ":rwx"}, m_out));
    ASSERT_EQ(PermissionBits(m_out), 0770u);
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid()));
    EXPECT_EQ(FolderEntries(m_out), Generated("web"));
}

// A default ACL that the rule lets pass (another user may only search what is made) still takes
// the umask's place. Each new file gets its mode after it is made, and its ACL mask with it: the
// key none for the group class, the request and the certificate read.
TEST_F(GeneratorScriptAcl, EachNewFileGetsItsModeAndMaskUnderADefaultAcl) {
    fs::permissions(m_root.path(), fs::perms(0711));
    ASSERT_TRUE(SetFacl({"-m", "u:65534:--x,d:u:65534:--x"}, m_out));
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid()));
    const std::string key = GetFacl(Output("web.key"));
    EXPECT_NE(key.find("\nmask::---\n"), std::string::npos) << key;
    EXPECT_NE(key.find("\nother::---\n"), std::string::npos) << key;
    EXPECT_EQ(PermissionBits(Output("web.key")), 0600u);
    for (const char* name : {"web.csr", "web.crt"}) {
        const std::string acl = GetFacl(Output(name));
        EXPECT_NE(acl.find("\nmask::r--\n"), std::string::npos) << name << "\n" << acl;
        EXPECT_EQ(PermissionBits(Output(name)), 0644u) << name;
    }
    // The other user reaches the key, and cannot open it.
    if (::geteuid() == 0) {
        EXPECT_EQ(OpenErrorAsSecondUser(Output("web.key"), O_RDONLY), EACCES);
    }
}

} // namespace
