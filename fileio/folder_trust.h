// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Whether a folder may be trusted with private keys: the rule every writer of the certificate
// folder applies (the generator script applies the same rule in shell).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

enum class FolderTrustFault {
    None,                // trusted
    Missing,             // the folder, or a folder or link on its path, does not exist
    Unreadable,          // an entry on the path cannot be examined (no search permission, ...)
    NotAFolder,          // an entry on the path, or the folder itself, is not a folder
    LinkOfOtherUser,     // a symbolic link on the path belongs to another user (not root)
    TooManyLinks,        // the path holds a loop of links, or more than 40 of them
    Changed,             // an entry on the path changed while it was examined
    AncestorOfOtherUser, // a folder on the path belongs to another user (not root)
    AncestorOpen,        // a folder on the path is writable by group or others and not sticky
    FolderOfOtherUser,   // the folder itself belongs to another user
    FolderOpen,          // the folder itself is writable by group or others
    DefaultAclOpen,      // the folder's default ACL lets others read or change files made in it
};

struct FolderTrust {
    bool trusted = false;
    FolderTrustFault fault = FolderTrustFault::None;
    // The entry that fails the rule: the folder, one of the folders on its path (as resolved:
    // links replaced by their targets) or a link on it. Empty when trusted.
    std::filesystem::path failingPath;
    // Why, as a clause naming `failingPath` ("the folder /srv/shared on its path is writable by
    // other users"), and what to do, as a sentence ("Make it writable only by its owner: chmod
    // go-w /srv/shared."). Both empty when trusted.
    std::u16string reason;
    std::u16string fix;
};

// True for the faults through which another user could change what the folder holds or where
// its path leads (an owner or a mode, of the folder, a folder on its path or a link on it); false
// when trusted and for the faults that only keep the folder from being reached at all.
bool FolderTrustFaultIsExposure(FolderTrustFault fault);

// The rule, as OpenSSH's StrictModes applies it to the path of a key file: `folder` must be a
// folder owned by `user` and not writable by its group or others; every folder on the way to it
// (every ancestor, starting at "/", of the folder itself and of every link target met on the
// way) must be owned by root or `user` and not writable by group or others unless it is sticky;
// and every symbolic link on the way must belong to root or `user`. Where a folder has a POSIX
// access ACL, "writable by others" is read from it: write granted to anyone but `user` and root
// (a named user or group, the owning group, others; all but others as the mask limits them).
// The folder's default ACL, which new entries inherit whatever the umask, must grant nobody but
// `user` read or write. An ACL that cannot be read fails the check. A relative `folder` is taken
// from the current directory, whose own ancestors are checked too. The path is walked one entry
// at a time through opened folders, so a rename elsewhere cannot make one entry stand in for
// another; an entry that changes meanwhile fails the check. Never throws.
//
// When `openedFolder` is given and the folder is trusted, it receives a descriptor of the very
// folder that was checked (O_RDONLY | O_DIRECTORY | O_CLOEXEC), which the caller closes; writing
// relative to it keeps the check valid whatever happens to the path afterwards.
FolderTrust CheckFolderTrust(const std::filesystem::path& folder, uid_t user,
                             int* openedFolder = nullptr);

// The same for the effective user of this process.
FolderTrust CheckFolderTrust(const std::filesystem::path& folder, int* openedFolder = nullptr);

// One message for the operator: "The folder FOLDER cannot be trusted with private keys: REASON.
// FIX" (FOLDER as display text).
std::u16string FolderTrustMessage(const std::filesystem::path& folder, const FolderTrust& trust);
