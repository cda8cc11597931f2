// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// `quillet-cli check` over a folder of 10,000 certificates, the whole program from start to exit,
// against the obvious way of doing the same reading: one thread that reads every certificate
// file and decodes it with d2i_X509, over the same files in the same run.
#include "bench_folder.h"

#include "fileio/file_io.h"
#include "inspect/openssl_ptr.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs quillet-cli check on `folder` with its output thrown away; its exit status, or -1.
int RunCheck(const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = QUILLET_CLI_PATH;
    std::string folderOption = "--folder";
    std::string folderText = folder.native();
    std::string command = "check";
    char* argv[] = {program.data(), folderOption.data(), folderText.data(), command.data(),
                    nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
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

void BM_CliCheck(benchmark::State& state) {
    const BenchFolder& folder = FolderOf(static_cast<std::size_t>(state.range(0)));
    std::vector<fs::path> certificates;
    for (const auto& entry : fs::directory_iterator(folder.folder)) {
        if (entry.path().extension() == ".crt")
            certificates.push_back(entry.path());
    }
    if (DecodeEveryCertificate(certificates) != folder.certificates) {
        state.SkipWithError("the folder's certificates do not all decode");
        return;
    }
    const int status = RunCheck(folder.folder);
    if (status < 0 || status > 2) {
        state.SkipWithError("quillet-cli check failed");
        return;
    }
    double check = 0, reference = 0;
    for (auto _ : state) {
        const double seconds = Seconds([&] { benchmark::DoNotOptimize(RunCheck(folder.folder)); });
        check += seconds;
        state.SetIterationTime(seconds);
        reference +=
            Seconds([&] { benchmark::DoNotOptimize(DecodeEveryCertificate(certificates)); });
    }
    ReportAgainst(state, "d2i_loop", check, reference);
    state.counters["files"] = static_cast<double>(folder.files);
    state.counters["threads"] = static_cast<double>(std::thread::hardware_concurrency());
}

} // namespace

BENCHMARK(BM_CliCheck)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv);
}
