// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/check_inputs.h"

#include "cli/cli_records.h"
#include "fileio/path_walk.h"
#include "platform/text_codec.h"
#include "records/public_key_reader.h"
#include "records/trust_store.h"


#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

// What one file named or found by the walk holds.
struct FileContents {
    // Error is the system error number of a failed read. Together with fault it gives the text of
    // the unreadable entry.
    FileFault fault = FileFault::None;
    int error = 0;
    // The stamp's device and inode identify the file, so that one file reached under two paths is
    // read once.
    FileStamp stamp;
    CertificatesRead read;
    std::string privateKey; // the SubjectPublicKeyInfo of a private key the file holds
};

// This matches the end line of every PEM private-key block, for example "-----END PRIVATE
// KEY-----" as well as "-----END RSA PRIVATE KEY-----".
constexpr std::string_view kPrivateKeyBlockEnd = "PRIVATE KEY-----";

// This runs on worker threads, and each call fills only its own FileContents.
FileContents ReadContents(const fs::path& path) {
    FileContents contents;
    ReadFileBytes(path, [&](std::string_view bytes, const FileReadResult& read) {
        contents.stamp = read.stamp;
        contents.fault = FaultOfRead(read);
        contents.error = read.error;
        // After a fault, read and privateKey stay empty; only stamp, fault and error are kept.
        if (contents.fault != FileFault::None)
            return;
        contents.read = CertificatesOfBytes(bytes);
        // A private key alone, or beside certificates in PEM: its key decides what is a trust
        // root.
        if (contents.read.certificates.empty() ||
            bytes.find(kPrivateKeyBlockEnd) != std::string_view::npos) {
            // A key that cannot be read leaves privateKey empty and adds no unreadable entry.
            FilePublicKey key = PublicKeyOfBytes(bytes, FileKind::Key);
            if (key.fault == FileFault::None)
                contents.privateKey = std::move(key.spkiDer);
        }
    });
    return contents;
}

// The text is the C library's message for the system error number.
std::u16string ErrorText(int error) {
    return Utf8ToUtf16(std::strerror(error));
}

// The private keys of a list, for CheckSet::privateKeys.
std::function<std::vector<std::string>()> KeysOf(std::vector<std::string> keys) {
    // Copies of the function share one list through the shared pointer, and each call returns a
    // copy of it.
    return [keys = std::make_shared<const std::vector<std::string>>(std::move(keys))] {
        return *keys;
    };
}

} // namespace

// When the folder cannot be listed, the folder itself becomes the single unreadable entry, marked
// as a folder. folderMissing is set only for no_such_file_or_directory.
CheckReading ReadCheckedFolder(const fs::path& folder) {
    CheckReading reading;
    std::vector<FolderFile> files;
    const FileKinds certificates{true, false, false};
    if (!ReadFolderFiles(folder, certificates, certificates, FolderReading::Records, files,
                         reading.folderError)) {
        reading.folderMissing = reading.folderError == std::errc::no_such_file_or_directory;
        reading.set.unreadable.push_back(
            {PathToDisplayText(folder), folder, Utf8ToUtf16(reading.folderError.message()), true});
        return reading;
    }
    reading.set.certificates.reserve(files.size());
    for (FolderFile& file : files) {
        // Files in the folder are shown by file name alone, while named paths are shown whole.
        std::u16string name = FileNameDisplayText(file.path);
        // A record with a certificate but no validity period is reported as "holds no validity
        // period". Otherwise the record's own fault text is used.
        if (!file.record.certificate || !file.record.certificate->validity) {
            std::u16string reason =
                file.record.ok() ? u"holds no validity period" : file.record.FaultText();
            reading.set.unreadable.push_back({std::move(name), file.path, std::move(reason)});
            continue;
        }
        // Each folder file counts as a single certificate, so its place is 0.
        reading.set.certificates.push_back(
            {std::move(name), file.path, 0, std::move(file.record.certificate)});
    }
    // The keys are read only when privateKeys is called, by listing the folder again for key
    // files. A failed listing yields no keys and no error.
    reading.set.privateKeys = [folder] {
        std::vector<std::string> keys;
        std::vector<FolderFile> listed;
        std::error_code error;
        const FileKinds keyFiles{false, true, false};
        if (ReadFolderFiles(folder, keyFiles, keyFiles, FolderReading::PublicKeys, listed, error)) {
            for (FolderFile& file : listed) {
                if (!file.publicKey.spkiDer.empty())
                    keys.push_back(std::move(file.publicKey.spkiDer));
            }
        }
        return keys;
    };
    return reading;
}

CheckReading ReadCheckedPaths(std::span<const fs::path> paths, bool recursive) {
    CheckReading reading;
    const PathWalk walk = WalkPaths(paths, recursive);
    // Walk failures come first in the unreadable list, before any file's own problems.
    for (const WalkFailure& failure : walk.failures)
        reading.set.unreadable.push_back({PathToDisplayText(failure.path), failure.path,
                                          ErrorText(failure.error), failure.folder});

    // The vector is sized before the parallel reads, so each worker writes only to index i.
    std::vector<FileContents> contents(walk.files.size());
    ForEachOnEveryCore(walk.files.size(),
                       [&](std::size_t i) { contents[i] = ReadContents(walk.files[i].path); });

    // A file reached twice is read under its name, when one reaches it without a link, else
    // under a name that is not a trust store's hash ("9d66eef0.0"), else under the first.
    const auto worse = [&](std::size_t i) {
        // A path reached through a link scores 2, and a trust-store hash name adds 1. A direct
        // path with a hash name (1) thus beats a linked path with a plain name (2).
        return 2 * int(walk.files[i].throughLink) +
               int(HashOfStoreFileName(walk.files[i].path.filename().native()).has_value());
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> chosen;
    for (std::size_t i = 0; i < walk.files.size(); ++i) {
        const FileStamp& stamp = contents[i].stamp;
        // A file with no inode is never merged with another and is reported under each path that
        // reaches it.
        if (stamp.inode == 0)
            continue;
        const auto [first, fresh] = chosen.try_emplace({stamp.device, stamp.inode}, i);
        // Only a strictly lower score replaces the choice, so on a tie the first path reached is
        // kept.
        if (!fresh && worse(i) < worse(first->second))
            first->second = i;
    }

    std::vector<std::string> keys;
    for (std::size_t i = 0; i < walk.files.size(); ++i) {
        FileContents& file = contents[i];
        const fs::path& path = walk.files[i].path;
        // Every other path to a chosen file is skipped, so its certificates and key are counted
        // once.
        if (file.stamp.inode != 0 && chosen.at({file.stamp.device, file.stamp.inode}) != i)
            continue;
        const std::u16string name = PathToDisplayText(path);
        if (file.fault != FileFault::None) {
            reading.set.unreadable.push_back(
                {name, path, FileFaultText(file.fault, file.error), false});
            continue;
        }
        if (!file.privateKey.empty())
            keys.push_back(std::move(file.privateKey));
        const auto count = static_cast<std::uint32_t>(file.read.certificates.size());
        for (std::uint32_t n = 0; n < count; ++n) {
            std::shared_ptr<const CertificateRecord>& certificate = file.read.certificates[n];
            // Several certificates in one file are numbered from 1 and shown as "name#2". A lone
            // certificate keeps place 0 and the bare name.
            const std::uint32_t place = count > 1 ? n + 1 : 0;
            std::u16string shown =
                place == 0 ? name : name + u"#" + Utf8ToUtf16(std::to_string(place));
            if (!certificate->validity) {
                reading.set.unreadable.push_back(
                    {std::move(shown), path, u"holds no validity period", false});
                continue;
            }
            reading.set.certificates.push_back(
                {std::move(shown), path, place, std::move(certificate)});
        }
        // The certificates read before the damaged PEM block are kept. The file also gets one
        // unreadable entry under its plain name.
        if (file.read.damaged)
            reading.set.unreadable.push_back(
                {name, path, FileFaultText(FileFault::UnreadablePemBlock, 0, "CERTIFICATE"),
                 false});
    }
    // The keys are collected in walk order and handed over as a function, in the same form the
    // folder reading uses.
    reading.set.privateKeys = KeysOf(std::move(keys));
    return reading;
}
