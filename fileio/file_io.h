// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Reading a file with a size limit, and writing one all or nothing. Bytes in, bytes out: this
// unit knows nothing of what the files hold.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// Files larger than this are never read: no certificate, key, request or bundle comes near it,
// and a hostile file must not make Quillet hold many times its size.
inline constexpr std::size_t kMaxReadFileSize = 4 * 1024 * 1024;

// The status of one file as read once (links followed): what tells whether it changed since.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // last-write time, nanoseconds since 1970-01-01 UTC
    std::int64_t changedNs = 0;  // status-change time, nanoseconds since 1970-01-01 UTC

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A time the kernel gives as nanoseconds since 1970-01-01 UTC.
std::int64_t NanosecondsOf(const struct timespec& time);

// The time now on the clock that file stamps are taken from (the real-time clock), as nanoseconds
// since 1970-01-01 UTC: what tells how long ago a stamp was made.
std::int64_t RealTimeNs();

// The stamp of a file with this status.
FileStamp StampOfStatus(const struct stat& status);

enum class FileReadStatus {
    Read,         // `bytes` holds the whole file
    OpenFailed,   // the path could not be looked at or opened (`error` says why)
    StatusFailed, // the opened file's status could not be read (`error` says why)
    Folder,       // the path names a folder
    NotRegular,   // the path names something else that is no regular file (FIFO, device, socket)
    TooLarge,     // the file is larger than the limit, or grew past it while it was read
    ReadFailed,   // reading failed (`error` says why)
    OutOfMemory,  // no room for the bytes
};

struct FileReadResult {
    FileReadStatus status = FileReadStatus::Read;
    int error = 0; // the errno value, for OpenFailed, StatusFailed and ReadFailed
    // Read only: the file ended at another length than its size when it was opened, so it was
    // being changed while it was read.
    bool changedWhileRead = false;
    // The status of the opened file, once it was opened and its status read.
    FileStamp stamp;

    bool ok() const { return status == FileReadStatus::Read; }
};

// Reads the regular file at `path` (a link is followed) into `bytes`, replacing what it held and
// reusing its storage. Never blocks on a FIFO or a device and never opens one: the path is
// looked at before it is opened, and the opened file is checked again. Reads at most `maxSize`
// bytes: the buffer is sized from the file's status, and a file that grows past the limit while
// it is read is TooLarge. Interrupted reads are resumed. Never throws.
FileReadResult ReadFileBounded(const std::filesystem::path& path, std::size_t maxSize,
                               std::string& bytes) noexcept;

// What a write does when the name is taken.
enum class WriteMode {
    Replace,   // whatever has the name (a file, a link) is replaced in one step
    NoReplace, // nothing is replaced: the write fails with EEXIST
};

// The names of the temporary files WriteFileAtomically makes: this prefix, 16 hexadecimal
// digits, this suffix. Hidden, and without an extension that the folder lists.
inline constexpr std::string_view kAtomicWritePrefix = ".quillet-";
inline constexpr std::string_view kAtomicWriteSuffix = ".part";

// Writes `bytes` as `fileName` (a single component) in `folder`: into a new file with a private
// name in the folder, created exclusively with `mode` (less the umask, or as a default ACL of the
// folder has it) and never through a link, then given its final mode with fchmod before anything
// is written (never more than `mode`; the ACL mask follows the group bits, so that a default ACL
// grants nobody more than `mode` allows the group), synced, then renamed to the name. A link of
// that name is replaced (or, with NoReplace, counts as taken), never written through. Either the
// whole file is in place or nothing changed. Returns the failure, or an empty code.
std::error_code WriteFileAtomically(const std::filesystem::path& folder,
                                    const std::filesystem::path& fileName, std::string_view bytes,
                                    mode_t mode, WriteMode how = WriteMode::Replace);

// The pieces of WriteFileAtomically, for a writer that brings many files into one folder: it
// creates and fills each temporary, syncs them, and only then renames them into place, so that
// one sync of the folder at the end covers every rename.

// Creates a file named `prefix`, 16 random hexadecimal digits and kAtomicWriteSuffix in the
// folder open as `directory`, exclusively with `mode` (less the umask) and never through a link,
// gives it its final mode with fchmod as WriteFileAtomically does, and writes `bytes` into it. On
// success `temporary` holds its name and `file` its open descriptor (the caller syncs and closes
// it); on failure nothing is left behind.
std::error_code CreateFilledTemporary(int directory, std::string_view prefix,
                                      std::string_view bytes, mode_t mode, std::string& temporary,
                                      int& file);

// Renames `from` to `to`, both names in the folder open as `directory`: Replace takes the name
// from whatever has it in one step, NoReplace fails with EEXIST when the name is taken (also on a
// file system without RENAME_NOREPLACE).
std::error_code RenameInFolder(int directory, const char* from, const char* to, WriteMode how);
