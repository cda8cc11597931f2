// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The folder import against what else happens in the folder: the one decision about taken names,
// a file written at a free name while the import syncs, a generator run holding the folder's
// lock, an import killed with SIGKILL, and a cancel. fsync and syncfs are wrapped in this program
// so that a test can act at the moment the import syncs.
#include "import/folder_import.h"
#include "support/acl_tools.h"
#include "support/cert_builder.h"
#include "support/import_asking.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Run once, at the next fsync or syncfs, before it syncs.
std::function<void()> g_beforeFsync;
} // namespace

namespace {
void BeforeSync() {
    if (g_beforeFsync) {
        const std::function<void()> hook = std::move(g_beforeFsync);
        g_beforeFsync = nullptr;
        hook();
    }
}
} // namespace

extern "C" int fsync(int fd) {
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    BeforeSync();
    return real(fd);
}

extern "C" int syncfs(int fd) {
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "syncfs"));
    BeforeSync();
    return real(fd);
}

extern char** environ;

namespace {

const KeyParams kRsa = KeyParams::Rsa(2048);
const KeyParams kEc = KeyParams::Ec("P-256");
const KeyParams kEd = KeyParams::Ed25519();

// Ed25519 signatures, unlike ECDSA ones, are the same each time: the same arguments give the
// same bytes.
std::string CertDer(const std::string& commonName, const KeyParams& key, int serial) {
    NameList subject;
    if (!commonName.empty())
        subject.push_back(Attr("2.5.4.3", commonName));
    CertBuilder builder;
    builder.Subject(subject).Key(key).Serial(serial);
    if (key.kind == KeyParams::Kind::Ed25519)
        builder.Digest("");
    return builder.BuildDer();
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

bool HasTemporaries(const fs::path& folder) {
    for (const std::string& name : Entries(folder)) {
        if (name.starts_with(".quillet-") && name.ends_with(".part"))
            return true;
    }
    return false;
}

class ImportRaceTest : public ::testing::Test {
protected:
    void TearDown() override { g_beforeFsync = nullptr; }

    fs::path Source(const std::string& name, std::string_view bytes) {
        const fs::path path = m_sources.path() / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    const fs::path& Folder() const { return m_folder.path(); }

    TempFolder m_sources;
    TempFolder m_folder;
};

// The folder holds the set citation1.key/.csr/.crt; citation1.pem holds another certificate and
// an unrelated key. One decision names both taken files with their kinds, and says of the key
// that the request and the certificate left in the folder do not hold it. Skip keeps the set.
TEST_F(ImportRaceTest, OneDecisionNamesTheKeyAndThePartnersItWouldLeave) {
    WriteFileBytes(Folder() / "citation1.key", PrivateKeyPem(kRsa));
    WriteFileBytes(Folder() / "citation1.csr", CsrDer(kRsa, {Attr("2.5.4.3", "c")}));
    WriteFileBytes(Folder() / "citation1.crt", CertDer("citation1", kRsa, 1));
    const fs::path source =
        Source("citation1.pem", DerToPem(CertDer("other", kEc, 2)) + PrivateKeyPem(kEc));

    int calls = 0;
    std::vector<ImportConflict> asked;
    ImportOptions options;
    options.decide = [&](std::span<const ImportConflict> conflicts,
                         std::span<const ImportDuplicate>) {
        ++calls;
        asked.assign(conflicts.begin(), conflicts.end());
        return std::vector<ConflictAnswer>(conflicts.size(), ConflictAnswer::Skip);
    };
    const ImportOutcome outcome = ImportFiles(std::vector<fs::path>{source}, Folder(), options);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].fileName, "citation1.crt");
    EXPECT_EQ(asked[0].kind, ImportKind::Certificate);
    EXPECT_TRUE(asked[0].partners.empty());
    EXPECT_EQ(asked[1].fileName, "citation1.key");
    EXPECT_EQ(asked[1].kind, ImportKind::PrivateKey);
    EXPECT_EQ(asked[1].partners, (std::vector<fs::path>{"citation1.crt", "citation1.csr"}));
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_EQ(outcome.skipped.size(), 2u);
    EXPECT_EQ(ReadFileBytes(Folder() / "citation1.key"), PrivateKeyPem(kRsa));

    // A key that belongs with the certificate and the request left in the folder is no loss,
    // whatever key it replaces: no partner is named.
    WriteFileBytes(Folder() / "citation1.key", PrivateKeyPem(kEc));
    asked.clear();
    ImportFiles(std::vector<fs::path>{Source("citation1.key", PrivateKeyPem(kRsa))}, Folder(),
                options);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].partners.empty());
}

// A bundle whose certificates were all renewed, dropped again: one decision about all of its
// outputs, and each answer is followed.
TEST_F(ImportRaceTest, ABundleDroppedAgainIsOneDecision) {
    const auto bundle = [](int serials) {
        std::string text;
        for (int i = 1; i <= 6; ++i)
            text += DerToPem(CertDer("cert " + std::to_string(i), kEd, serials + i));
        return text;
    };
    ASSERT_EQ(ImportFiles(std::vector<fs::path>{Source("bundle.pem", bundle(0))}, Folder(),
                          ImportOptions{})
                  .written.size(),
              6u);
    // A file of the name the first Keep Both would take, to be passed over.
    WriteFileBytes(Folder() / "cert 2-2.crt", "taken");

    int calls = 0;
    ImportOptions options;
    options.decide = [&](std::span<const ImportConflict> conflicts,
                         std::span<const ImportDuplicate> duplicates) {
        ++calls;
        EXPECT_EQ(conflicts.size(), 6u);
        EXPECT_TRUE(duplicates.empty());
        using A = ConflictAnswer;
        return std::vector<A>{A::Skip, A::KeepBoth, A::Replace, A::Skip, A::KeepBoth, A::Skip};
    };
    const std::string before = ReadFileBytes(Folder() / "cert 1.crt");
    const ImportOutcome outcome =
        ImportFiles(std::vector<fs::path>{Source("renewed.pem", bundle(100))}, Folder(), options);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(outcome.written,
              (std::vector<fs::path>{Folder() / "cert 2-3.crt", Folder() / "cert 3.crt",
                                     Folder() / "cert 5-2.crt"}));
    EXPECT_EQ(outcome.skipped.size(), 3u);
    EXPECT_EQ(ReadFileBytes(Folder() / "cert 2-2.crt"), "taken");
    EXPECT_EQ(ReadFileBytes(Folder() / "cert 2-3.crt"), CertDer("cert 2", kEd, 102));
    EXPECT_EQ(ReadFileBytes(Folder() / "cert 3.crt"), CertDer("cert 3", kEd, 103));
    EXPECT_EQ(ReadFileBytes(Folder() / "cert 1.crt"), before);
    EXPECT_FALSE(HasTemporaries(Folder()));
    EXPECT_EQ(ImportSummary(outcome), u"Imported 3 certificates; 3 skipped");
}

// The folder's lock is not held while a person decides: another writer (here an flock of its
// own, as the generator script takes it) gets it at once, and may change the folder meanwhile.
// Once the lock is back every answer is checked against the folder: a free name taken
// meanwhile and a file replaced since the answer go back to the question; a file to be
// replaced that went is simply written; what the folder held already is reported once.
TEST_F(ImportRaceTest, NoLockIsHeldWhileAPersonDecidesAndTheAnswersAreCheckedAfter) {
    WriteFileBytes(Folder() / "web.crt", "old web");
    WriteFileBytes(Folder() / "api.crt", "old api");
    WriteFileBytes(Folder() / "gone.crt", "old gone");
    WriteFileBytes(Folder() / "d.crt", CertDer("d", kEd, 4));
    const std::vector<fs::path> sources = {
        Source("web.pem", DerToPem(CertDer("web", kEd, 1))),
        Source("api.pem", DerToPem(CertDer("api", kEd, 2))),
        Source("gone.pem", DerToPem(CertDer("gone", kEd, 3))),
        Source("copy.pem", DerToPem(CertDer("d", kEd, 4))),
        Source("fresh.pem", DerToPem(CertDer("fresh", kEd, 5))),
    };
    const auto lockIsFree = [&] {
        const int fd = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    };
    std::vector<std::vector<std::string>> asked;
    std::vector<std::vector<std::string>> found;
    ImportOptions options;
    options.decide = [&](std::span<const ImportConflict> conflicts,
                         std::span<const ImportDuplicate> duplicates) {
        EXPECT_TRUE(lockIsFree());
        asked.emplace_back();
        for (const ImportConflict& conflict : conflicts)
            asked.back().push_back(conflict.fileName.native());
        found.emplace_back();
        for (const ImportDuplicate& duplicate : duplicates)
            found.back().push_back(duplicate.source.filename().native() + " as " +
                                   duplicate.existing.native());
        using A = ConflictAnswer;
        if (asked.size() == 1) {
            // Meanwhile: api.crt becomes another file, gone.crt goes, fresh.crt is taken.
            WriteFileBytes(Folder() / "api.new", "other api");
            fs::rename(Folder() / "api.new", Folder() / "api.crt");
            fs::remove(Folder() / "gone.crt");
            WriteFileBytes(Folder() / "fresh.crt", "taken meanwhile");
            return std::vector<A>(conflicts.size(), A::Replace);
        }
        return std::vector<A>{A::Replace, A::KeepBoth};
    };
    const ImportOutcome outcome = ImportFiles(sources, Folder(), options);
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"web.crt", "api.crt", "gone.crt"},
                                                            {"api.crt", "fresh.crt"}}));
    EXPECT_EQ(found, (std::vector<std::vector<std::string>>{{"copy.pem as d.crt"}, {}}));
    EXPECT_EQ(ReadFileBytes(Folder() / "web.crt"), CertDer("web", kEd, 1));
    EXPECT_EQ(ReadFileBytes(Folder() / "api.crt"), CertDer("api", kEd, 2));
    EXPECT_EQ(ReadFileBytes(Folder() / "gone.crt"), CertDer("gone", kEd, 3));
    EXPECT_EQ(ReadFileBytes(Folder() / "fresh.crt"), "taken meanwhile");
    EXPECT_EQ(ReadFileBytes(Folder() / "fresh-2.crt"), CertDer("fresh", kEd, 5));
    EXPECT_EQ(outcome.written.size(), 4u);
    ASSERT_EQ(outcome.duplicates.size(), 1u);
    EXPECT_EQ(outcome.duplicates[0].existing, "d.crt");
    EXPECT_EQ(Entries(Folder()), (std::vector<std::string>{"api.crt", "d.crt", "fresh-2.crt",
                                                           "fresh.crt", "gone.crt", "web.crt"}));
    EXPECT_EQ(ImportSummary(outcome), u"Imported 4 certificates; 1 already in the folder as d.crt");
}

// More than a thousand outputs are asked about once, with their number; declining writes none.
TEST_F(ImportRaceTest, ManyOutputsAreAskedAboutOnce) {
    std::string bundle;
    for (std::size_t i = 0; i < kManyImportOutputs + 1; ++i)
        bundle += DerToPem(CertDer("", kEd, static_cast<int>(i) + 1));
    std::vector<std::size_t> asked;
    ImportOptions options;
    options.confirmMany = [&](std::size_t outputs) {
        asked.push_back(outputs);
        // Asked without the folder's lock.
        const int fd = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
        return false;
    };
    const ImportOutcome outcome =
        ImportFiles(std::vector<fs::path>{Source("many.pem", bundle)}, Folder(), options);
    EXPECT_EQ(asked, std::vector<std::size_t>{kManyImportOutputs + 1});
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_EQ(outcome.unwritten, kManyImportOutputs + 1);
    EXPECT_TRUE(Entries(Folder()).empty());
}

// A file written at a name the plan found free, while the import syncs its output, is not
// replaced: the name is put to the decision, and Skip keeps that file.
TEST_F(ImportRaceTest, ANameTakenWhileSyncingIsNotReplacedSilently) {
    const fs::path target = Folder() / "race.crt";
    g_beforeFsync = [&] { WriteFileBytes(target, "written meanwhile"); };
    std::vector<fs::path> asked;
    const ImportOutcome outcome = ImportFilesAsking(
        std::vector<fs::path>{Source("race.pem", DerToPem(CertDer("race", kEc, 1)))}, Folder(),
        [&](const fs::path& name) {
            asked.push_back(name);
            return false;
        });
    EXPECT_EQ(asked, std::vector<fs::path>{target});
    EXPECT_EQ(ReadFileBytes(target), "written meanwhile");
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_EQ(Entries(Folder()), std::vector<std::string>{"race.crt"});
}

// A child process that holds the folder's lock the way the generator script takes it
// (`exec 9<.; flock -x 9`) until its standard input closes.
class GeneratorLock {
public:
    explicit GeneratorLock(const fs::path& folder) {
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const char* argv[] = {"sh", "-c", "exec 9<.; flock -x 9; echo locked; read x", nullptr};
        EXPECT_EQ(
            ::posix_spawnp(&m_pid, "sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        char line[16] = {};
        EXPECT_GT(::read(out[0], line, sizeof line - 1), 0);
        EXPECT_STREQ(line, "locked\n");
        ::close(out[0]);
    }
    ~GeneratorLock() { Release(); }
    void Release() {
        if (m_stdin >= 0)
            ::close(m_stdin);
        m_stdin = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    int m_stdin = -1;
};

// While a generator run holds the folder's lock, the import waits: it writes nothing until the
// run has ended, so neither can move the other's files.
TEST_F(ImportRaceTest, AnImportWaitsForAGeneratorRun) {
    GeneratorLock generator(Folder());
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool finished = false;
    ImportOutcome outcome;
    ImportOptions options;
    options.progress = [&](ImportStage stage, std::size_t, std::size_t) {
        if (stage != ImportStage::Waiting)
            return;
        const std::lock_guard guard(mutex);
        waiting = true;
        changed.notify_all();
    };
    const fs::path source = Source("web.pem", DerToPem(CertDer("web", kEc, 1)));
    std::thread import([&] {
        ImportOutcome result = ImportFiles(std::vector<fs::path>{source}, Folder(), options);
        const std::lock_guard guard(mutex);
        outcome = std::move(result);
        finished = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return waiting || finished; });
        EXPECT_TRUE(waiting);
        EXPECT_FALSE(finished);
    }
    EXPECT_FALSE(fs::exists(Folder() / "web.crt"));
    generator.Release();
    import.join();
    EXPECT_EQ(outcome.written, std::vector<fs::path>{Folder() / "web.crt"});
}

// An import killed with SIGKILL while it writes leaves its temporary, which holds a private key;
// the next import removes it (and nothing else of the folder).
TEST_F(ImportRaceTest, ALaterImportRemovesWhatAKilledOneLeft) {
    WriteFileBytes(Folder() / ".quillet-backup", "the operator's notes");
    const fs::path key = Source("web.key", PrivateKeyPem(kRsa));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        g_beforeFsync = [&] {
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            for (;;)
                ::pause();
        };
        ImportFiles(std::vector<fs::path>{key}, Folder(), ImportOptions{});
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(HasTemporaries(Folder()));

    const ImportOutcome later =
        ImportFiles(std::vector<fs::path>{Source("web.pem", DerToPem(CertDer("web", kEc, 1)))},
                    Folder(), ImportOptions{});
    EXPECT_EQ(later.written.size(), 1u);
    EXPECT_FALSE(HasTemporaries(Folder()));
    EXPECT_EQ(Entries(Folder()), (std::vector<std::string>{".quillet-backup", "web.crt"}));
}

// A cancel during the writing keeps every output renamed into place, complete, and leaves no
// temporary; the rest is counted as unwritten.
TEST_F(ImportRaceTest, ACancelKeepsWhatIsDoneAndNothingHalfWritten) {
    std::vector<std::string> certificates;
    std::string bundle;
    for (int i = 0; i < 600; ++i) {
        certificates.push_back(CertDer("", kEd, i + 1));
        bundle += DerToPem(certificates.back());
    }
    std::atomic<bool> cancel = false;
    ImportOptions options;
    options.progress = [&](ImportStage stage, std::size_t done, std::size_t) {
        if (stage == ImportStage::Writing && done >= 256)
            cancel = true;
    };
    options.cancelled = [&] { return cancel.load(); };
    const ImportOutcome outcome =
        ImportFiles(std::vector<fs::path>{Source("big.pem", bundle)}, Folder(), options);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.written.empty());
    EXPECT_LT(outcome.written.size(), 600u);
    EXPECT_EQ(outcome.written.size() + outcome.unwritten, 600u);
    EXPECT_FALSE(HasTemporaries(Folder()));
    EXPECT_EQ(Entries(Folder()).size(), outcome.written.size());
    for (std::size_t i = 0; i < outcome.written.size(); ++i)
        EXPECT_EQ(ReadFileBytes(outcome.written[i]), certificates[i]) << i;
}

// A folder that others may write to fails the trust rule: nothing is read or written, and one
// message names the folder and the fix instead of a refusal per file.
TEST_F(ImportRaceTest, AFolderOthersMayWriteToGetsOneMessage) {
    ASSERT_EQ(::chmod(Folder().c_str(), 0777), 0);
    const ImportOutcome outcome =
        ImportFiles(std::vector<fs::path>{Source("web.pem", DerToPem(CertDer("web", kEd, 1))),
                                          Source("web.key", PrivateKeyPem(kRsa))},
                    Folder(), ImportOptions{});
    ::chmod(Folder().c_str(), 0700);
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_TRUE(outcome.refusals.empty());
    const std::string message(outcome.folderMessage.begin(), outcome.folderMessage.end());
    EXPECT_NE(message.find(Folder().native()), std::string::npos) << message;
    EXPECT_NE(message.find("chmod"), std::string::npos) << message;
    EXPECT_TRUE(Entries(Folder()).empty());
}

// A folder whose default ACL would hand the imported key to another user for reading, while its
// mode bits show nothing open: the import reads the ACL, writes nothing and says why.
TEST_F(ImportRaceTest, AFolderWhoseDefaultAclLetsOthersReadGetsOneMessage) {
    if (!AclToolsPresent())
        GTEST_SKIP() << "needs setfacl (package acl)";
    ASSERT_TRUE(SetFacl({"-m", "u:65534:--x,d:u:65534:r--"}, Folder()));
    const ImportOutcome outcome = ImportFiles(
        std::vector<fs::path>{Source("web.key", PrivateKeyPem(kRsa))}, Folder(), ImportOptions{});
    EXPECT_TRUE(outcome.written.empty());
    const std::string message(outcome.folderMessage.begin(), outcome.folderMessage.end());
    EXPECT_NE(message.find("default access control list"), std::string::npos) << message;
    EXPECT_NE(message.find("setfacl -k " + fs::canonical(Folder()).string()), std::string::npos)
        << message;
    EXPECT_TRUE(Entries(Folder()).empty());
}

} // namespace
