// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/certificate_export_job.h"

#include "inspect/parse_whole.h"
#include "platform/text_codec.h"

std::string ExportFriendlyName(const std::filesystem::path& path) {
    return Utf16ToUtf8(Utf8ToUtf16(path.stem().native()));
}

ExportOutput BuildCertificateExport(const CertificateExport& job) {
    const OpenSslErrorScope errors;
    UniqueX509 certificate;
    if (job.certificate != nullptr)
        certificate = ParseWhole<UniqueX509>(job.certificate->der, d2i_X509);
    if (!certificate) {
        ExportOutput failed;
        failed.error = u"there is no certificate to export";
        return failed;
    }
    ExportInput input;
    input.format = job.format;
    input.certificate = certificate.get();
    input.key = job.key;
    input.password = job.password;
    input.friendlyName = ExportFriendlyName(job.certificatePath);
    return BuildExport(input);
}

ExportWritten ExportCertificateToFile(const CertificateExport& job,
                                      const std::filesystem::path& output, bool replace) {
    ExportWritten written;
    const ExportOutput built = BuildCertificateExport(job);
    if (!built.error.empty()) {
        written.error = built.error;
        return written;
    }
    written.writeError =
        WriteExportFile(output, built.bytes.view(), ExportHoldsKey(job.format), replace);
    return written;
}
