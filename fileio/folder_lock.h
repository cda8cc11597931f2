// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The lock on a folder that every writer of the certificate folder takes: an exclusive flock(2)
// on the folder itself, opened read-only. The generator script takes the same lock with
// flock(1) on its output folder for its whole run, so a holder of this lock never interleaves
// with a generator run, nor with another holder.
#pragma once

#include <chrono>
#include <functional>
#include <system_error>

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock on the folder open as `folder` (a descriptor of the folder; the lock uses
    // its own open of it), waiting while another process holds it. `waiting` is told how long
    // the wait has lasted: once with zero when the lock is found held, then after each pause (a
    // tenth of a second at most); `cancelled` is asked while waiting and ends the wait.
    // Where the file system cannot lock (some network file systems), the result holds no lock
    // and `error` is empty; `error` is set when the wait was cancelled or the folder could not
    // be opened.
    static FolderLock Take(int folder, const std::function<bool()>& cancelled,
                           const std::function<void(std::chrono::milliseconds waited)>& waiting,
                           std::error_code& error);

    // Whether the lock is held (false where the file system cannot lock).
    bool held() const { return m_fd >= 0; }

    void Release();

private:
    explicit FolderLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};
