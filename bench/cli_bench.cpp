// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli as a program, from start to exit, each next to its reference in the same run:
// - `check` over a folder of 10,000 certificates, DER or PEM, and `check --recursive` over the
//   same certificates deployed as PEM files in 100 folders, against the obvious way of doing the
//   same reading: one thread that reads every certificate file (DER) and decodes it with
//   d2i_X509;
// - `show FILE` of a certificate in that folder, against the same command in a folder that holds
//   only that certificate and its key (and, for an issued certificate, its issuers): a
//   self-signed certificate, whose chain needs nothing of the folder, and one issued by an
//   intermediate of the folder, whose chain has show read the subject name of every
//   certificate of the folder.
// QUILLET_BENCH_CLI names another quillet-cli to measure (an earlier build, for a before and
// after).
#include "bench_folder.h"

#include "fileio/file_io.h"
#include "inspect/openssl_ptr.h"
#include "support/cert_builder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs quillet-cli with `arguments` and its output thrown away; its exit status, or -1.
int RunCli(std::vector<std::string> arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const char* other = std::getenv("QUILLET_BENCH_CLI");
    std::string program = other != nullptr && *other != '\0' ? other : QUILLET_CLI_PATH;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The reference: every .crt file read and decoded with d2i_X509 on one thread. Returns how many
// decoded, so nothing can be optimised away.
std::size_t DecodeEveryCertificate(const std::vector<fs::path>& paths) {
    std::size_t decoded = 0;
    std::string bytes;
    for (const fs::path& path : paths) {
        if (!ReadFileBounded(path, kMaxReadFileSize, bytes).ok())
            continue;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const UniqueX509 certificate(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
        decoded += certificate != nullptr;
    }
    return decoded;
}

std::vector<fs::path> CertificatesOf(const fs::path& folder) {
    std::vector<fs::path> certificates;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".crt")
            certificates.push_back(entry.path());
    }
    return certificates;
}

// The same folder with every certificate written as PEM; made once per process, beside it.
const fs::path& PemCopyOf(const BenchFolder& folder) {
    static std::map<const BenchFolder*, fs::path> made;
    fs::path& copy = made[&folder];
    if (!copy.empty())
        return copy;
    copy = folder.dataHome / "pem";
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(folder.folder)) {
        std::string bytes;
        ReadFileBounded(entry.path(), kMaxReadFileSize, bytes);
        WriteBenchFile(copy / entry.path().filename(),
                       entry.path().extension() == ".crt" ? DerToPem(bytes) : bytes);
    }
    return copy;
}

// The folder's certificates as PEM files of any name spread over 100 folders, as they are
// deployed under /etc; made once per process, beside the folder.
const fs::path& DeployedCopyOf(const BenchFolder& folder) {
    static std::map<const BenchFolder*, fs::path> made;
    fs::path& copy = made[&folder];
    if (!copy.empty())
        return copy;
    copy = folder.dataHome / "etc";
    constexpr std::size_t kFolders = 100;
    std::size_t i = 0;
    char name[32];
    for (const fs::path& certificate : CertificatesOf(folder.folder)) {
        std::snprintf(name, sizeof name, "site-%02zu", i++ % kFolders);
        const fs::path site = copy / name;
        fs::create_directories(site);
        std::string bytes;
        ReadFileBounded(certificate, kMaxReadFileSize, bytes);
        WriteBenchFile(site / certificate.filename().replace_extension(".pem"), DerToPem(bytes));
    }
    return copy;
}

// Runs `arguments` once to see that the check works, then measures it against the d2i loop
// over the folder's certificates.
void MeasureCheck(benchmark::State& state, const BenchFolder& folder,
                  const std::vector<std::string>& arguments) {
    const std::vector<fs::path> certificates = CertificatesOf(folder.folder);
    if (DecodeEveryCertificate(certificates) != folder.certificates) {
        state.SkipWithError("the folder's certificates do not all decode");
        return;
    }
    // The folder's certificates are all valid until 2034: status 0, or 3 for a check that found
    // certificates it could not decode, still a whole check. An earlier quillet-cli that does
    // not know the arguments exits 2.
    const int status = RunCli(arguments);
    if (status != 0 && status != 3) {
        state.SkipWithError("quillet-cli check failed");
        return;
    }
    double check = 0, reference = 0;
    for (auto _ : state) {
        const double seconds = Seconds([&] { benchmark::DoNotOptimize(RunCli(arguments)); });
        check += seconds;
        state.SetIterationTime(seconds);
        reference +=
            Seconds([&] { benchmark::DoNotOptimize(DecodeEveryCertificate(certificates)); });
    }
    ReportAgainst(state, "d2i_loop", check, reference);
    state.counters["threads"] = static_cast<double>(std::thread::hardware_concurrency());
}

void BM_CliCheck(benchmark::State& state) {
    const BenchFolder& folder = FolderOf(static_cast<std::size_t>(state.range(0)));
    const bool pem = state.range(1) != 0;
    const fs::path checked = pem ? PemCopyOf(folder) : folder.folder;
    MeasureCheck(state, folder, {"--folder", checked.native(), "check"});
    state.SetLabel(pem ? "PEM" : "DER");
    state.counters["files"] = static_cast<double>(folder.files);
}

// `check --recursive` over the certificates deployed as PEM files in 100 folders.
void BM_CliCheckDeployed(benchmark::State& state) {
    const BenchFolder& folder = FolderOf(static_cast<std::size_t>(state.range(0)));
    MeasureCheck(state, folder, {"check", "--recursive", DeployedCopyOf(folder).native()});
    state.SetLabel("PEM, 100 folders");
    state.counters["files"] = static_cast<double>(folder.certificates);
}

// `show web.crt` where web.crt has its key beside it, in the 10,000-certificate folder (with its
// keys and requests) and in a folder of its own. web.crt is self-signed (second argument 0), or
// issued by an intermediate whose root is in the folder too (1).
void BM_CliShow(benchmark::State& state) {
    const BenchFolder& folder = FolderOf(static_cast<std::size_t>(state.range(0)));
    const bool issued = state.range(1) != 0;
    const KeyParams key = KeyParams::Ec("P-256");
    std::vector<std::pair<std::string, std::string>> files; // name, bytes
    CertBuilder leaf;
    leaf.Key(key).Subject({Attr("2.5.4.3", "web.morvel.example")});
    if (issued) {
        const auto name = [](const char* commonName) {
            return NameList{Attr("2.5.4.10", "Morvel"), Attr("2.5.4.3", commonName)};
        };
        const CertAuthority root = CertBuilder()
                                       .Key(KeyParams::Rsa(2048).Instance("bench root"))
                                       .Subject(name("Morvel Bench Root"))
                                       .KeyIdentifiers()
                                       .BuildAuthority();
        const CertAuthority intermediate = CertBuilder()
                                               .Key(KeyParams::Ec("P-384"))
                                               .Subject(name("Morvel Bench Intermediate"))
                                               .SignedBy(root)
                                               .KeyIdentifiers()
                                               .BuildAuthority();
        leaf.SignedBy(intermediate).KeyIdentifiers();
        files.emplace_back("bench-root.crt", CertificateDer(root.cert.get()));
        files.emplace_back("bench-intermediate.crt", CertificateDer(intermediate.cert.get()));
    }
    files.emplace_back("web.crt", leaf.BuildDer());
    files.emplace_back("web.key", PrivateKeyPem(key));
    const fs::path alone = folder.dataHome / (issued ? "alone-issued" : "alone");
    fs::create_directories(alone);
    for (const fs::path& where : {folder.folder, alone}) {
        for (const auto& [name, bytes] : files)
            WriteBenchFile(where / name, bytes);
    }
    if (RunCli({"--folder", folder.folder.native(), "show", "web.crt"}) != 0) {
        state.SkipWithError("quillet-cli show failed");
        return;
    }
    double show = 0, reference = 0;
    for (auto _ : state) {
        const double seconds = Seconds([&] {
            benchmark::DoNotOptimize(
                RunCli({"--folder", folder.folder.native(), "show", "web.crt"}));
        });
        show += seconds;
        state.SetIterationTime(seconds);
        reference += Seconds([&] {
            benchmark::DoNotOptimize(RunCli({"--folder", alone.native(), "show", "web.crt"}));
        });
    }
    for (const auto& [name, bytes] : files)
        fs::remove(folder.folder / name);
    ReportAgainst(state, "alone", show, reference);
    state.SetLabel(issued ? "issued" : "self-signed");
    state.counters["files"] = static_cast<double>(folder.files + files.size());
}

} // namespace

BENCHMARK(BM_CliCheck)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliCheckDeployed)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliShow)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv);
}
