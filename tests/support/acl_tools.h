// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// POSIX ACLs in tests through the real tools of the acl package (setfacl, getfacl), and what a
// real second user can do with a file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// Another local user and group for these tests: nobody and nogroup.
inline constexpr uid_t kSecondUser = 65534;
inline constexpr gid_t kSecondGroup = 65534;

// True when setfacl and getfacl can be run.
bool AclToolsPresent();

// Runs `setfacl ARGS... PATH`; false (with setfacl's message on standard error) when it fails,
// also when the file system keeps no ACLs.
bool SetFacl(const std::vector<std::string>& args, const std::filesystem::path& path);

// What `getfacl --omit-header --numeric PATH` prints (effective rights shown where the mask
// limits an entry, as "#effective:r--"); empty when it fails.
std::string GetFacl(const std::filesystem::path& path);

// The errno with which the user kSecondUser (group kSecondGroup, no supplementary groups) fails
// to open `path` with `flags`, or 0 when the open succeeds: a child process that has given up
// root tries it. Needs root.
int OpenErrorAsSecondUser(const std::filesystem::path& path, int flags);
