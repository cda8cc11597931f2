// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The password prompt on a real pseudo-terminal: echo off while it asks, and the terminal's
// settings back however it ends, a signal that ends the program included.

#include "cli/password_input.h"
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

// Runs a prompt in a child whose controlling terminal is `pty`, and once it shows, `interrupt`.
// Returns the child's wait status.
int PromptAndInterrupt(const Pty& pty, const std::function<void(pid_t child)>& interrupt,
                       bool& echoWhileAsking) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        // After setsid the child has no controlling terminal, so opening the slave and calling
        // TIOCSCTTY makes it the controlling one; a Ctrl-C written on the master then signals the
        // child. Exit code 120 marks this setup failing, and 121 marks AskPassword returning
        // false.
        const int terminal = ::open(pty.name.c_str(), O_RDWR);
        if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0)
            ::_exit(120);
        // The stream writes the prompt through its own duplicate descriptor, separate from
        // `terminal`.
        std::FILE* prompts = ::fdopen(::dup(terminal), "w");
        SecretBytes password;
        std::string error;
        const bool asked = AskPassword(terminal, prompts, "Password", false, password, error);
        ::_exit(asked ? 0 : 121);
    }
    // Starts true so that a prompt that never shows counts as echoed and fails the test.
    echoWhileAsking = true;
    if (child < 0 || !pty.WaitFor("Password: ")) {
        ::kill(child, SIGKILL);
    } else {
        // Read from the parent while the child is still blocked in the prompt.
        echoWhileAsking = pty.Echo();
        interrupt(child);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(PasswordPromptTest, TheTerminalGetsItsEchoBackWhateverEndsThePrompt) {
    const struct {
        const char* what;
        // The signal that must end the child, or 0 when it must exit with status 0.
        int signal;
        std::function<void(const Pty&, pid_t)> interrupt;
    } cases[] = {
        {"Ctrl-C", SIGINT,
         [](const Pty& pty, pid_t) { ASSERT_EQ(::write(pty.master, "\x03", 1), 1); }},
        {"Ctrl-\\", SIGQUIT,
         [](const Pty& pty, pid_t) { ASSERT_EQ(::write(pty.master, "\x1c", 1), 1); }},
        {"SIGTERM", SIGTERM, [](const Pty&, pid_t child) { ::kill(child, SIGTERM); }},
        {"SIGHUP", SIGHUP, [](const Pty&, pid_t child) { ::kill(child, SIGHUP); }},
        {"an answer", 0,
         [](const Pty& pty, pid_t) { ASSERT_EQ(::write(pty.master, "pw\r", 3), 3); }},
    };
    for (const auto& row : cases) {
        // Each case gets a fresh pseudo-terminal, so settings left by one case cannot reach the
        // next.
        const Pty pty;
        ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
        ASSERT_TRUE(pty.Echo());
        bool echoWhileAsking = true;
        const int status = PromptAndInterrupt(
            pty, [&](pid_t child) { row.interrupt(pty, child); }, echoWhileAsking);
        EXPECT_FALSE(echoWhileAsking) << row.what << ": the password was echoed";
        if (row.signal == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row.what;
        } else {
            // The prompt must let the signal end the program by that same signal, not catch it and
            // exit normally.
            EXPECT_TRUE(WIFSIGNALED(status)) << row.what << ": the prompt did not end the program";
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), row.signal) << row.what;
            }
        }
        // Whatever ended the prompt, echo must be back on afterwards.
        EXPECT_TRUE(pty.Echo()) << row.what << " left the terminal without echo";
    }
}

} // namespace
