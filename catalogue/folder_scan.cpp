// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

namespace {

// Deleter that closes the directory stream on every exit from ReadCertificateFolder, including the
// bad_alloc path.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

} // namespace

// Requires a dot that is not the first character, followed after the last dot by a case-sensitive
// .crt, .key or .csr. "a.b.crt" is listed; ".crt", "a.CRT" and "a.crt.bak" are not.
bool IsListedFileName(std::string_view fileName) {
    if (fileName == "." || fileName == "..")
        return false;
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const auto ext = fileName.substr(dot);
    return ext == ".crt" || ext == ".key" || ext == ".csr";
}

// Joins the listing's folder string, a '/', and the entry's name as plain bytes, with no path
// normalisation.
std::filesystem::path FolderListing::PathOf(const Entry& entry) const {
    std::string text;
    text.reserve(folder.size() + 1 + entry.nameLength);
    text.append(folder).append(1, '/').append(Name(entry));
    return std::filesystem::path(std::move(text));
}

// Equal only for the same folder, the same names buffer byte for byte (so the same names in the
// same order), and the same modification time at each position. No other field of the stamps is
// compared.
bool FolderListing::SameOrderKeysAs(const FolderListing& other) const {
    if (entries.size() != other.entries.size() || folder != other.folder || names != other.names)
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].stamp.modifiedNs != other.entries[i].stamp.modifiedNs)
            return false;
    }
    return true;
}

bool ReadCertificateFolder(const std::filesystem::path& folder, FolderListing& listing,
                           ScanError& error) {
    // Clears the error first. `listing` is replaced only at the very end, so on any failure the
    // caller keeps its previous listing.
    error = {};
    try {
        UniqueDir dir(::opendir(folder.c_str()));
        if (!dir) {
            error = {"open directory", folder, std::error_code(errno, std::generic_category())};
            return false;
        }
        const int dirFd = ::dirfd(dir.get());
        FolderListing read;
        read.folder = folder.native();
        // As much room as `listing` has, so that a caller that knows the last reading's size
        // saves the reallocations.
        read.names.reserve(listing.names.capacity());
        read.entries.reserve(listing.entries.capacity());
        for (;;) {
            // readdir returns null both at the end of the directory and on failure; only errno,
            // cleared beforehand, tells the two apart.
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (entry == nullptr) {
                if (errno != 0) {
                    error = {"read directory", folder,
                             std::error_code(errno, std::generic_category())};
                    return false;
                }
                break;
            }
            const std::string_view name(entry->d_name);
            if (!IsListedFileName(name))
                continue;
            struct stat st {};
            // A link in the folder is recorded whether or not it leads to a regular file. When the
            // type is DT_UNKNOWN, a no-follow fstatat is needed to learn it.
            if (entry->d_type == DT_LNK ||
                (entry->d_type == DT_UNKNOWN &&
                 ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(st.st_mode)))
                read.holdsLinks = true;
            // A vanished file, a link loop, a dangling link or a permission problem: skip it.
            if (::fstatat(dirFd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
            // A regular file with more than one hard link also sets holdsLinks.
            if (st.st_nlink > 1)
                read.holdsLinks = true;
            // Offsets are 32-bit: four gigabytes of names is more than any folder holds.
            if (read.names.size() + name.size() + 1 > UINT32_MAX ||
                read.entries.size() >= UINT32_MAX)
                throw std::bad_alloc();
            // Names are stored one after another in a single buffer, each followed by a NUL; each
            // entry records its offset and length in that buffer.
            FolderListing::Entry& listed = read.entries.emplace_back();
            listed.nameOffset = static_cast<std::uint32_t>(read.names.size());
            listed.nameLength = static_cast<std::uint16_t>(name.size());
            listed.stamp = StampOfStatus(st);
            read.names.append(name).append(1, '\0');
        }
        listing = std::move(read);
        return true;
    } catch (const std::bad_alloc&) {
        error = {"list directory", folder, std::make_error_code(std::errc::not_enough_memory)};
        return false;
    }
}

// Sorts oldest first by modification time, with ties broken by name. Names within one folder
// differ, so the order is total and std::sort's instability does not matter. With entries 0 "c" at
// 5, 1 "b" at 3 and 2 "a" at 3, the result is a, b, c and `order` gets {2, 1, 0}.
FolderListing SortedFolderListing(const FolderListing& read, std::vector<std::uint32_t>* order) {
    // The sort moves small keys that hold the last-write time itself, so that comparing two of
    // them reads no entry and no name unless their times are equal.
    struct SortKey {
        std::int64_t modifiedNs;
        std::uint32_t position;
    };
    std::vector<SortKey> keys(read.entries.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = {read.entries[i].stamp.modifiedNs, static_cast<std::uint32_t>(i)};
    std::sort(keys.begin(), keys.end(), [&read](const SortKey& a, const SortKey& b) {
        if (a.modifiedNs != b.modifiedNs)
            return a.modifiedNs < b.modifiedNs;
        // ListedBefore for equal times.
        return read.Name(read.entries[a.position]) < read.Name(read.entries[b.position]);
    });
    std::vector<std::uint32_t> positions(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        positions[i] = keys[i].position;
    // Frees the keys before the copy is built, so only the positions and the two listings are held
    // at once.
    keys = {};
    FolderListing sorted;
    sorted.folder = read.folder;
    sorted.holdsLinks = read.holdsLinks;
    sorted.entries.reserve(read.entries.size());
    sorted.names.reserve(read.names.size());
    // The names buffer is rebuilt in the new order, so each entry's offset is rewritten while its
    // length and stamp are kept.
    for (const std::uint32_t position : positions) {
        FolderListing::Entry entry = read.entries[position];
        const auto offset = static_cast<std::uint32_t>(sorted.names.size());
        sorted.names.append(read.Name(entry)).append(1, '\0');
        entry.nameOffset = offset;
        sorted.entries.push_back(entry);
    }
    // When requested, order[i] is the position in `read` of the sorted listing's entry i.
    if (order != nullptr)
        *order = std::move(positions);
    return sorted;
}
