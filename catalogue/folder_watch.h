// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Tells a refresh tick whether the certificate folder must be listed: an inotify watch on the
// folder notes every change made through it, so a tick on a folder whose watch can be trusted
// and saw nothing does no listing. Where the watch cannot be trusted, every tick lists the
// folder as if there were none, and the trace says why.
//
// Some changes of a listed file raise no event in the folder even where the watch is trusted: a
// write through a hard link made to the file after it was listed, a write through a shared
// mapping, a mount over the file. A full listing (one stat of every entry) at a fixed interval,
// kStatPassInterval, bounds how long any of them stays unseen.
#pragma once

#include "platform/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// Why a tick lists the whole folder although its watch saw no change.
enum class FullListingReason {
    None,             // it does not, or the watch saw a change
    WatchMade,        // the watch was just made: what happened before it is unseen
    WatchUnavailable, // the watch could not be made (instance or watch limit reached, ...)
    QueueOverflow,    // the kernel dropped events: its queue overflowed
    RemoteFileSystem, // another machine's changes raise no event (NFS, SMB/CIFS, FUSE, 9p, ...)
    Links,            // a listed name is a symbolic link, or a file linked from elsewhere too
    FolderReplaced,   // the folder path no longer names the watched folder
};

// The trace's words for `reason`.
const char* FullListingReasonText(FullListingReason reason);

// What the rows in place tell about the folder's last listing.
struct ListingTrust {
    bool links = false;         // the last listing met a link (FullListingReason::Links)
    bool updatePending = false; // the last listing's rows have not been put in place
};

// One watch of one folder, used from one thread at a time. Not copyable.
class FolderWatch {
public:
    // The longest a folder whose watch saw nothing goes without a full listing: 30 seconds,
    // which on an idle folder costs a thirtieth of listing it at every tick.
    static constexpr std::chrono::milliseconds kStatPassInterval = std::chrono::seconds(30);

    explicit FolderWatch(std::chrono::milliseconds statPassInterval = kStatPassInterval)
        : m_statPassInterval(statPassInterval) {}
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    struct Verdict {
        bool list = true;                                   // the tick lists the folder
        FullListingReason reason = FullListingReason::None; // why, when no change was seen
        int error = 0;                                      // errno of a watch that failed
        bool statPass = false; // listed only because the stat pass was due
    };

    // Takes the changes noted since the last check and decides for this tick. Watches `folder`
    // (making the watch when there is none, or when the path names another folder than the
    // watched one; one stat of the path per call). Lists when the last listing is the stat
    // pass's interval ago, whatever the watch saw. A tick that then fails to list must call
    // Unseen. Writes the reason to the trace each time it differs from the last call's.
    Verdict Check(const std::filesystem::path& folder, const ListingTrust& trust);

    // The changes taken by the last Check were not brought into the rows: the next Check lists.
    void Unseen() { m_changed = true; }

private:
    // Reads every queued event; notes changes, overflow and the watch's end.
    void Drain();
    void Close();
    // Makes the watch on `folder`; 0 or the errno of the failure.
    int Make(const std::filesystem::path& folder);

    std::chrono::milliseconds m_statPassInterval;
    std::chrono::steady_clock::time_point m_lastListing; // of the last verdict that listed
    UniqueFd m_instance;                                 // the inotify instance
    int m_wd = -1;
    std::string m_path;         // the watched path's text
    std::uint64_t m_device = 0; // the watched folder's device and inode
    std::uint64_t m_inode = 0;
    bool m_remote = false;  // on a file system whose changes may raise no event
    bool m_changed = false; // an event arrived since the last listing
    bool m_overflowed = false;
    bool m_ended = false; // the kernel ended the watch (folder deleted or moved, unmount)
    FullListingReason m_lastReason = FullListingReason::None;
    int m_lastError = 0;
};

// True when a file system of this type (statfs's f_type) may change without raising an inotify
// event here: network, cluster, host-shared and FUSE file systems.
bool IsRemoteFileSystemType(std::int64_t type);
