// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/password_input.h"

#include "fileio/file_io.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// No password comes near this; a larger file is not a password file.
constexpr std::size_t kMaxPasswordFile = 64 * 1024;

// Reads one line from `fd`, a byte at a time so that nothing after it is consumed.
bool ReadLine(int fd, SecretBytes& line, std::string& error) {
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
        if (n == 0 || c == '\n')
            break;
        if (line.size() >= kMaxPasswordFile) {
            error = "the line is too long";
            return false;
        }
        line.Append(std::string_view(&c, 1));
        OPENSSL_cleanse(&c, 1);
    }
    if (!line.empty() && line.view().back() == '\r') {
        SecretBytes trimmed(line.view().substr(0, line.size() - 1));
        line = std::move(trimmed);
    }
    return true;
}

} // namespace

bool ReadPasswordFile(const std::filesystem::path& path, SecretBytes& password,
                      std::string& error) {
    if (path == "-")
        return ReadLine(STDIN_FILENO, password, error);
    std::string bytes;
    const FileReadResult read = ReadFileBounded(path, kMaxPasswordFile, bytes);
    if (!read.ok()) {
        error = read.status == FileReadStatus::TooLarge ? "is too large for a password file"
                : read.error != 0
                    ? std::string("cannot be read (") + std::strerror(read.error) + ")"
                    : "cannot be read";
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return false;
    }
    std::string_view line(bytes);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    password = SecretBytes(line);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return true;
}

bool CanAskPassword() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool AskPassword(const std::string& prompt, bool confirm, SecretBytes& password,
                 std::string& error) {
    struct termios saved {};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
        error = "standard input is not a terminal";
        return false;
    }
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
        error = "the terminal's echo cannot be turned off";
        return false;
    }
    bool ok = false;
    {
        std::fprintf(stderr, "%s: ", prompt.c_str());
        std::fflush(stderr);
        ok = ReadLine(STDIN_FILENO, password, error);
        if (ok && confirm) {
            SecretBytes again;
            std::fprintf(stderr, "%s (again): ", prompt.c_str());
            std::fflush(stderr);
            ok = ReadLine(STDIN_FILENO, again, error);
            if (ok && again.view() != password.view()) {
                error = "the two passwords differ";
                ok = false;
            }
        }
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!ok)
        password.Clear();
    return ok;
}
