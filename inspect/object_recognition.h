// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// What a file holds: the certificates, private keys and certificate signing requests in its
// bytes, recognised by parsing them with OpenSSL, never by the file's name:
// - a certificate (DER, or PEM "CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE") is kept
//   as exactly its DER bytes, one object per certificate of a PEM bundle;
// - a private key is kept in PEM: a PEM block with its label, headers and bytes as read (so an
//   encrypted key stays encrypted); a DER key as PKCS #8 PEM ("PRIVATE KEY"), a DER encrypted
//   PKCS #8 key as "ENCRYPTED PRIVATE KEY";
// - a certificate signing request is kept in PEM, its block as read, or a DER request under
//   "CERTIFICATE REQUEST".
// - an encrypted traditional key ("Proc-Type: 4,ENCRYPTED") is taken only when its headers name
//   a cipher OpenSSL knows with an IV of that cipher's length in hexadecimal and its body is a
//   whole number of that cipher's blocks; it is written with those two headers alone.
// Text outside PEM blocks, and "EC PARAMETERS" and "DSA PARAMETERS" blocks (which key tools write
// before the key) are passed over; any other block, or a block that does not parse, refuses the
// whole input.
#pragma once

#include "fileio/file_io.h" // kMaxReadFileSize: larger inputs are refused
#include "inspect/file_fault.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class ImportKind { Certificate, PrivateKey, Request };

// One object as it is to be written: its kind and its complete contents, with what its name and
// its pairing come from.
struct ImportedObject {
    ImportedObject() = default;
    ImportedObject(ImportKind kind, std::string bytes, std::string publicKey = {},
                   std::string commonName = {})
        : kind(kind), bytes(std::move(bytes)), publicKey(std::move(publicKey)),
          commonName(std::move(commonName)) {}

    ImportKind kind = ImportKind::Certificate;
    std::string bytes;
    // The DER SubjectPublicKeyInfo of its key as OpenSSL encodes it (so a key and its certificate
    // or request give the same bytes); empty for an encrypted key, which cannot be read.
    std::string publicKey;
    // A certificate's subject common name in UTF-8; empty for other kinds or when there is none.
    std::string commonName;

    friend bool operator==(const ImportedObject&, const ImportedObject&) = default;
};

// What one input brings: its objects in order, or why it brings nothing (a sentence fragment
// such as "is not a certificate, private key or certificate request").
struct ImportClassification {
    std::vector<ImportedObject> objects;
    std::u16string refusal; // empty when `objects` is not
    // The refusal as a code (FileFaultText of it and the label is `refusal`), with the label of
    // the PEM block it concerns.
    FileFault fault = FileFault::None;
    std::string faultLabel;

    bool refused() const { return objects.empty(); }
    void Refuse(FileFault why, std::string_view label = {}) {
        fault = why;
        faultLabel = label;
        refusal = FileFaultText(why, 0, label);
    }
};

// The objects in `bytes` (one DER object, or PEM text with one or more blocks).
ImportClassification ClassifyImportBytes(std::string_view bytes);
