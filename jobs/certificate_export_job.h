// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// "Export this certificate to this file", the job the window and quillet-cli both run: the
// certificate's record, its private key (opened by OpenCertificateKey) and a password make the
// exported bytes in the format asked for, and the file is written all or nothing.
#pragma once

#include "export/certificate_export.h"
#include "records/file_record.h"

#include <filesystem>
#include <string>
#include <system_error>

struct CertificateExport {
    const CertificateRecord* certificate = nullptr;
    std::filesystem::path certificatePath; // names the entries of a PKCS #12 file
    ExportFormat format = ExportFormat::Pem;
    EVP_PKEY* key = nullptr;               // for the formats that hold it
    const SecretBytes* password = nullptr; // nothing: the key and the file are not protected
};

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
    bool ok() const { return error.empty() && !writeError; }
};

// Builds the export and writes it as `output` (WriteExportFile: mode 0600 when it holds the key,
// a taken name replaced only with `replace`).
ExportWritten ExportCertificateToFile(const CertificateExport& job,
                                      const std::filesystem::path& output, bool replace);
