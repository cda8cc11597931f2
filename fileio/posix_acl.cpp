// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "fileio/posix_acl.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 8;

std::uint32_t Little32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t Little16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

bool KnownTag(std::uint16_t tag) {
    switch (tag) {
    case kAclUserObj:
    case kAclUser:
    case kAclGroupObj:
    case kAclGroup:
    case kAclMask:
    case kAclOther:
        return true;
    default:
        return false;
    }
}

// "No such list": none was set, or the file system keeps none (EOPNOTSUPP, which is ENOTSUP on
// Linux).
bool NoList(int error) {
    return error == ENODATA || error == EOPNOTSUPP;
}

} // namespace

bool ParseAcl(std::span<const unsigned char> bytes, std::vector<AclEntry>& entries) {
    entries.clear();
    // Size must be a 4-byte header plus whole 8-byte entries: 28 bytes holds 3 entries, 27 is
    // rejected. The header's little-endian 32-bit value must equal kAclVersion.
    if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0 ||
        Little32(bytes.data()) != kAclVersion)
        return false;
    for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        // Each entry: a 16-bit tag, 16-bit permissions, then a 32-bit id, all little-endian.
        const AclEntry entry{Little16(&bytes[at]), Little16(&bytes[at + 2]),
                             Little32(&bytes[at + 4])};
        // Permissions must fit in the three bits read, write and execute; any unknown tag or extra
        // bit rejects the whole list and leaves `entries` empty.
        if (!KnownTag(entry.tag) || (entry.permissions & ~7u) != 0) {
            entries.clear();
            return false;
        }
        entries.push_back(entry);
    }
    return true;
}

AclReading ReadAcl(int fd, AclKind kind) {
    // The read goes by path through /proc/self/fd, which also reaches a descriptor opened with
    // O_PATH, as CheckFolderTrust's are.
    const char* name =
        kind == AclKind::Access ? "system.posix_acl_access" : "system.posix_acl_default";
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    AclReading reading;
    // Starts with room for 16 entries (4 + 16 × 8 = 132 bytes); a larger list fails with ERANGE
    // and the buffer is resized to the size getxattr reports.
    std::vector<unsigned char> bytes(kHeaderSize + 16 * kEntrySize);
    // The list may grow between asking its size and reading it: a few tries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path, name, bytes.data(), bytes.size());
        if (size >= 0) {
            bytes.resize(static_cast<std::size_t>(size));
            // A list that is present but malformed keeps present true and sets EINVAL, which the
            // folder check treats as unreadable.
            reading.present = true;
            if (!ParseAcl(bytes, reading.entries))
                reading.error = EINVAL;
            return reading;
        }
        if (NoList(errno))
            return reading;
        if (errno != ERANGE) {
            reading.error = errno;
            return reading;
        }
        const ssize_t needed = ::getxattr(path, name, nullptr, 0);
        // If the list vanished between the two calls, the reading is simply absent with no error.
        if (needed < 0) {
            if (!NoList(errno))
                reading.error = errno;
            return reading;
        }
        bytes.resize(static_cast<std::size_t>(needed));
    }
    // Four tries all outgrown by a list that keeps growing.
    reading.error = ERANGE;
    return reading;
}

unsigned AclGrantsToOthers(std::span<const AclEntry> entries, uid_t user, AclGrantees grantees) {
    // Without a mask entry nothing is limited; with one, the last mask in the list wins. A mask of
    // r-x turns a named group's rw- into r only.
    unsigned mask = kAclRead | kAclWrite | kAclExecute;
    for (const AclEntry& entry : entries)
        if (entry.tag == kAclMask)
            mask = entry.permissions;
    const bool named = grantees != AclGrantees::GroupAndOther;
    const bool base = grantees != AclGrantees::Named;
    unsigned granted = 0;
    for (const AclEntry& entry : entries) {
        switch (entry.tag) {
        case kAclUser:
            // Named entries for `user` or root are not others; the owning user's own entry is
            // never counted.
            if (named && entry.id != user && entry.id != 0)
                granted |= entry.permissions & mask;
            break;
        case kAclGroup:
            if (named)
                granted |= entry.permissions & mask;
            break;
        case kAclGroupObj:
            if (base)
                granted |= entry.permissions & mask;
            break;
        case kAclOther:
            if (base)
                granted |= entry.permissions;
            break;
        default:
            break;
        }
    }
    return granted;
}
