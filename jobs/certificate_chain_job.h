// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// "The chain of this certificate", the job for whoever has no chains of a whole folder at hand
// (quillet-cli's show and export, the window's export): who issued one certificate, up to a root,
// among the certificates of a folder and this system's trust store (records/certificate_chain.h),
// reading no more than that takes.
//
// A certificate that is its own issuer (its subject is its issuer's name and its own key verifies
// its signature) reads nothing of the folder. Any other reads the subject name of each of the
// folder's certificates (ReadFileSubject) and the whole record of those alone whose subject names
// an issuer the chain may climb through: the certificate's issuer, that one's issuer, and so on.
// The trust store reads only what the names it is asked for need (TrustStore).
#pragma once

#include "records/certificate_chain.h"
#include "records/file_record.h"
#include "records/trust_store.h"

#include <cstddef>
#include <filesystem>
#include <memory>

struct ChainSearch {
    // Null when the record holds no certificate.
    std::shared_ptr<const CertificateChain> chain;
    std::size_t subjectsRead = 0; // the folder's certificates whose subject name was read
    std::size_t recordsRead = 0;  // those of them read whole, as possible issuers
};

// The chain of the certificate of `record`, read from the file at `path`, among the certificate
// files (".crt") of `folder` (none when it is empty or cannot be listed) and `trustStore`. The
// file itself, when it is one of the folder's, is taken once.
ChainSearch FindCertificateChain(const std::filesystem::path& path, const FileRecord& record,
                                 const std::filesystem::path& folder,
                                 std::shared_ptr<TrustStore> trustStore);
