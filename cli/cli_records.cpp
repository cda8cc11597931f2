// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/cli_records.h"
#include "fileio/every_core.h"

#include "catalogue/folder_scan.h"
#include "cli/cli_format.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

bool ReadFolderFiles(const std::filesystem::path& folder, FileKinds listed, FileKinds read,
                     FolderReading reading, std::vector<FolderFile>& files,
                     std::error_code& error) {
    // Both outputs are reset first, so nothing from an earlier call survives.
    files.clear();
    error.clear();
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        error.assign(errno, std::generic_category());
        return false;
    }
    // Closes the directory on every return; it stays open through the per-core pass below, whose
    // fstatat looks names up through its descriptor.
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(directory, ::closedir);
    for (;;) {
        // readdir returns null both at the end and on failure; errno, zeroed before each call,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) {
                error.assign(errno, std::generic_category());
                return false;
            }
            break;
        }
        const std::string_view name(entry->d_name);
        // Only the name decides the kind here; an entry whose name gives no kind, or a kind not in
        // `listed`, is dropped before any file is opened.
        const std::optional<FileKind> kind = FileKindOfName(std::filesystem::path(name));
        if (!kind || !listed.Has(*kind))
            continue;
        FolderFile& file = files.emplace_back();
        file.path = folder / name;
        file.kind = *kind;
    }
    // A file that is read gets its stamp from the descriptor it was read through; any other file
    // (or one that could not be opened) from one look at its status, which also drops an entry
    // that is no regular file or has gone.
    ForEachOnEveryCore(files.size(), [&](std::size_t i) {
        FolderFile& file = files[i];
        // A kind not in `read` stays unread (read stays false) and gets its stamp from fstatat
        // below.
        if (!read.Has(file.kind)) {
        } else if (reading == FolderReading::PublicKeys) {
            file.publicKey = ReadFilePublicKey(file.path, file.kind);
            file.stamp = file.publicKey.stamp;
            file.read = true;
        } else {
            file.record = ReadFileRecord(file.path, file.kind);
            file.stamp = file.record.stamp;
            // The record's fault, encryption and public key are copied into publicKey, so
            // PartnersOf treats files read either way alike.
            file.publicKey.fault = file.record.fault;
            file.publicKey.encrypted =
                file.record.key && file.record.key->state == KeyState::Encrypted;
            file.publicKey.spkiDer = std::string(file.record.PublicKeyInfo());
            file.read = true;
        }
        // A zero inode means no stamp has been obtained yet.
        if (file.stamp.inode != 0)
            return;
        struct stat status {};
        // Flag 0 follows links, so a link to a regular file is kept with its target's stamp; a
        // link to anything else, or an entry that has gone, keeps inode 0.
        if (::fstatat(::dirfd(directory), file.path.filename().c_str(), &status, 0) == 0 &&
            S_ISREG(status.st_mode))
            file.stamp = StampOfStatus(status);
    });
    // Drops each entry that got no stamp from either its reading or its status.
    std::erase_if(files, [](const FolderFile& file) { return file.stamp.inode == 0; });
    // Every path is the folder's and a name: ordered by path, they are ordered by name.
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) {
        // ListedBefore compares last-write time first and breaks ties by path.
        return ListedBefore(a.stamp.modifiedNs, a.path.native(), b.stamp.modifiedNs,
                            b.path.native());
    });
    return true;
}

// Fields run certificates, keys, requests: a certificate pairs with keys and requests, a key with
// certificates and requests, a request with keys only.
FileKinds PartnerKinds(FileKind kind) {
    switch (kind) {
    case FileKind::Certificate:
        return {false, true, true};
    case FileKind::Key:
        return {true, false, true};
    case FileKind::Request:
        return {false, true, false};
    }
    // Reached only for a value outside the enumeration, which pairs with nothing.
    return {};
}

Partners PartnersOf(const FileRecord& record, std::span<const FolderFile> folder) {
    Partners partners;
    const std::string_view publicKey = record.PublicKeyInfo();
    for (const FolderFile& file : folder) {
        // Skips files not read or read with a fault, and the record's own file even when it is
        // listed under another path, by device and inode.
        if (!file.read || file.publicKey.fault != FileFault::None ||
            (file.stamp.device == record.stamp.device && file.stamp.inode == record.stamp.inode))
            continue;
        // An encrypted key's public key cannot be compared, so it is listed as unopened whatever
        // the record's own key.
        if (file.publicKey.encrypted) {
            partners.unopenedKeys.push_back(file.path);
            continue;
        }
        // An empty public key matches nothing, not even another empty one.
        if (publicKey.empty() || file.publicKey.spkiDer != publicKey)
            continue;
        switch (file.kind) {
        case FileKind::Certificate:
            partners.certificates.push_back(file.path);
            break;
        case FileKind::Key:
            partners.keys.push_back(file.path);
            break;
        case FileKind::Request:
            partners.requests.push_back(file.path);
            break;
        }
    }
    return partners;
}

ResolvedFile ResolveFileArgument(std::string_view argument, const std::filesystem::path& folder) {
    const std::filesystem::path given{std::string(argument)};
    // A slash makes it a path as given, relative or absolute, never looked up in the folder.
    if (argument.find('/') != std::string_view::npos)
        return {given, {}};
    struct stat status {};
    if (!folder.empty()) {
        const std::filesystem::path inFolder = folder / given;
        // Any other failure is the reading's to report, about the folder's file.
        if (::lstat(inFolder.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR))
            return {inFolder, {}};
    }
    // For example "web.crt: not in the certificate folder FOLDER", with both name and folder
    // escaped for the terminal.
    std::string error = TerminalText(argument) + ": ";
    error += folder.empty() ? std::string("the certificate folder is unknown")
                            : "not in the certificate folder " + TerminalPath(folder);
    // lstat again, so even a dangling link of that name in the current folder earns the ./NAME
    // hint.
    if (::lstat(given.c_str(), &status) == 0)
        error += " (for the file in the current folder, give ./" + TerminalText(argument) + ")";
    return {{}, std::move(error)};
}
