// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Which private key belongs to which certificate and signing request: by public key, never by
// name. A key matches a certificate or a request exactly when their SubjectPublicKeyInfo DER are
// equal. An encrypted key is not opened (its public key is unknown without the passphrase), so it
// matches nothing; the pairing says which keys those are, so that a front end can say why a
// certificate has no key.
#pragma once

#include "inspect/file_details.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// What one file pairs with, as indices into the files given to PairByPublicKey, in their order.
// The file itself is never among them.
struct FilePairing {
    std::vector<std::size_t> keys;         // keys holding the file's public key
    std::vector<std::size_t> certificates; // certificates of the file's public key
    std::vector<std::size_t> requests;     // requests for the file's public key

    friend bool operator==(const FilePairing&, const FilePairing&) = default;
};

struct KeyPairing {
    std::vector<FilePairing> files;         // element i belongs to file i
    std::vector<std::size_t> encryptedKeys; // keys that were not opened and match nothing
};

// The pairing of `files` (as ReadFileDetails gives them). A file whose public key is unknown (it
// could not be read, or it is an encrypted key) pairs with nothing.
KeyPairing PairByPublicKey(std::span<const FileDetails> files);

// The public key identity of one file, read for pairing alone: its SubjectPublicKeyInfo DER, or
// empty when it has none that can be known. `encrypted` is set for an encrypted key.
struct PublicKeyIdentity {
    FileKind kind = FileKind::Certificate;
    std::string spkiDer;
    bool encrypted = false;
};

PublicKeyIdentity PublicKeyIdentityOf(const FileDetails& details);
