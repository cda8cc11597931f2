// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Which file of the certificate folder already holds an object, so that an import does not
// write it a second time under another name.
//
// Objects are compared by an identity: a certificate by its DER bytes, a request by the DER
// inside its PEM, a private key that can be read by its public key and its private value (so the
// same key in PKCS #1 and in PKCS #8 is one key), an encrypted key by the bytes it is written
// with. The identity is a SHA-256 digest: what the lookup keeps holds no key material.
#pragma once

#include "inspect/object_recognition.h"

#include <filesystem>
#include <memory>
#include <string>

// The identity of `object` (see above); one object of the same kind and identity is the same
// object.
std::string ImportObjectIdentity(const ImportedObject& object);

class FolderObjectLookup {
public:
    virtual ~FolderObjectLookup() = default;
    // Takes in the folder as it is now; called with the folder's lock held, before each check.
    virtual void Update() = 0;
    // The name of a file in the folder that holds exactly the object of `kind` whose identity is
    // `identity`; empty when no file does.
    virtual std::filesystem::path FileHolding(ImportKind kind, const std::string& identity) = 0;
};

// The lookup that reads the folder open as `directory` itself: a regular file named `*.crt`,
// `*.key` or `*.csr` (a link is never followed) that holds one object, of the kind its extension
// names. A kind's files are read when the first object of that kind is asked about, and read
// again only when their size, times or inode changed. The descriptor must stay open while the
// lookup is used.
std::unique_ptr<FolderObjectLookup> MakeReadingFolderObjectLookup(int directory);
