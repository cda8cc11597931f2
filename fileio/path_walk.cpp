// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "fileio/path_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

using FolderIdentity = std::pair<std::uint64_t, std::uint64_t>; // device, inode

FolderIdentity IdentityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

struct Walker {
    bool recursive = false;
    PathWalk walk;
    std::set<FolderIdentity> visited;

    void Fail(const fs::path& path, bool folder, int error) {
        walk.failures.push_back({path, folder, error});
    }

    // Reads the folder `root` (whose status is `status`) and, with `recursive`, those below it.
    void ReadFolders(const fs::path& root, const struct stat& status) {
        // `pending` is a stack of folders still to read; without `recursive`, ReadFolder returns
        // nothing and only `root` is read.
        std::vector<fs::path> pending{root};
        // The root is marked visited before it is read, so a path listed twice, or reached again
        // as a subfolder, is read only once.
        if (!visited.insert(IdentityOf(status)).second)
            return;
        while (!pending.empty()) {
            const fs::path folder = std::move(pending.back());
            pending.pop_back();
            std::vector<fs::path> below = ReadFolder(folder);
            // The first subfolder is read first.
            pending.insert(pending.end(), std::make_move_iterator(below.rbegin()),
                           std::make_move_iterator(below.rend()));
        }
    }

    // Reads one folder: its files go to the walk; its subfolders not yet visited are returned.
    std::vector<fs::path> ReadFolder(const fs::path& folder) {
        // Collects folders only; files go straight to `walk`.
        std::vector<fs::path> subfolders;
        DIR* directory = ::opendir(folder.c_str());
        if (directory == nullptr) {
            Fail(folder, true, errno);
            return subfolders;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(directory, ::closedir);
        struct Entry {
            std::string name;
            unsigned char type;
        };
        std::vector<Entry> entries;
        // errno is cleared before each readdir, since a null result means either the end or an
        // error, told apart only by errno. A read error drops the folder's entries gathered so
        // far.
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(directory);
            if (entry == nullptr) {
                if (errno != 0) {
                    Fail(folder, true, errno);
                    return subfolders;
                }
                break;
            }
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            entries.push_back({std::string(name), entry->d_type});
        }
        // Names are sorted as std::string compares them, byte by byte like memcmp, so the order
        // does not depend on the order readdir returns entries.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        const int descriptor = ::dirfd(directory);
        for (const Entry& entry : entries) {
            fs::path path = folder / entry.name;
            unsigned char type = entry.type;
            struct stat status {};
            bool known = false;
            // Some file systems give no type in readdir; the entry is then examined without
            // following links, and any type other than file, folder or link stays unknown and is
            // passed over.
            if (type == DT_UNKNOWN) {
                if (::fstatat(descriptor, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    Fail(path, false, errno);
                    continue;
                }
                known = true;
                type = S_ISREG(status.st_mode)   ? DT_REG
                       : S_ISDIR(status.st_mode) ? DT_DIR
                       : S_ISLNK(status.st_mode) ? DT_LNK
                                                 : DT_UNKNOWN;
            }
            switch (type) {
            case DT_REG:
                walk.files.push_back({std::move(path), false});
                break;
            // Followed with flags 0: a dangling link fails with ENOENT and a loop with ELOOP, both
            // recorded as failures; a link to a folder or device is passed over.
            case DT_LNK:
                // Followed only to a file; one that leads nowhere names a file that is missing.
                if (::fstatat(descriptor, entry.name.c_str(), &status, 0) != 0)
                    Fail(path, false, errno);
                else if (S_ISREG(status.st_mode))
                    walk.files.push_back({std::move(path), true});
                break;
            case DT_DIR:
                if (!recursive)
                    break;
                // Readdir's type gives no device or inode, so a folder not yet examined needs its
                // status before it can be marked as visited.
                if (!known &&
                    ::fstatat(descriptor, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    Fail(path, true, errno);
                    break;
                }
                // Marked visited when found, not when read, so a folder reached twice in one pass
                // is queued once.
                if (S_ISDIR(status.st_mode) && visited.insert(IdentityOf(status)).second)
                    subfolders.push_back(std::move(path));
                break;
            default:
                break;
            }
        }
        return subfolders;
    }
};

} // namespace

PathWalk WalkPaths(std::span<const fs::path> paths, bool recursive) {
    Walker walker;
    walker.recursive = recursive;
    for (const fs::path& path : paths) {
        struct stat status {};
        // stat follows links, so a named path that is a link to a folder is read as a folder.
        if (::stat(path.c_str(), &status) != 0) {
            walker.Fail(path, false, errno);
            continue;
        }
        if (S_ISDIR(status.st_mode))
            walker.ReadFolders(path, status);
        else
            walker.walk.files.push_back({path, false});
    }
    return std::move(walker.walk);
}
