// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// POSIX access control lists as Linux keeps them: in the extended attributes
// system.posix_acl_access (who may do what with the entry) and system.posix_acl_default (what a
// folder hands on to the entries created in it). Their form is stable and documented (a
// little-endian header of version 2, then one 8-byte record per entry: tag, permissions, id), so
// they are read directly, with no library.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <vector>

enum class AclKind { Access, Default };

// Tags and permission bits of an entry, as the attribute holds them.
enum AclTag : std::uint16_t {
    kAclUserObj = 0x01,  // the owner
    kAclUser = 0x02,     // a named user
    kAclGroupObj = 0x04, // the owning group
    kAclGroup = 0x08,    // a named group
    kAclMask = 0x10,     // the most any named entry or the owning group gets
    kAclOther = 0x20,    // everyone else
};
inline constexpr unsigned kAclRead = 4;
inline constexpr unsigned kAclWrite = 2;
inline constexpr unsigned kAclExecute = 1;

struct AclEntry {
    std::uint16_t tag = 0;
    std::uint16_t permissions = 0;
    std::uint32_t id = 0; // the user or group of a named entry
};

struct AclReading {
    // False when the entry has no such list: the mode bits say it all (also on a file system
    // without ACLs).
    bool present = false;
    // The errno when the list could not be read; EINVAL when it is not a valid list.
    int error = 0;
    std::vector<AclEntry> entries;
};

// The list of kind `kind` of the entry open as `fd`. A descriptor opened with O_PATH will do:
// the attribute is read through /proc/self/fd.
AclReading ReadAcl(int fd, AclKind kind);

// The entries of an attribute's bytes; false when they are not a valid list (short, another
// version, an unknown tag, a permission beyond read, write and execute).
bool ParseAcl(std::span<const unsigned char> bytes, std::vector<AclEntry>& entries);

// Whose grants AclGrantsToOthers counts.
enum class AclGrantees {
    All,           // named users and groups, the owning group, others
    Named,         // named users and groups only: what the mode bits do not show
    GroupAndOther, // the owning group and others only
};

// The permissions (kAclRead | kAclWrite | kAclExecute) the list grants at most to anyone but the
// user `user` and root, among `grantees`: named users other than those two, named groups and the
// owning group (each limited by the mask), and others.
unsigned AclGrantsToOthers(std::span<const AclEntry> entries, uid_t user,
                           AclGrantees grantees = AclGrantees::All);
