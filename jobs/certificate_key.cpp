// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/certificate_key.h"

#include "export/certificate_export.h"

#include <algorithm>

// Picks which key file of a folder to offer for a certificate, then opens it. The span overload
// does the matching, walking the keys in order: an unencrypted key pairs when its SPKI DER equals
// the certificate's, and the first encrypted key sharing the certificate's stem is held back as a
// fallback. The index overload only gathers and orders candidates before handing them on.
// OpenCertificateKey reads the file, asks for a passphrase only after a load without one reports
// it is needed, and compares the loaded key's public key with the certificate's;
// KeyOpenFailureText turns the resulting status into a sentence fragment.
CertificateKeyChoice ChooseCertificateKey(const FileRecord& certificate,
                                          const std::filesystem::path& certificatePath,
                                          std::span<const ListedKey> keys) {
    CertificateKeyChoice choice;
    const std::string_view publicKey = certificate.PublicKeyInfo();
    std::optional<std::filesystem::path> namedEncrypted;
    for (const ListedKey& listed : keys) {
        // Entries without a record or without a parsed key are dropped: they land in neither list
        // and are never offered.
        if (listed.record == nullptr || !listed.record->key)
            continue;
        const KeyRecord& key = *listed.record->key;
        // Encrypted keys are judged only by name, unencrypted ones only by public key, and never
        // by public key when the certificate's public key info is empty.
        if (key.state == KeyState::Encrypted) {
            // Only the first encrypted key with the certificate's stem becomes the named one; a
            // second one (web.key and web.pem for web.crt, both stem "web") goes to unopenedKeys
            // like any other encrypted key.
            if (!namedEncrypted && listed.path.stem() == certificatePath.stem())
                namedEncrypted = listed.path;
            else
                choice.unopenedKeys.push_back(listed.path);
        } else if (!publicKey.empty() && key.spkiDer == publicKey) {
            choice.pairedKeys.push_back(listed.path);
        }
    }
    // A key paired by public key wins over the named encrypted one, which is then put first in
    // unopenedKeys so it is still reported; e.g. [a.key paired, web.key encrypted] gives key
    // a.key, encrypted false, unopenedKeys [web.key].
    if (!choice.pairedKeys.empty()) {
        choice.key = choice.pairedKeys.front();
        if (namedEncrypted)
            choice.unopenedKeys.insert(choice.unopenedKeys.begin(), *namedEncrypted);
    } else if (namedEncrypted) {
        choice.key = namedEncrypted;
        choice.encrypted = true;
    }
    return choice;
}

CertificateKeyChoice ChooseCertificateKey(const FileRecord& certificate,
                                          const std::filesystem::path& certificatePath,
                                          const PairingIndex& index,
                                          const std::filesystem::path& folder) {
    std::vector<const PairedFile*> candidates;
    for (const PairedFile* file : index.PairsOf(certificate)) {
        // Only the index's pairs that hold a key record are kept; every encrypted key is added,
        // named like the certificate or not, and the span overload sorts out which one is named.
        if (file->record->key)
            candidates.push_back(file);
    }
    for (const PairedFile& file : index.EncryptedKeys())
        candidates.push_back(&file);
    // The span overload offers the first paired key and the first name-matching encrypted key in
    // this order, so this sort by PairedFile's ordering decides which key is offered.
    std::sort(candidates.begin(), candidates.end(),
              [](const PairedFile* a, const PairedFile* b) { return *a < *b; });
    std::vector<ListedKey> keys;
    keys.reserve(candidates.size());
    for (const PairedFile* file : candidates)
        keys.push_back({folder / file->name, file->record.get()});
    return ChooseCertificateKey(certificate, certificatePath, keys);
}

OpenedKey OpenCertificateKey(const std::filesystem::path& keyPath, const FileRecord& certificate,
                             const PassphraseAsker& ask) {
    OpenedKey opened;
    SecretBytes bytes;
    // The key's bytes go into SecretBytes; any read fault ends the attempt with the fault and
    // errno for FileFaultText.
    const FileReadResult read = ReadSecretFile(keyPath, kMaxReadFileSize, bytes);
    if (const FileFault fault = FaultOfRead(read); fault != FileFault::None) {
        opened.status = KeyOpenStatus::Unreadable;
        opened.fault = fault;
        opened.errorNumber = read.error;
        return opened;
    }
    // The first load has no passphrase, so the asker is called only when the file itself says it
    // is encrypted.
    LoadedKey loaded = LoadPrivateKey(bytes.view(), nullptr);
    if (loaded.status == KeyLoadStatus::NeedsPassword) {
        // With no asker, or an asker that gives nothing, the result is NoPassphrase and no second
        // load is tried.
        std::optional<SecretBytes> passphrase = ask ? ask(keyPath) : std::nullopt;
        if (!passphrase) {
            opened.status = KeyOpenStatus::NoPassphrase;
            return opened;
        }
        loaded = LoadPrivateKey(bytes.view(), &*passphrase);
    }
    switch (loaded.status) {
    case KeyLoadStatus::Loaded:
        break;
    case KeyLoadStatus::WrongPassword:
        opened.status = KeyOpenStatus::WrongPassphrase;
        return opened;
    // Still needing a password after the second load is reported as NoPassphrase too.
    case KeyLoadStatus::NeedsPassword:
        opened.status = KeyOpenStatus::NoPassphrase;
        return opened;
    case KeyLoadStatus::NotAKey:
        opened.status = KeyOpenStatus::NotAKey;
        return opened;
    }
    const std::string_view certificateKey = certificate.PublicKeyInfo();
    // A load that reports Loaded but yields no key counts as NotAKey; a real key with an empty
    // certificate public key, or a different one, is NotTheCertificates.
    if (!loaded.key || certificateKey.empty() ||
        SubjectPublicKeyInfoDer(loaded.key.get()) != certificateKey) {
        opened.status = loaded.key ? KeyOpenStatus::NotTheCertificates : KeyOpenStatus::NotAKey;
        return opened;
    }
    opened.status = KeyOpenStatus::Opened;
    opened.key = std::move(loaded.key);
    return opened;
}

std::u16string KeyOpenFailureText(const OpenedKey& opened, std::u16string_view certificateName) {
    switch (opened.status) {
    case KeyOpenStatus::Opened:
        return {};
    case KeyOpenStatus::Unreadable:
        return FileFaultText(opened.fault, opened.errorNumber);
    case KeyOpenStatus::NotAKey:
        return u"does not hold a private key that can be read";
    case KeyOpenStatus::NoPassphrase:
        return u"is encrypted, and no passphrase was given";
    case KeyOpenStatus::WrongPassphrase:
        return u"is not opened by the passphrase given";
    case KeyOpenStatus::NotTheCertificates:
        return u"is not the key of " + std::u16string(certificateName);
    }
    return {};
}
