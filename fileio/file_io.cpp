// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "fileio/file_io.h"

#include "fileio/posix_acl.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>

namespace {

FileReadResult Failed(FileReadStatus status, int error = 0) {
    return FileReadResult{status, error, false, {}};
}

// Reads into `buffer` until it is full or the file ends; the count read, or -1 with errno set.
ssize_t ReadFully(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// A temporary name that no one can guess: `prefix`, 16 hex digits, kAtomicWriteSuffix.
bool TemporaryName(std::string& name, std::string_view prefix = kAtomicWritePrefix) {
    unsigned char random[8];
    std::size_t done = 0;
    while (done < sizeof random) {
        const ssize_t n = ::getrandom(random + done, sizeof random - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    name.assign(prefix);
    for (unsigned char byte : random) {
        constexpr char kHex[] = "0123456789abcdef";
        name += kHex[byte >> 4];
        name += kHex[byte & 0xF];
    }
    name += kAtomicWriteSuffix;
    return true;
}

// Gives the new file open as `fd` its final mode with fchmod: what its creation gave it, never
// more than `mode`. fchmod also sets the ACL mask to the group bits, so that a default ACL of the
// folder (which the umask does not limit) grants nobody more than `mode` allows its group. A file
// system without modes of its own (FAT, some network shares) may refuse the change; such a file
// holds no ACL either, and is left as its file system makes it. Returns 0 or the errno.
int SetFinalMode(int fd, mode_t mode) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return errno;
    if (::fchmod(fd, status.st_mode & mode & 07777) == 0)
        return 0;
    const int error = errno;
    const AclReading acl = ReadAcl(fd, AclKind::Access);
    return acl.present || acl.error != 0 ? error : 0;
}

// A name with exactly one component, which is neither "." nor "..".
bool IsSingleComponent(const std::filesystem::path& name) {
    const std::string& text = name.native();
    return !text.empty() && text.find('/') == std::string::npos && text != "." && text != "..";
}

// Renames `from` to `to` in `directory` without replacing anything at `to`.
int RenameNoReplace(int directory, const char* from, const char* to) {
    if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link fails on a taken name just the same.
    if (::linkat(directory, from, directory, to, 0) != 0)
        return -1;
    ::unlinkat(directory, from, 0);
    return 0;
}

} // namespace

std::int64_t NanosecondsOf(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::int64_t RealTimeNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return NanosecondsOf(now);
}

FileStamp StampOfStatus(const struct stat& status) {
    return FileStamp{static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size), NanosecondsOf(status.st_mtim),
                     NanosecondsOf(status.st_ctim)};
}

FileReadResult ReadFileBounded(const std::filesystem::path& path, std::size_t maxSize,
                               std::string& bytes) noexcept {
    bytes.clear();
    // A look before opening keeps a device from being opened at all; the check after opening is
    // the one that counts.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return Failed(FileReadStatus::OpenFailed, errno);
    if (!S_ISREG(status.st_mode))
        return Failed(S_ISDIR(status.st_mode) ? FileReadStatus::Folder
                                              : FileReadStatus::NotRegular);
    // O_NONBLOCK keeps a FIFO put in the file's place meanwhile from blocking the open.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return Failed(FileReadStatus::OpenFailed, errno);
    if (::fstat(file.get(), &status) != 0)
        return Failed(FileReadStatus::StatusFailed, errno);
    if (!S_ISREG(status.st_mode))
        return Failed(FileReadStatus::NotRegular);
    if (status.st_size < 0)
        return Failed(FileReadStatus::StatusFailed, EOVERFLOW);
    if (static_cast<std::uintmax_t>(status.st_size) > maxSize)
        return FileReadResult{FileReadStatus::TooLarge, 0, false, StampOfStatus(status)};

    const auto size = static_cast<std::size_t>(status.st_size);
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return Failed(FileReadStatus::OutOfMemory);
    }
    const ssize_t n = ReadFully(file.get(), bytes.data(), size);
    if (n < 0)
        return Failed(FileReadStatus::ReadFailed, errno);
    if (static_cast<std::size_t>(n) < size) {
        bytes.resize(static_cast<std::size_t>(n));
        return FileReadResult{FileReadStatus::Read, 0, true, StampOfStatus(status)};
    }
    // The end of the file is where its size said, unless it grew meanwhile: read on, never past
    // the limit.
    bool grew = false;
    for (;;) {
        char more[4096];
        const std::size_t left = maxSize - bytes.size(); // bytes up to the limit
        const std::size_t room = left >= sizeof more ? sizeof more : left + 1;
        const ssize_t extra = ReadFully(file.get(), more, room);
        if (extra < 0)
            return Failed(FileReadStatus::ReadFailed, errno);
        if (extra == 0)
            break;
        grew = true;
        try {
            bytes.append(more, static_cast<std::size_t>(extra));
        } catch (const std::bad_alloc&) {
            return Failed(FileReadStatus::OutOfMemory);
        }
        if (bytes.size() > maxSize)
            return FileReadResult{FileReadStatus::TooLarge, 0, true, StampOfStatus(status)};
    }
    return FileReadResult{FileReadStatus::Read, 0, grew, StampOfStatus(status)};
}

std::error_code WriteFileAtomically(const std::filesystem::path& folder,
                                    const std::filesystem::path& fileName, std::string_view bytes,
                                    mode_t mode, WriteMode how) {
    const auto failure = [](int error) { return std::error_code(error, std::generic_category()); };
    if (!IsSingleComponent(fileName))
        return failure(EINVAL);
    const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return failure(errno);

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        if (!TemporaryName(temporary))
            return failure(EIO);
        fd = ::openat(directory.get(), temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST)
            return failure(errno);
    }
    if (fd < 0)
        return failure(EEXIST);
    UniqueFd file(fd);

    const auto discard = [&](int error) {
        if (file.get() >= 0)
            file.Close();
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        return failure(error);
    };
    if (const int error = SetFinalMode(file.get(), mode); error != 0)
        return discard(error);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return discard(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0)
        return discard(errno);
    if (file.Close() != 0)
        return discard(errno);
    // rename replaces whatever has the name, a link included, in one step and never follows it.
    const int renamed =
        how == WriteMode::NoReplace
            ? RenameNoReplace(directory.get(), temporary.c_str(), fileName.c_str())
            : ::renameat(directory.get(), temporary.c_str(), directory.get(), fileName.c_str());
    if (renamed != 0)
        return discard(errno);
    ::fsync(directory.get());
    return {};
}

std::error_code CreateFilledTemporary(int directory, std::string_view prefix,
                                      std::string_view bytes, mode_t mode, std::string& temporary,
                                      int& file) {
    const auto failure = [](int error) { return std::error_code(error, std::generic_category()); };
    file = -1;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        if (!TemporaryName(temporary, prefix))
            return failure(EIO);
        fd = ::openat(directory, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST)
            return failure(errno);
    }
    if (fd < 0)
        return failure(EEXIST);
    const auto discard = [&](int error) {
        ::close(fd);
        ::unlinkat(directory, temporary.c_str(), 0);
        return failure(error);
    };
    if (const int error = SetFinalMode(fd, mode); error != 0)
        return discard(error);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return discard(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    file = fd;
    return {};
}

std::error_code RenameInFolder(int directory, const char* from, const char* to, WriteMode how) {
    const int renamed = how == WriteMode::NoReplace ? RenameNoReplace(directory, from, to)
                                                    : ::renameat(directory, from, directory, to);
    if (renamed != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}
