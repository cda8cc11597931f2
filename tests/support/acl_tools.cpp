// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "support/acl_tools.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

// Runs the acl package's setfacl and getfacl programs for tests, and checks what an unprivileged
// user can open. Run spawns a program found on PATH, can collect its standard output through a
// pipe, and returns its exit status; AclToolsPresent, SetFacl and GetFacl build their command
// lines on top of it. OpenErrorAsSecondUser instead forks a child that gives up root, tries the
// open, and sends back the result through a pipe.
extern char** environ;

namespace {

// Runs `argv` (found on PATH) with its standard output into `output`; its exit status, or -1.
int Run(std::vector<std::string> argv, std::string* output) {
    int pipe[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action gives the child a copy on
    // descriptor 1, which does not carry the flag.
    if (output != nullptr && ::pipe2(pipe, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr)
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    std::vector<char*> raw;
    for (std::string& arg : argv)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        ::close(pipe[1]);
        if (spawned == 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
                if (n > 0)
                    output->append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipe[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child killed by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool AclToolsPresent() {
    std::string version;
    // Only exit status 0 counts; the version text is gathered and thrown away.
    return Run({"setfacl", "--version"}, &version) == 0 &&
           Run({"getfacl", "--version"}, &version) == 0;
}

bool SetFacl(const std::vector<std::string>& args, const std::filesystem::path& path) {
    std::vector<std::string> argv{"setfacl"};
    argv.insert(argv.end(), args.begin(), args.end());
    // "--" ends option parsing, so a path starting with '-' is taken as a file.
    argv.push_back("--");
    argv.push_back(path.native());
    return Run(argv, nullptr) == 0;
}

std::string GetFacl(const std::filesystem::path& path) {
    std::string text;
    if (Run({"getfacl", "--omit-header", "--numeric", "--absolute-names", "--", path.native()},
            &text) != 0)
        return {};
    return text;
}

int OpenErrorAsSecondUser(const std::filesystem::path& path, int flags) {
    if (::geteuid() != 0)
        throw std::runtime_error("only root can act as another user");
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        // The child gives up root for good, then tries; only async-signal-safe calls here.
        int result = 0;
        // Supplementary groups and the group are changed before setuid, while the child is still
        // root and allowed to change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kSecondGroup) != 0 ||
            ::setuid(kSecondUser) != 0) {
            result = -1;
        } else {
            // O_NONBLOCK keeps an open of a FIFO from waiting for the other side.
            const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            // errno values are positive, so -1 is left to mean that the identity switch failed.
            result = fd < 0 ? errno : 0;
        }
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(pipe[1]);
    int result = -1;
    const ssize_t n = ::read(pipe[0], &result, sizeof result);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A short read means the child ended before it reported anything.
    if (n != sizeof result || result < 0)
        throw std::runtime_error("the second user could not be taken on");
    return result;
}
