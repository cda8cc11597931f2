// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/certificate_key.h"

#include <algorithm>

CertificateKeyChoice ChooseCertificateKey(const FileRecord& certificate,
                                          const std::filesystem::path& certificatePath,
                                          std::span<const ListedKey> keys) {
    CertificateKeyChoice choice;
    const std::string_view publicKey = certificate.PublicKeyInfo();
    std::optional<std::filesystem::path> namedEncrypted;
    for (const ListedKey& listed : keys) {
        if (listed.record == nullptr || !listed.record->key)
            continue;
        const KeyRecord& key = *listed.record->key;
        if (key.state == KeyState::Encrypted) {
            if (!namedEncrypted && listed.path.stem() == certificatePath.stem())
                namedEncrypted = listed.path;
            else
                choice.unopenedKeys.push_back(listed.path);
        } else if (!publicKey.empty() && key.spkiDer == publicKey) {
            choice.pairedKeys.push_back(listed.path);
        }
    }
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
        if (file->record->key)
            candidates.push_back(file);
    }
    for (const PairedFile& file : index.EncryptedKeys())
        candidates.push_back(&file);
    std::sort(candidates.begin(), candidates.end(),
              [](const PairedFile* a, const PairedFile* b) { return *a < *b; });
    std::vector<ListedKey> keys;
    keys.reserve(candidates.size());
    for (const PairedFile* file : candidates)
        keys.push_back({folder / file->name, file->record.get()});
    return ChooseCertificateKey(certificate, certificatePath, keys);
}
