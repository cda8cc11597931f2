// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "catalogue/folder_watch.h"

#include "catalogue/folder_scan.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// Every change of the folder's entries, of the files in it (written, closed after writing,
// attributes), and of the folder itself.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR;

// statfs magics of file systems where changes made elsewhere raise no event here.
constexpr std::array<std::uint32_t, 17> kRemoteFileSystems = {
    0x6969,     // NFS
    0x517B,     // SMB
    0xFE534D42, // SMB2
    0xFF534D42, // CIFS
    0x65735546, // FUSE (sshfs, virtiofs, rclone, ...)
    0x01021997, // 9p
    0x5346414F, // AFS
    0x6B414653, // kAFS
    0x00C36400, // Ceph
    0x73757245, // Coda
    0x564C,     // NCP
    0x01161970, // GFS2
    0x7461636F, // OCFS2
    0x0BD00BD0, // Lustre
    0x20030528, // OrangeFS
    0x786F4256, // VirtualBox shared folder
    0x47504653, // GPFS
};

} // namespace

// Gives the trace's words for each reason; the empty string after the switch is reached only by a
// value that is none of the enumerators.
const char* FullListingReasonText(FullListingReason reason) {
    switch (reason) {
    case FullListingReason::None:
        return "the folder watch is trusted";
    case FullListingReason::WatchMade:
        return "the folder watch was just made";
    case FullListingReason::WatchUnavailable:
        return "the folder watch could not be made";
    case FullListingReason::QueueOverflow:
        return "the folder watch's event queue overflowed";
    case FullListingReason::RemoteFileSystem:
        return "the folder is on a network or FUSE file system";
    case FullListingReason::Links:
        return "the folder holds linked files";
    case FullListingReason::FolderReplaced:
        return "the folder path no longer names the watched folder";
    }
    return "";
}

bool IsRemoteFileSystemType(std::int64_t type) {
    // Keeping the low 32 bits of f_type makes a magic at or above 0x80000000, such as 0xFE534D42,
    // compare equal whether statfs gave it sign-extended in a wider signed field or not.
    const auto magic = static_cast<std::uint32_t>(type);
    for (const std::uint32_t remote : kRemoteFileSystems)
        if (magic == remote)
            return true;
    return false;
}

// Closing resets only what belongs to the current watch; m_changed, m_lastListing and the last
// traced reason outlive it, so a watch made again still lists and traces only on a change.
FolderWatch::~FolderWatch() {
    Close();
}

void FolderWatch::Close() {
    m_instance.Reset();
    m_wd = -1;
    m_path.clear();
    m_overflowed = false;
    m_ended = false;
}

int FolderWatch::Make(const std::filesystem::path& folder) {
    Close();
    // A new instance each time, so that no event of an earlier watch is left in its queue.
    m_instance.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_instance.valid())
        return errno;
    // The folder is stat'ed once before the watch is added and once after it, so that the device
    // and inode of the two readings can be compared below.
    struct stat before {};
    if (::stat(folder.c_str(), &before) != 0) {
        // errno is saved before Close, because closing the instance may overwrite it.
        const int error = errno;
        Close();
        return error;
    }
    m_wd = ::inotify_add_watch(m_instance.get(), folder.c_str(), kWatchedEvents);
    struct stat after {};
    struct statfs fs {};
    // Any of the three calls failing closes everything, so a half-made watch is never kept; the
    // caller gets the errno of whichever call failed.
    if (m_wd < 0 || ::stat(folder.c_str(), &after) != 0 || ::statfs(folder.c_str(), &fs) != 0) {
        const int error = errno;
        Close();
        return error;
    }
    // Should the path have named another folder for a moment, the watch may be on either.
    if (before.st_dev != after.st_dev || before.st_ino != after.st_ino) {
        Close();
        // The race is reported as a failed watch; Close left no valid instance, so the next Check
        // tries to make the watch again.
        return EAGAIN;
    }
    m_path = folder.native();
    m_device = static_cast<std::uint64_t>(after.st_dev);
    m_inode = static_cast<std::uint64_t>(after.st_ino);
    // A remote file system does not stop the watch from being made; Check lists at every tick for
    // it instead.
    m_remote = IsRemoteFileSystemType(static_cast<std::int64_t>(fs.f_type));
    return 0;
}

void FolderWatch::Drain() {
    // The instance was made non-blocking, so the loop reads until read reports the queue empty or
    // returns 0; the buffer is aligned for inotify_event records.
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_instance.get(), buffer, sizeof buffer);
        if (length <= 0) {
            // A read cut short by a signal is retried, so no queued event is left behind until the
            // next Check.
            if (length < 0 && errno == EINTR)
                continue;
            return; // EAGAIN: the queue is empty
        }
        // Each record is a header followed by event.len bytes of name, so the next record starts
        // sizeof header plus len bytes further on.
        for (ssize_t offset = 0; offset < length;) {
            struct inotify_event event {};
            // The header is copied out of the byte buffer, so its fields are read from a real
            // inotify_event object.
            std::memcpy(&event, buffer + offset, sizeof event);
            offset += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0)
                m_overflowed = true;
            else if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0)
                m_ended = true;
            // Every event counts as a change, an overflow or the watch's end included.
            m_changed = true;
        }
    }
}

FolderWatch::Verdict FolderWatch::Check(const std::filesystem::path& folder,
                                        const ListingTrust& trust) {
    Verdict verdict;
    if (m_instance.valid())
        Drain();
    struct stat st {};
    // The watch counts as the same only while the instance is live, the kernel has not ended it,
    // the path text is the watched one, and the path still names the recorded device and inode;
    // this is the call's one stat.
    const bool same = m_instance.valid() && !m_ended && folder.native() == m_path &&
                      ::stat(folder.c_str(), &st) == 0 &&
                      static_cast<std::uint64_t>(st.st_dev) == m_device &&
                      static_cast<std::uint64_t>(st.st_ino) == m_inode;
    if (!same) {
        // Worked out before Make, which clears m_path: the same path behind a live instance means
        // the folder changed under it (FolderReplaced), while a new path, or no instance at all,
        // gives WatchMade.
        const bool replaced = m_instance.valid() && folder.native() == m_path;
        // On this branch and the next three, verdict.list keeps its default of true.
        verdict.error = Make(folder);
        if (verdict.error != 0)
            verdict.reason = FullListingReason::WatchUnavailable;
        else
            verdict.reason =
                replaced ? FullListingReason::FolderReplaced : FullListingReason::WatchMade;
    } else if (m_overflowed) {
        verdict.reason = FullListingReason::QueueOverflow;
    } else if (m_remote) {
        verdict.reason = FullListingReason::RemoteFileSystem;
    } else if (trust.links) {
        verdict.reason = FullListingReason::Links;
    } else {
        // Only a trusted watch lets a tick skip listing, and only when no event arrived and the
        // last listing's rows are in place.
        verdict.list = m_changed || trust.updatePending;
    }
    const auto now = std::chrono::steady_clock::now();
    // Example with the 30-second interval: last listing at 100 s, a quiet tick at 120 s does not
    // list, one at 131 s lists with statPass set.
    if (!verdict.list && now - m_lastListing >= m_statPassInterval) {
        verdict.list = true;
        verdict.statPass = true;
    }
    if (verdict.list)
        m_lastListing = now;
    // The flags are cleared once this verdict has used them, so each event moves one verdict;
    // Unseen sets m_changed again when the tick fails to list.
    m_overflowed = false;
    m_changed = false;
    // The trace is written only when the reason or errno changes, so a folder in a steady state
    // gives one line; a stat pass keeps reason None and writes nothing.
    if (verdict.reason != m_lastReason || verdict.error != m_lastError) {
        m_lastReason = verdict.reason;
        m_lastError = verdict.error;
        if (TraceEnabled()) {
            std::string text = std::string("Refresh: ") + FullListingReasonText(verdict.reason);
            if (verdict.error != 0)
                text += " (" + std::generic_category().message(verdict.error) + ")";
            if (verdict.reason != FullListingReason::None)
                text += "; every tick lists the whole folder";
            TraceAscii(text + "\r\n");
        }
    }
    return verdict;
}
