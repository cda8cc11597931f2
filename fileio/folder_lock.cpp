// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "fileio/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

FolderLock::~FolderLock() {
    Release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void FolderLock::Release() {
    if (m_fd >= 0)
        ::close(m_fd); // closing the only descriptor of this open releases the lock
    m_fd = -1;
}

FolderLock FolderLock::Take(int folder, const std::function<bool()>& cancelled,
                            const std::function<void(std::chrono::milliseconds waited)>& waiting,
                            std::error_code& error) {
    error.clear();
    // An open of its own: flock belongs to the open file description, and the caller's
    // descriptor may be shared with others.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return {};
    }
    FolderLock lock(fd);
    // The wait polls, so that a cancel ends it; the pause grows to a tenth of a second.
    auto pause = std::chrono::milliseconds(1);
    std::chrono::steady_clock::time_point start;
    bool told = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return lock;
        const int failure = errno;
        if (failure == EINTR)
            continue;
        if (failure != EWOULDBLOCK) {
            // The file system cannot lock: go on without the lock, as the generator does.
            lock.Release();
            return lock;
        }
        if (!told) {
            told = true;
            start = std::chrono::steady_clock::now();
        }
        if (waiting)
            waiting(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start));
        if (cancelled && cancelled()) {
            error = std::make_error_code(std::errc::operation_canceled);
            lock.Release();
            return lock;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}
