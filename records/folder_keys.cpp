// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/folder_keys.h"

#include "catalogue/display_text.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <utility>

namespace {

// Guesses the kind from the whole native path text, not just the final extension: ".crt" found
// anywhere wins, then ".key", and any other path counts as a request. The guess only decides which
// pass reads the file; a file that is read takes the kind its details give.
FileKind ExpectedKind(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.find(".crt") != std::string::npos)
        return FileKind::Certificate;
    if (text.find(".key") != std::string::npos)
        return FileKind::Key;
    return FileKind::Request;
}

// What pairing needs of a file's details, and nothing more: a folder may hold many thousands.
FileDetails KeyPart(const FileDetails& details) {
    // Keeps only the fields that pairing and PublicKeyIdentityOf use, so the parts of a large
    // folder hold no texts or extension lists.
    FileDetails part;
    part.kind = details.kind;
    part.error = details.error;
    part.encrypted = details.encrypted;
    part.spkiDer = details.spkiDer;
    return part;
}

} // namespace

std::optional<FolderKeys> ReadFolderKeys(std::vector<std::filesystem::path> paths,
                                         std::stop_token stop) {
    // One part per path keeps indices aligned with `paths`, even for files never read. An unread
    // part has an empty spkiDer and pairs with nothing.
    std::vector<FileDetails> parts(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        parts[i].kind = ExpectedKind(paths[i]);
    bool anyKnownKey = false;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (parts[i].kind == FileKind::Certificate)
            continue;
        // Stop is checked before each file, so a superseded run ends after the file it is reading.
        if (stop.stop_requested())
            return std::nullopt;
        parts[i] = KeyPart(ReadFileDetails(paths[i]));
        // Encrypted and unreadable files give an empty identity, so a folder whose keys are all
        // encrypted leaves this false.
        anyKnownKey = anyKnownKey || !PublicKeyIdentityOf(parts[i]).spkiDer.empty();
    }
    if (anyKnownKey) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // The guessed kind is asked again instead of parts[i].kind, since a file read in the
            // first pass may now report Certificate and must not be read twice.
            if (ExpectedKind(paths[i]) != FileKind::Certificate)
                continue;
            if (stop.stop_requested())
                return std::nullopt;
            parts[i] = KeyPart(ReadFileDetails(paths[i]));
        }
    }
    FolderKeys keys;
    keys.pairing = PairByPublicKey(parts);
    // Identities are rebuilt from the same parts, so identities[i], pairing.files[i] and paths[i]
    // describe one file.
    keys.identities.reserve(parts.size());
    for (const FileDetails& part : parts)
        keys.identities.push_back(PublicKeyIdentityOf(part));
    keys.paths = std::move(paths);
    return keys;
}

std::vector<std::size_t> FilesWithPublicKey(const FolderKeys& keys, std::string_view spkiDer,
                                            const std::filesystem::path& self) {
    std::vector<std::size_t> files;
    // An empty key is shared by every unread, faulty or encrypted file, so it is refused rather
    // than grouping them all.
    if (spkiDer.empty())
        return files;
    for (std::size_t i = 0; i < keys.identities.size(); ++i)
        if (keys.identities[i].spkiDer == spkiDer && keys.paths[i] != self)
            files.push_back(i);
    return files;
}

std::u16string FileNamesText(const FolderKeys& keys, std::span<const std::size_t> indices) {
    std::u16string text;
    for (const std::size_t index : indices) {
        if (!text.empty())
            text += u", ";
        text += EscapeForDisplay(FileNameDisplayText(keys.paths[index]));
    }
    return text;
}

std::u16string PairingLines(const FolderKeys& keys, std::size_t file) {
    // An index past either vector gives no lines.
    if (file >= keys.identities.size() || file >= keys.pairing.files.size())
        return {};
    const PublicKeyIdentity& identity = keys.identities[file];
    const FilePairing& pairs = keys.pairing.files[file];
    // Picks the singular label for exactly one file, e.g. "Certificate: web.crt", but
    // "Certificates: a.crt, b.crt" for two.
    const auto named = [&](const char16_t* one, const char16_t* many,
                           const std::vector<std::size_t>& files) {
        return std::u16string(files.size() == 1 ? one : many) + u": " + FileNamesText(keys, files);
    };
    if (identity.kind == FileKind::Key) {
        // Encrypted is tested first because an encrypted key's identity always has an empty
        // spkiDer.
        if (identity.encrypted)
            return u"Encrypted key: its certificates are not known without its passphrase";
        if (identity.spkiDer.empty())
            return {};
        std::u16string lines;
        if (!pairs.certificates.empty())
            lines = named(u"Certificate", u"Certificates", pairs.certificates);
        if (!pairs.requests.empty())
            lines += (lines.empty() ? u"" : u"\n") + named(u"Request", u"Requests", pairs.requests);
        return lines.empty() ? u"No certificate or request in the folder has this key" : lines;
    }
    if (identity.spkiDer.empty()) {
        // Certificates are not read when no key or request in the folder has a known public
        // key: then none has a key. Otherwise the file itself could not be read.
        const bool anyKnown = std::any_of(
            keys.identities.begin(), keys.identities.end(), [](const PublicKeyIdentity& other) {
                return other.kind != FileKind::Certificate && !other.spkiDer.empty();
            });
        if (anyKnown)
            return {};
    }
    // A certificate or request names only the keys it pairs with, not other certificates or
    // requests.
    if (!pairs.keys.empty())
        return named(u"Private key", u"Private keys", pairs.keys);
    // The suffix appears when any key in the folder was encrypted, since one of them might hold
    // this file's key.
    return keys.pairing.encryptedKeys.empty()
               ? u"Private key: none in the folder"
               : u"Private key: none in the folder (encrypted keys are not opened)";
}

BackgroundKeyPairing::BackgroundKeyPairing(std::function<void()> finished)
    : m_finished(std::move(finished)) {}

BackgroundKeyPairing::~BackgroundKeyPairing() {
    // Stop is requested before joining, so the worker leaves between files instead of reading the
    // rest of the folder.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

void BackgroundKeyPairing::Start(std::vector<std::filesystem::path> paths) {
    // Each Start takes a new number under the lock and drops any unclaimed result, so TakeResult
    // never returns the keys of an older listing after this call.
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(m_mutex);
        number = ++m_started;
        m_result.reset();
    }
    // Replacing the thread stops the run before it, after the file it reads, and waits for it.
    m_thread = std::jthread([this, number, paths = std::move(paths)](std::stop_token stop) mutable {
        std::optional<FolderKeys> keys;
        try {
            keys = ReadFolderKeys(std::move(paths), stop);
        } catch (...) {
            return; // out of memory: the rows go without pairing until the next listing
        }
        if (!keys)
            return;
        {
            const std::lock_guard lock(m_mutex);
            // A newer Start has raised the number, so this result is discarded and `finished` is
            // not called.
            if (number != m_started)
                return;
            m_result = std::move(keys);
        }
        try {
            // Exceptions from the callback are swallowed, since one leaving the thread's function
            // would end the program.
            m_finished();
        } catch (...) {
        }
    });
}

std::optional<FolderKeys> BackgroundKeyPairing::TakeResult() {
    std::optional<FolderKeys> result;
    const std::lock_guard lock(m_mutex);
    // Swapping leaves m_result empty, so each result is handed out once.
    result.swap(m_result);
    return result;
}
