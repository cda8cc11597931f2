// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "fileio/folder_trust.h"

#include "fileio/posix_acl.h"
#include "platform/text_codec.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Linux follows at most 40 links while resolving one path (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

// Widens each byte to one UTF-16 unit, so only ASCII text, such as the strerror messages passed
// here, comes through unchanged.
std::u16string Text(const char* ascii) {
    return std::u16string(ascii, ascii + std::strlen(ascii));
}

std::u16string Shown(const fs::path& path) {
    return PathToDisplayText(path);
}

// Builds an untrusted result: `trusted` keeps its default of false, so every path through Failure
// reports the folder as not trusted.
FolderTrust Failure(FolderTrustFault fault, const fs::path& path, std::u16string reason,
                    std::u16string fix) {
    FolderTrust result;
    result.fault = fault;
    result.failingPath = path;
    result.reason = std::move(reason);
    result.fix = std::move(fix);
    return result;
}

// Maps the errno of a failed lookup to a fault. ENOENT, ENOTDIR and ELOOP each have their own
// fault; any other value, EACCES for example, becomes Unreadable with the system's text for it in
// the reason.
FolderTrust EntryError(int error, const fs::path& path) {
    if (error == ENOENT)
        return Failure(FolderTrustFault::Missing, path, Shown(path) + u" does not exist",
                       u"Create it, or make sure every folder on its path exists.");
    if (error == ENOTDIR)
        return Failure(FolderTrustFault::NotAFolder, path, Shown(path) + u" is not a folder",
                       u"Use a folder of your own, private to you, in its place.");
    if (error == ELOOP)
        return Failure(FolderTrustFault::TooManyLinks, path,
                       Shown(path) + u" has a loop of symbolic links on its path",
                       u"Remove the loop, or use a folder of your own that no link leads to.");
    return Failure(FolderTrustFault::Unreadable, path,
                   Shown(path) + u" cannot be examined (" + Text(std::strerror(error)) + u")",
                   u"Make sure that you can reach it and every folder on its path.");
}

FolderTrust Changed(const fs::path& path) {
    return Failure(FolderTrustFault::Changed, path, Shown(path) + u" changed while it was checked",
                   u"Make sure that nobody else can rename or replace anything on its path.");
}

// A uid of 0 counts as root whatever `user` is, so root-owned folders such as "/" and "/home" pass
// as ancestors.
bool OwnedByRootOr(const struct stat& st, uid_t user) {
    return st.st_uid == 0 || st.st_uid == user;
}

// Only group and other write bits count; the owner's own write bit is never an exposure, since the
// owner is root or `user` by the time this is asked.
bool OpenToOthers(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

FolderTrust AclUnreadable(int error, const fs::path& path) {
    return Failure(FolderTrustFault::Unreadable, path,
                   u"the access control list of " + Shown(path) + u" cannot be read (" +
                       Text(std::strerror(error)) + u")",
                   u"Make sure that you can reach it and every folder on its path.");
}

// Who may write in the folder open as `fd` besides `user` and root: from its access ACL where it
// has one, else from its mode bits.
struct Writers {
    int error = 0;           // the ACL could not be read
    bool others = false;     // someone else may write
    bool throughAcl = false; // ... and only through named entries of the ACL
};

// Three outcomes: the ACL read failed (error set), no ACL (the mode bits decide), or an ACL (its
// entries decide). With an ACL granting a named user 1001 rwx, mask rwx and group and other r-x,
// `others` is true and `base` false, so throughAcl is true and the message blames the ACL rather
// than the mode.
Writers WritersOf(int fd, const struct stat& st, uid_t user) {
    const AclReading acl = ReadAcl(fd, AclKind::Access);
    if (acl.error != 0)
        return Writers{acl.error};
    if (!acl.present)
        return Writers{0, OpenToOthers(st), false};
    // Every grantee but `user` and root: named users and groups, the owning group and others.
    const bool others = (AclGrantsToOthers(acl.entries, user) & kAclWrite) != 0;
    // Only the owning group and others, the grantees the mode bits also show; write from here
    // means the mode-bit wording fits.
    const bool base =
        (AclGrantsToOthers(acl.entries, user, AclGrantees::GroupAndOther) & kAclWrite) != 0;
    return Writers{0, others, others && !base};
}

// The rule for a folder on the way (one that is searched for the next entry).
FolderTrust CheckAncestor(int fd, const fs::path& path, uid_t user) {
    // The folder is checked through the descriptor it was searched by, so what is judged is the
    // folder actually used for the next lookup, not whatever the path names now.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return EntryError(errno, path);
    if (!OwnedByRootOr(st, user))
        return Failure(FolderTrustFault::AncestorOfOtherUser, path,
                       u"the folder " + Shown(path) + u" on its path belongs to another user",
                       u"Keep the certificate folder where only you and the system can rename "
                       u"things, or have " +
                           Shown(path) + u" given to you or to root.");
    const Writers writers = WritersOf(fd, st, user);
    if (writers.error != 0)
        return AclUnreadable(writers.error, path);
    // A sticky folder (as /tmp is) may be writable by others, since they cannot rename or remove
    // entries they do not own; a non-sticky one lets them replace the next entry.
    if (writers.others && (st.st_mode & S_ISVTX) == 0)
        return Failure(FolderTrustFault::AncestorOpen, path,
                       writers.throughAcl
                           ? u"the access control list of the folder " + Shown(path) +
                                 u" on its path lets other users write in it"
                           : u"the folder " + Shown(path) +
                                 u" on its path is writable by other users",
                       u"Make it writable only by its owner: chmod go-w " + Shown(path) + u".");
    FolderTrust trusted;
    trusted.trusted = true;
    return trusted;
}

// The rule for the folder itself.
FolderTrust CheckFinal(int fd, const fs::path& path, uid_t user) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return EntryError(errno, path);
    // Stricter than the ancestor rule: the folder itself must belong to `user` exactly, so a
    // root-owned folder passes only when `user` is 0.
    if (st.st_uid != user)
        return Failure(FolderTrustFault::FolderOfOtherUser, path,
                       u"the folder " + Shown(path) + u" belongs to another user",
                       u"Use a folder of your own, private to you (chmod 700 " + Shown(path) +
                           u").");
    const Writers writers = WritersOf(fd, st, user);
    if (writers.error != 0)
        return AclUnreadable(writers.error, path);
    if (writers.others)
        return Failure(FolderTrustFault::FolderOpen, path,
                       writers.throughAcl
                           ? u"the access control list of the folder " + Shown(path) +
                                 u" lets other users write in it"
                           : u"the folder " + Shown(path) + u" is writable by other users",
                       u"Make it private: chmod 700 " + Shown(path) + u".");
    // A default ACL is handed on to every file made in the folder, and the umask does not limit
    // it: one that lets others read would hand them the next private key written.
    const AclReading inherited = ReadAcl(fd, AclKind::Default);
    if (inherited.error != 0)
        return AclUnreadable(inherited.error, path);
    // A folder with no default ACL yields no entries, so nothing is handed on and the check
    // passes.
    const unsigned handedOn = AclGrantsToOthers(inherited.entries, user);
    // When the default ACL grants both read and write, the message names read.
    if ((handedOn & (kAclRead | kAclWrite)) != 0)
        return Failure(FolderTrustFault::DefaultAclOpen, path,
                       u"the default access control list of the folder " + Shown(path) +
                           ((handedOn & kAclRead) != 0 ? u" lets other users read"
                                                       : u" lets other users change") +
                           u" the files created in it",
                       u"Remove it: setfacl -k " + Shown(path) + u".");
    FolderTrust trusted;
    trusted.trusted = true;
    return trusted;
}

// Puts the components of `path` in front of `pending`, in order.
void PushFront(std::deque<std::string>& pending, const fs::path& path) {
    std::deque<std::string> components;
    for (const auto& part : path.relative_path())
        components.push_back(part.native());
    pending.insert(pending.begin(), components.begin(), components.end());
}

// readlinkat truncates silently, so a result that fills the buffer may be cut short: the buffer
// doubles (256, 512, ...) until the target fits with room to spare. Returns false with errno from
// readlinkat.
bool ReadLink(int dirFd, const std::string& name, std::string& target) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(dirFd, name.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// O_PATH suffices: the descriptor is only searched and passed to fstat and to ReadAcl, never read.
int OpenRoot() {
    return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

FolderTrust CheckFolderTrust(const fs::path& folder, uid_t user, int* openedFolder) {
    if (openedFolder != nullptr)
        *openedFolder = -1;
    // An empty path is reported as missing rather than taken as the current directory.
    if (folder.empty())
        return EntryError(ENOENT, folder);

    std::deque<std::string> pending;
    // The current directory's own path is prepended, so the walk starts at "/" and checks every
    // ancestor of the current directory as well.
    if (folder.is_relative()) {
        std::error_code error;
        const fs::path here = fs::current_path(error); // the physical path (getcwd)
        if (error)
            return EntryError(error.value(), folder);
        PushFront(pending, here / folder);
    } else {
        PushFront(pending, folder);
    }

    // The folder being searched; replaced as the walk goes on.
    UniqueFd current(OpenRoot());
    fs::path currentPath = "/";
    if (current.get() < 0)
        return EntryError(errno, currentPath);
    int links = 0;

    // Each step takes one name from the front of `pending`; link targets are pushed in front, so
    // they are resolved before the names that followed the link.
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".")
            continue;
        // `currentPath` holds the resolved path, so its parent is the folder that ".." opens; at
        // "/" both stay at the root.
        if (name == "..") {
            // The folder above one reached by walking down was searched on the way down;
            // it is searched (and so checked) again before its next entry is looked up.
            const int parent = ::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0)
                return EntryError(errno, currentPath);
            current.Reset(parent);
            currentPath = currentPath.parent_path();
            continue;
        }

        // Every folder is checked just before a name is looked up in it, including "/", and again
        // each time it is searched anew.
        FolderTrust ancestor = CheckAncestor(current.get(), currentPath, user);
        if (!ancestor.trusted)
            return ancestor;

        const fs::path entryPath = currentPath / name;
        struct stat entry {};
        // The entry itself is examined, not what a link leads to, so links are owned-checked and
        // resolved by hand below.
        if (::fstatat(current.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryError(errno, entryPath);

        // The target replaces the link's name in the walk. With /home/u/certs a link to
        // ../data/certs, pending becomes [.., data, certs] while current is /home/u, so ".."
        // returns to /home and the walk goes on to /home/data/certs.
        if (S_ISLNK(entry.st_mode)) {
            if (!OwnedByRootOr(entry, user))
                return Failure(FolderTrustFault::LinkOfOtherUser, entryPath,
                               u"the symbolic link " + Shown(entryPath) +
                                   u" on its path belongs to another user",
                               u"Use a folder of your own, private to you, and not a link that "
                               u"another user made.");
            // Counts every link met over the whole walk, as the kernel does for one path
            // resolution; the 41st fails with ELOOP.
            if (++links > kMaxLinks)
                return EntryError(ELOOP, entryPath);
            std::string target;
            if (!ReadLink(current.get(), name, target))
                return EntryError(errno, entryPath);
            if (target.empty())
                return EntryError(ENOENT, entryPath);
            PushFront(pending, target);
            // The target is not empty here, so front() is valid; a relative target goes on from
            // the folder that holds the link.
            if (target.front() == '/') {
                const int root = OpenRoot();
                if (root < 0)
                    return EntryError(errno, "/");
                current.Reset(root);
                currentPath = "/";
            }
            continue;
        }
        if (!S_ISDIR(entry.st_mode))
            return EntryError(ENOTDIR, entryPath);

        // O_NOFOLLOW: if the entry became a link or a non-folder since fstatat, the open fails
        // with ENOTDIR or ELOOP, reported as Changed.
        UniqueFd next(
            ::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            return errno == ENOTDIR || errno == ELOOP ? Changed(entryPath)
                                                      : EntryError(errno, entryPath);
        struct stat opened {};
        if (::fstat(next.get(), &opened) != 0)
            return EntryError(errno, entryPath);
        // A folder swapped in under the same name between fstatat and openat has another device or
        // inode; only the entry that was examined is walked into.
        if (opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino)
            return Changed(entryPath);
        // Ownership moves to `current`, which closes the folder it held before.
        current.Reset(next.Release());
        currentPath = entryPath;
    }

    // The last folder reached is judged by the stricter rule; it was never checked as an ancestor
    // unless something below it was looked up.
    FolderTrust result = CheckFinal(current.get(), currentPath, user);
    if (result.trusted && openedFolder != nullptr) {
        *openedFolder = ::openat(current.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (*openedFolder < 0)
            return EntryError(errno, currentPath);
    }
    return result;
}

// Listed case by case, so a new fault added to the enum without being listed here is treated as no
// exposure.
bool FolderTrustFaultIsExposure(FolderTrustFault fault) {
    switch (fault) {
    case FolderTrustFault::LinkOfOtherUser:
    case FolderTrustFault::AncestorOfOtherUser:
    case FolderTrustFault::AncestorOpen:
    case FolderTrustFault::FolderOfOtherUser:
    case FolderTrustFault::FolderOpen:
    case FolderTrustFault::DefaultAclOpen:
        return true;
    case FolderTrustFault::None:
    case FolderTrustFault::Missing:
    case FolderTrustFault::Unreadable:
    case FolderTrustFault::NotAFolder:
    case FolderTrustFault::TooManyLinks:
    case FolderTrustFault::Changed:
        return false;
    }
    return false;
}

FolderTrust CheckFolderTrust(const fs::path& folder, int* openedFolder) {
    return CheckFolderTrust(folder, ::geteuid(), openedFolder);
}

std::u16string FolderTrustMessage(const fs::path& folder, const FolderTrust& trust) {
    return u"The folder " + Shown(folder) + u" cannot be trusted with private keys: " +
           trust.reason + u". " + trust.fix;
}
