// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/password_input.h"

#include "export/certificate_export.h"
#include "fileio/file_io.h"
#include "inspect/file_fault.h"
#include "platform/text_codec.h"

#include <openssl/crypto.h>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// No password comes near this; a larger file is not a password file.
constexpr std::size_t kMaxPasswordFile = 64 * 1024;

// Reads from `fd` up to and with the first LF (or to the end), a byte at a time so that nothing
// after the line is consumed.
bool ReadRawLine(int fd, SecretBytes& line, std::string& error) {
    // Cleared first, so a failure returns with no bytes of an earlier line. At end of input before
    // any LF, the bytes read so far, none included, are taken as the line.
    line.Clear();
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        // Checked before the append, so at most kMaxPasswordFile bytes are kept: a 65536-byte
        // line, its LF included, passes, while a 65537th byte read without an LF before it fails.
        if (line.size() >= kMaxPasswordFile) {
            error = "the line is too long";
            return false;
        }
        line.Append(std::string_view(&c, 1));
        // The one-byte stack copy is wiped; the LF stays in `line` for TakePasswordLine to strip.
        OPENSSL_cleanse(&c, 1);
        if (line.view().back() == '\n')
            return true;
    }
}

bool ReadLine(int fd, SecretBytes& password, std::string& error) {
    SecretBytes raw;
    return ReadRawLine(fd, raw, error) && TakePasswordLine(raw.view(), password, error);
}

// The terminal's settings while a prompt has echo off, put back by a signal that ends the program.
constexpr std::array kPromptSignals{SIGINT, SIGQUIT, SIGTERM, SIGHUP};
// Shared with the signal handler: g_promptTerminal is -1 while no prompt has echo off, and the
// handler restores g_savedTerminal only when it is not.
struct termios g_savedTerminal {};
volatile sig_atomic_t g_promptTerminal = -1;
std::array<struct sigaction, kPromptSignals.size()> g_previousActions{};

// While this runs, all four signals are blocked by the mask EchoOff sets, so the raised signal
// waits until it returns and is then handled by the action put back here; errno is kept for the
// code the signal interrupted.
void RestoreTerminalAndResignal(int signal) {
    const int saved = errno;
    if (g_promptTerminal >= 0)
        ::tcsetattr(g_promptTerminal, TCSANOW, &g_savedTerminal);
    for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
        if (kPromptSignals[i] == signal)
            ::sigaction(signal, &g_previousActions[i], nullptr);
    }
    // Delivered once this handler returns, with the action there was before the prompt.
    ::raise(signal);
    errno = saved;
}

// Echo off on `terminal` for as long as it lives, put back at its end or by a signal.
class EchoOff {
public:
    // When tcgetattr fails nothing is changed and on() stays false, which AskPassword reports as
    // echo that cannot be turned off.
    explicit EchoOff(int terminal) : m_terminal(terminal) {
        if (::tcgetattr(terminal, &g_savedTerminal) != 0)
            return;
        m_saved = true;
        struct termios quiet = g_savedTerminal;
        // With ECHONL the Enter is still echoed, so the next output starts on a new line though
        // the password was not shown.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalAndResignal;
        sigemptyset(&action.sa_mask);
        for (const int signal : kPromptSignals)
            sigaddset(&action.sa_mask, signal);
        // Set before the handlers go in, so a signal right after them finds the terminal to
        // restore.
        g_promptTerminal = terminal;
        for (std::size_t i = 0; i < kPromptSignals.size(); ++i)
            ::sigaction(kPromptSignals[i], &action, &g_previousActions[i]);
        // TCSAFLUSH drops input typed before the prompt, so it cannot become part of the password.
        // Should this fail, m_saved is still true and the destructor puts the handlers back.
        m_on = ::tcsetattr(terminal, TCSAFLUSH, &quiet) == 0;
    }
    // The terminal is put back before the handlers, so a signal arriving in between still finds
    // the saved settings to restore.
    ~EchoOff() {
        if (!m_saved)
            return;
        ::tcsetattr(m_terminal, TCSAFLUSH, &g_savedTerminal);
        for (std::size_t i = 0; i < kPromptSignals.size(); ++i)
            ::sigaction(kPromptSignals[i], &g_previousActions[i], nullptr);
        g_promptTerminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool on() const { return m_on; }

private:
    int m_terminal;
    bool m_saved = false;
    bool m_on = false;
};

} // namespace

// Worked cases: "abc" CR LF gives abc; "abc" with no line end gives abc; "a" CR "b" LF is refused;
// empty input gives an empty password and true.
bool TakePasswordLine(std::string_view line, SecretBytes& password, std::string& error) {
    password.Clear();
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos) {
        error = Utf16ToUtf8(kPasswordNulText);
        return false;
    }
    if (line.find('\r') != std::string_view::npos) {
        error = "the password holds a carriage return (CR) before its line's end; a password is "
                "one line";
        return false;
    }
    password.Append(line);
    return true;
}

bool ReadPasswordFile(const std::filesystem::path& path, int standardInput, SecretBytes& password,
                      std::string& error) {
    // "-" reads byte by byte, leaving the rest of standard input unread; a file is read whole, up
    // to kMaxPasswordFile bytes.
    if (path == "-")
        return ReadLine(standardInput, password, error);
    SecretBytes bytes;
    const FileReadResult read = ReadSecretFile(path, kMaxPasswordFile, bytes);
    if (!read.ok()) {
        error = read.status == FileReadStatus::TooLarge
                    ? std::string("is too large for a password file")
                    : Utf16ToUtf8(FileFaultText(FaultOfRead(read), read.error));
        return false;
    }
    return TakePasswordLine(bytes.view(), password, error);
}

bool CanAskPassword(int input) {
    // isatty gives 1 for a terminal and 0 otherwise.
    return ::isatty(input) == 1;
}

bool AskPassword(int terminal, std::FILE* prompts, const std::string& prompt, bool confirm,
                 SecretBytes& password, std::string& error) {
    if (!CanAskPassword(terminal)) {
        error = "standard input is not a terminal";
        return false;
    }
    bool ok = false;
    {
        // Kept in its own scope, so echo and the signal actions are put back before the password
        // is cleared or returned, on the early return too.
        const EchoOff echoOff(terminal);
        if (!echoOff.on()) {
            error = "the terminal's echo cannot be turned off";
            return false;
        }
        std::fprintf(prompts, "%s: ", prompt.c_str());
        std::fflush(prompts);
        ok = ReadLine(terminal, password, error);
        if (ok && confirm) {
            SecretBytes again;
            std::fprintf(prompts, "%s (again): ", prompt.c_str());
            std::fflush(prompts);
            ok = ReadLine(terminal, again, error);
            // A mismatch fails the whole call; neither entry is kept.
            if (ok && again.view() != password.view()) {
                error = "the two passwords differ";
                ok = false;
            }
        }
    }
    // On any failure the caller gets an empty password, never part of one.
    if (!ok)
        password.Clear();
    return ok;
}
