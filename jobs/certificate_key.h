// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Which private key of the folder belongs to a certificate: one rule, which the window and
// quillet-cli both follow. A key belongs to the certificate when its SubjectPublicKeyInfo is the
// certificate's, never by name. An encrypted key cannot be matched that way without its
// passphrase, so when no key pairs by public key, the encrypted key named like the certificate
// (web.crt, web.key) is offered: it is opened with its passphrase, and refused then when it is not
// the certificate's key.
#pragma once

#include "records/file_record.h"
#include "records/pairing_index.h"

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

// One key file of the folder and its record.
struct ListedKey {
    std::filesystem::path path;
    const FileRecord* record = nullptr;
};

struct CertificateKeyChoice {
    // The key offered: the first that pairs by public key, else the encrypted one named like the
    // certificate; nothing when neither is there.
    std::optional<std::filesystem::path> key;
    // The key offered is encrypted: its passphrase is needed, and whether it is the certificate's
    // is known only once it is opened.
    bool encrypted = false;
    std::vector<std::filesystem::path> pairedKeys; // every key holding the certificate's key
    // The encrypted keys of the folder that were not offered (none pairs by name): they are never
    // opened to look.
    std::vector<std::filesystem::path> unopenedKeys;
};

// The choice for the certificate `certificate` (its record and path) among `keys`, in their order.
CertificateKeyChoice ChooseCertificateKey(const FileRecord& certificate,
                                          const std::filesystem::path& certificatePath,
                                          std::span<const ListedKey> keys);

// The same among the keys of the folder `folder` as its pairing index holds them: those that
// hold the certificate's public key and the encrypted ones, in the listing's order. Reads no file.
CertificateKeyChoice ChooseCertificateKey(const FileRecord& certificate,
                                          const std::filesystem::path& certificatePath,
                                          const PairingIndex& index,
                                          const std::filesystem::path& folder);
