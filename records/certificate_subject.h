// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The subject name of a certificate file, read to find who may have issued a certificate, at a
// small part of what its whole record costs: the name is taken from the DER as it stands (of a
// PEM file, from its first certificate block, as the record takes it) without OpenSSL's decoders.
// A file whose bytes the plain walk does not get through is read as its whole record is, so the
// name is always the one the record would give.
//
// Names are equal when OpenSSL's canonical forms of them are (X509_NAME_cmp); the hash of the
// canonical form (X509_NAME_hash_ex) needs the name decoded. So that most names need not be, a
// name also has a shape, made from its structure alone: how many relative names it has and the
// attribute types of each. Names that are equal have equal shapes, so a name of another shape
// cannot be the one looked for.
#pragma once

#include "fileio/file_io.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct CertificateSubject {
    bool found = false;      // the bytes hold a certificate, and this is its subject
    std::string subjectDer;  // as the certificate encodes it (CertificateRecord::subjectDer)
    std::uint64_t shape = 0; // NameShapeOfDer(subjectDer)
    FileStamp stamp;         // of the file as it was read; empty when it was not
};

// The subject of the certificate in `bytes` (DER, or the first certificate of PEM text).
CertificateSubject SubjectOfBytes(std::string_view bytes);

// Reads the file at `path` once (as ReadFileRecord does) and gives its certificate's subject.
CertificateSubject ReadFileSubject(const std::filesystem::path& path);

// The shape of the DER name `der`: equal names (as OpenSSL compares them) have equal shapes.
// kAnyNameShape for a name that is not strict DER, which any name may equal.
inline constexpr std::uint64_t kAnyNameShape = 0;
std::uint64_t NameShapeOfDer(std::string_view der);

// OpenSSL's hash of the DER name `der` (X509_NAME_hash_ex, CertificateRecord::subjectHash);
// 0 when it does not decode.
std::uint32_t NameHashOfDer(std::string_view der);
