// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// "Export this certificate to this file", the job the window and quillet-cli both run: the
// certificate's record, its private key (opened by OpenCertificateKey), its chain and a password
// make the exported bytes in the format asked for, and the file is written all or nothing.
#pragma once

#include "export/certificate_export.h"
#include "records/certificate_chain.h"
#include "records/file_record.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

struct CertificateExport {
    const CertificateRecord* certificate = nullptr;
    std::filesystem::path certificatePath; // names the entries of a PKCS #12 file
    ExportFormat format = ExportFormat::Pem;
    EVP_PKEY* key = nullptr;               // for the formats that hold it
    const SecretBytes* password = nullptr; // nothing: the key and the file are not protected
    // The certificate's chain, as the caller has it (the window's chains, or
    // FindCertificateChain): the formats that take one (ExportTakesChain) hold IssuersToExport of
    // it after the certificate. Null: the certificate alone.
    std::shared_ptr<const CertificateChain> chain;
    bool withRoot = false; // the root the chain ends at too
};

// The certificates of `chain` that an export holds after its certificate, in the chain's order
// (the certificate's issuer first): every link after the first up to the chain's end, but
//  - the root the chain ends at (a self-issued certificate at the end of a trusted or
//    untrusted-root chain) only `withRoot`: a server need not send it, its clients have it;
//  - where the chain is invalid because an issuer may not issue certificates (or allows fewer
//    authorities below it, or the chain runs on too long), only the links below that issuer.
// A self-signed certificate has none; an incomplete chain gives those it has.
std::vector<std::shared_ptr<const CertificateRecord>> IssuersToExport(const CertificateChain& chain,
                                                                      bool withRoot);

// The issuing certificates the export `job` holds: IssuersToExport of its chain when its format
// takes one, else none.
std::vector<std::shared_ptr<const CertificateRecord>> ExportedIssuers(const CertificateExport& job);

// The name a PKCS #12 file gives its entries for the certificate at `path`: the display text of
// its file name without the extension (UTF-8, U+FFFD for each byte that is not UTF-8).
std::string ExportFriendlyName(const std::filesystem::path& path);

// The exported bytes (BuildExport), or the reason there are none.
ExportOutput BuildCertificateExport(const CertificateExport& job);

struct ExportWritten {
    std::u16string error; // why nothing was made: empty when the bytes were made
    // Why they were not written: EEXIST, the name is taken; EPERM, what stands there is never
    // replaced (ExportOutputRefusal says what it is).
    std::error_code writeError;
    std::size_t issuers = 0; // the issuing certificates the file holds
    bool ok() const { return error.empty() && !writeError; }
};

// Builds the export and writes it as `output` (WriteExportFile: mode 0600 when it holds the key,
// a taken name replaced only with `replace`).
ExportWritten ExportCertificateToFile(const CertificateExport& job,
                                      const std::filesystem::path& output, bool replace);
