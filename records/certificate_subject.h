// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The subject name of a certificate file, read to find who may have issued a certificate, at a
// small part of what its whole record costs: the name is taken from the DER as it stands (of a
// PEM file, from its first certificate block, as the record takes it), and only the name is
// decoded, to hash it. A file whose bytes the plain walk does not get through is read as its whole
// record is, so the result is always the subject name and hash that the record would give.
#pragma once

#include "fileio/file_io.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct CertificateSubject {
    bool found = false;            // the bytes hold a certificate, and this is its subject
    std::string subjectDer;        // as the certificate encodes it (CertificateRecord::subjectDer)
    std::uint32_t subjectHash = 0; // CertificateRecord::subjectHash
    FileStamp stamp;               // of the file as it was read; empty when it was not
};

// The subject of the certificate in `bytes` (DER, or the first certificate of PEM text).
CertificateSubject SubjectOfBytes(std::string_view bytes);

// Reads the file at `path` once (as ReadFileRecord does) and gives its certificate's subject.
CertificateSubject ReadFileSubject(const std::filesystem::path& path);
