// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The public key of a private key or signing request file, read for pairing alone, at a small part
// of what its whole record costs: a private key's SubjectPublicKeyInfo is assembled from the
// fields of its DER (RSA: modulus and exponent; EC on a named curve: the public point the key
// holds), and a request's is taken as it stands, without the key being decoded or the signature
// checked. Whatever takes more than that (another key type, explicit curve parameters, an EC key
// without its public point, a PEM file that starts with another block, anything malformed) is read
// as its whole record is. The result is always the SubjectPublicKeyInfo the record would give.
#pragma once

#include "records/file_record.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct FilePublicKey {
    FileFault fault = FileFault::None; // of the file or its bytes, as its record would have it
    bool encrypted = false;            // an encrypted private key: its public key is not known
    std::string spkiDer;               // empty when not known
    FileStamp stamp;                   // of the file as it was read; empty when it was not
};

// The public key in `bytes`, a file of kind `kind` (a key or a request; a certificate's is read
// from its record).
FilePublicKey PublicKeyOfBytes(std::string_view bytes, FileKind kind);

// The same where the light path reads it: a two-prime RSA key or an EC key on a named curve with
// its public point, in PKCS #8 or the traditional form, DER or PEM (the first block); an encrypted
// key's form; a request whose key OpenSSL encodes as it stands. Nothing for anything else, which
// only the whole record can tell.
std::optional<FilePublicKey> LightPublicKeyOfBytes(std::string_view bytes, FileKind kind);

// Reads the file at `path` once (as ReadFileRecord does; a key's bytes are cleansed after) and
// gives its public key.
FilePublicKey ReadFilePublicKey(const std::filesystem::path& path, FileKind kind);
