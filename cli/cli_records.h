// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The certificate folder as quillet-cli reads it: its listed files in the window's order, and the
// record of each file a command needs (FileRecord), read on every core. A command lists only the
// kinds it needs and reads only the records it shows or pairs with.
#pragma once

#include "fileio/every_core.h"
#include "records/file_record.h"
#include "records/public_key_reader.h"

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// A set of kinds of file.
struct FileKinds {
    bool certificates = false;
    bool keys = false;
    bool requests = false;

    static constexpr FileKinds All() { return {true, true, true}; }
    bool Has(FileKind kind) const {
        return kind == FileKind::Certificate ? certificates
               : kind == FileKind::Key       ? keys
                                             : requests;
    }
};

// How much of each file to read: its whole record, or its public key alone (for pairing).
enum class FolderReading { Records, PublicKeys };

// One listed file of the folder, and what was read of it.
struct FolderFile {
    std::filesystem::path path;
    FileKind kind = FileKind::Certificate; // its name's
    FileStamp stamp;                       // as listed
    bool read = false;                     // `publicKey` (and with Records `record`) was read
    FileRecord record;                     // with FolderReading::Records
    FilePublicKey publicKey;               // what pairing reads
};

// Lists `folder`: its regular files (links followed) whose exact extension gives a kind in
// `listed`, oldest last-write time first, then by name (the window's order), and reads those of a
// kind in `read` as `reading` says. False, with `error` set, when the folder cannot be listed.
bool ReadFolderFiles(const std::filesystem::path& folder, FileKinds listed, FileKinds read,
                     FolderReading reading, std::vector<FolderFile>& files, std::error_code& error);

// What the file of `record` pairs with by public key, among the folder's files that were read:
// never the file itself (the same device and inode), in the folder's order.
struct Partners {
    std::vector<std::filesystem::path> keys;
    std::vector<std::filesystem::path> certificates;
    std::vector<std::filesystem::path> requests;
    std::vector<std::filesystem::path> unopenedKeys; // the folder's encrypted keys
};
Partners PartnersOf(const FileRecord& record, std::span<const FolderFile> folder);

// The kinds a file of kind `kind` pairs with: what show lists to pair it.
FileKinds PartnerKinds(FileKind kind);

// The file an argument names: the argument itself when it holds a "/" (./web.crt names the file
// of the current folder), else the file of that name in `folder`, and never a file elsewhere. A
// bare name that `folder` does not hold, or any bare name while the folder is unknown, is an
// error: a line of terminal text that names the folder and, when the current folder holds a file
// of that name, suggests ./NAME.
struct ResolvedFile {
    std::filesystem::path path;
    std::string error; // empty when `path` is the file the argument names
};
ResolvedFile ResolveFileArgument(std::string_view argument, const std::filesystem::path& folder);
