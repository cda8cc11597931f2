// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/pairing_text.h"

#include "catalogue/display_text.h"
#include "platform/text_codec.h"

#include <vector>

namespace {

// "Certificate: web.crt" or "Certificates: web.crt, renewed.crt" of the files of `kind` among
// `pairs`; empty when there are none.
std::u16string NamedLine(const std::vector<const PairedFile*>& pairs, FileKind kind,
                         const char16_t* one, const char16_t* many) {
    std::u16string names;
    std::size_t count = 0;
    // count++ > 0 puts ", " before every name but the first; two certificates web.crt and
    // renewed.crt give "Certificates: web.crt, renewed.crt", with the plural label.
    for (const PairedFile* file : pairs) {
        if (file->record->kind != kind)
            continue;
        if (count++ > 0)
            names += u", ";
        names += EscapeForDisplay(FileNameDisplayText(std::filesystem::path(file->name)));
    }
    if (count == 0)
        return {};
    return std::u16string(count == 1 ? one : many) + u": " + names;
}

} // namespace

std::u16string PairingLines(const PairingIndex& index, const FileRecord& record) {
    // An encrypted key is answered first: without its passphrase its public key is not read, so
    // the index pairs it with nothing.
    if (record.key && record.key->state == KeyState::Encrypted)
        return u"Encrypted key: its certificates are not known without its passphrase";
    // With no public key known there is nothing to pair by, and the tooltip adds no line.
    if (record.PublicKeyInfo().empty())
        return {};
    const std::vector<const PairedFile*> pairs = index.PairsOf(record);
    // For a key, the certificates line and then the requests line, each only when it names a file,
    // joined by a newline.
    if (record.key) {
        std::u16string lines =
            NamedLine(pairs, FileKind::Certificate, u"Certificate", u"Certificates");
        const std::u16string requests =
            NamedLine(pairs, FileKind::Request, u"Request", u"Requests");
        if (!requests.empty())
            lines += (lines.empty() ? u"" : u"\n") + requests;
        return lines.empty() ? u"No certificate or request in the folder has this key" : lines;
    }
    const std::u16string keys = NamedLine(pairs, FileKind::Key, u"Private key", u"Private keys");
    if (!keys.empty())
        return keys;
    // A certificate or request with no paired key gets a note when the index holds encrypted keys,
    // telling that they were not opened.
    return index.EncryptedKeys().empty()
               ? u"Private key: none in the folder"
               : u"Private key: none in the folder (encrypted keys are not opened)";
}

BelongsWith BelongsWithOf(const PairingIndex& index, const FileRecord& record,
                          const std::filesystem::path& folder) {
    BelongsWith belongs;
    // known is set even when no file pairs with the record.
    belongs.known = true;
    belongs.encryptedKeysInFolder = !index.EncryptedKeys().empty();
    for (const PairedFile* file : index.PairsOf(record)) {
        // Each path is the folder joined with the paired file's name, put under keys, certificates
        // or requests by that file's kind, in the order PairsOf gives.
        std::filesystem::path path = folder / file->name;
        switch (file->record->kind) {
        case FileKind::Key:
            belongs.keys.push_back(std::move(path));
            break;
        case FileKind::Certificate:
            belongs.certificates.push_back(std::move(path));
            break;
        case FileKind::Request:
            belongs.requests.push_back(std::move(path));
            break;
        }
    }
    return belongs;
}
