// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The files that a list of paths names, as a check of deployed certificates reads them: each path
// that is a folder is read one level deep or at every level; links inside folders are followed
// only to files; a folder is never read twice, however it is reached. Names only: nothing here
// opens a file that is not a folder.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

struct WalkedFile {
    std::filesystem::path path;
    // Reached through a link found inside a folder: the same file may also be reached by its own
    // name, which is the better one to show.
    bool throughLink = false;
};

// A path that could not be looked at, or a folder that could not be read.
struct WalkFailure {
    std::filesystem::path path;
    bool folder = false; // a folder that could not be opened or read to its end
    int error = 0;       // the errno value
};

struct PathWalk {
    std::vector<WalkedFile> files;
    std::vector<WalkFailure> failures;
};

// Walks `paths` in order. A path that is a folder (a link to one followed: it was named) is read,
// its entries in byte order of their names: its regular files, the files that its links lead to
// (a link that leads nowhere, or round in a loop, is a failure; a link to a folder is passed
// over), and with `recursive` its subfolders, each after the files of the folder that holds it.
// FIFOs, devices and sockets inside folders are passed over. A path that is no folder is given as
// a file whatever it is, for its reader to judge; one that cannot be looked at is a failure. A
// folder reached again (by device and inode) is not read again. Never throws other than
// std::bad_alloc.
PathWalk WalkPaths(std::span<const std::filesystem::path> paths, bool recursive);
