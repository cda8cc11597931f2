// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// A pseudo-terminal for the tests of what quillet-cli does on a real terminal: the test holds
// both ends, and reads what the terminal shows from the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

struct Pty {
    int master = -1;
    int slave = -1; // kept open by the test, to read the terminal's settings after the child
    std::string name;

    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        name = ::ptsname(master);
        slave = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty() {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Echo() const {
        struct termios settings {};
        return ::tcgetattr(slave, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    // Reads what the terminal shows until it holds `text`; false when it does not within a
    // generous deadline. `shown`, when given, receives all that was read.
    bool WaitFor(const std::string& text, std::string* shownText = nullptr) const {
        std::string ownText;
        std::string& shown = shownText != nullptr ? *shownText : ownText;
        shown.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shown.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            struct pollfd ready {
                master, POLLIN, 0
            };
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                shown.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
};
