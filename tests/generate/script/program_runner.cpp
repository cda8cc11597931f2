// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "program_runner.h"

#include "support/temp_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

// The test process's own environment, which MergedEnvironment uses as the base the overrides are
// laid on.
extern char** environ;

namespace {

// Builds the child's "NAME=value" list. Inherited entries are kept unless an override has the same
// name; every override is then appended at the end, so it replaces the inherited entry instead of
// adding a second one. For example, an inherited PATH=/bin with the override {"PATH", "/x"} leaves
// only PATH=/x, placed last.
std::vector<std::string>
MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : overrides) {
            // The '=' must follow the name directly, so an override named PATH does not drop an
            // inherited PATHX entry.
            if (text.size() > name.size() && text.substr(0, name.size()) == name &&
                text[name.size()] == '=') {
                replaced = true;
                break;
            }
        }
        if (!replaced)
            merged.emplace_back(text);
    }
    for (const auto& [name, value] : overrides)
        merged.push_back(name + "=" + value);
    return merged;
}

// The pointers point into `strings` and end with the nullptr that execve expects. They stay valid
// only while `strings` is neither destroyed nor resized.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the child. It uses _exit rather than exit, so the parent's atexit handlers and stdio
// buffers are not run or flushed a second time. Status 127 marks a failure of the runner, not of
// the program.
[[noreturn]] void ChildFailed(const char* what) {
    // Only async-signal-safe calls between fork and exec.
    const char prefix[] = "program runner: ";
    ssize_t ignored = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    ignored = ::write(STDERR_FILENO, what, std::strlen(what));
    ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    ::_exit(127);
}

} // namespace

RunningProgram::RunningProgram(const std::filesystem::path& program,
                               const std::vector<std::string>& args,
                               const ProgramOptions& options) {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder. The folder holds the
    // child's "out" and "err" files until the destructor removes it.
    std::string folderPattern =
        (std::filesystem::temp_directory_path() / "quillet-run-XXXXXX").string();
    if (::mkdtemp(folderPattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    m_outputFolder = folderPattern;

    // Everything the child needs is prepared before fork.
    std::string programPath = program.string();
    std::string outPath = (m_outputFolder / "out").string();
    std::string errPath = (m_outputFolder / "err").string();
    std::string workingFolder = options.workingFolder.string();
    // argv[0] is the program path itself, followed by the caller's arguments.
    std::vector<std::string> argStrings;
    argStrings.push_back(programPath);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = MergedEnvironment(options.environment);
    // The pointers are taken only after both string vectors are complete, so no later growth can
    // move the text they point to.
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<char*> envp = Pointers(envStrings);
    const mode_t mask = options.umask;

    m_pid = ::fork();
    if (m_pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (m_pid == 0) {
        // Whatever the test runner inherited, the program starts with default signal handling.
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD}) {
            struct sigaction action = {};
            action.sa_handler = SIG_DFL;
            ::sigaction(sig, &action, nullptr);
        }
        // execve keeps the blocked-signal mask, so the mask is cleared explicitly.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::umask(mask);
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0)
            ChildFailed("chdir");
        // Standard input reads /dev/null, so the program never waits on the test's terminal.
        // Output and error go to fresh 0600 files that Wait reads back.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || out < 0 || err < 0)
            ChildFailed("open");
        if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(err, STDERR_FILENO) < 0)
            ChildFailed("dup2");
        ::execve(programPath.c_str(), argv.data(), envp.data());
        // execve returns only on failure.
        ChildFailed("execve");
    }
}

// A program that was never waited for is killed and reaped, so it cannot outlive the object.
// Errors from removing the folder are ignored.
RunningProgram::~RunningProgram() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(m_outputFolder, ec);
}

// m_pid is set to -1 after reaping, so a second Wait throws and the destructor sends no kill. The
// files are read only after the program has ended, so they hold all of its output.
ProgramResult RunningProgram::Wait() {
    if (m_pid <= 0)
        throw std::logic_error("the program was already waited for");
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0)
        throw std::system_error(errno, std::generic_category(), "waitpid");
    m_pid = -1;

    ProgramResult result;
    result.exited = WIFEXITED(status);
    if (result.exited)
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = ReadFileBytes(m_outputFolder / "out");
    result.err = ReadFileBytes(m_outputFolder / "err");
    return result;
}

// The result is read into strings before `running` is destroyed and deletes its output folder.
ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
    RunningProgram running(program, args, options);
    return running.Wait();
}
