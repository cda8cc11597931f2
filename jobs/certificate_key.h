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

#include "fileio/secret_bytes.h"
#include "inspect/openssl_ptr.h"
#include "records/file_record.h"
#include "records/pairing_index.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// Opening the key a choice offers, for a job that needs the key itself (export).
enum class KeyOpenStatus {
    Opened,
    Unreadable,         // the file cannot be read (`fault` says why)
    NotAKey,            // it holds no private key that can be read
    NoPassphrase,       // it is encrypted, and no passphrase was given
    WrongPassphrase,    // the passphrase given does not open it
    NotTheCertificates, // it opens, and its public key is not the certificate's
};

struct OpenedKey {
    KeyOpenStatus status = KeyOpenStatus::NotAKey;
    UniqueEvpPkey key; // when Opened
    FileFault fault = FileFault::None;
    int errorNumber = 0;
};

// Asks for the passphrase of the encrypted key at `key`, only once it is known to be encrypted and
// before it is decrypted; nothing when none is given (the asker tells the operator why).
using PassphraseAsker = std::function<std::optional<SecretBytes>(const std::filesystem::path& key)>;

// Opens the private key at `keyPath` for the certificate `certificate` (its record): read once,
// decrypted with the passphrase `ask` gives when it is encrypted, and refused unless its public
// key is the certificate's. The key's bytes and the passphrase are cleansed before it returns.
OpenedKey OpenCertificateKey(const std::filesystem::path& keyPath, const FileRecord& certificate,
                             const PassphraseAsker& ask);

// Why a key was not opened, as a sentence fragment that follows the key's name ("web.key: is not
// the key of web.crt"); empty when it was. `certificateName` is the certificate's display name.
std::u16string KeyOpenFailureText(const OpenedKey& opened, std::u16string_view certificateName);
