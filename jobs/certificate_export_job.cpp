// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/certificate_export_job.h"

#include "inspect/parse_whole.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <new>

std::vector<std::shared_ptr<const CertificateRecord>>
ExportedIssuers(const CertificateExport& job) {
    // No chain, or a format that takes none, exports the certificate alone.
    if (!job.chain || !ExportTakesChain(job.format))
        return {};
    return IssuersToExport(*job.chain, job.withRoot);
}

std::vector<std::shared_ptr<const CertificateRecord>> IssuersToExport(const CertificateChain& chain,
                                                                      bool withRoot) {
    std::size_t end = chain.links.size();
    switch (chain.problem) {
    case ChainProblem::NotAuthority:
    case ChainProblem::PathTooLong:
    case ChainProblem::TooManyLinks:
        // Links from the failing issuer on are dropped; NotAuthority at link 2 of a four-link
        // chain keeps only link 1.
        end = std::min(end, chain.problemLink);
        break;
    case ChainProblem::None:
    case ChainProblem::IssuerMissing:
    case ChainProblem::SignatureFails:
        break;
    }
    const bool endsAtRoot =
        chain.status == ChainStatus::Trusted || chain.status == ChainStatus::UntrustedRoot;
    // The root is dropped only from a full, root-ending chain with more than one link; a trusted
    // three-link chain whose last link is self-issued exports link 1 alone.
    if (endsAtRoot && !withRoot && end == chain.links.size() && end > 1) {
        const CertificateRecord* last = chain.links.back().certificate.get();
        if (last != nullptr && last->subjectHash == last->issuerHash)
            --end;
    }
    std::vector<std::shared_ptr<const CertificateRecord>> issuers;
    // Link 0 is the certificate itself; links without a certificate are skipped.
    for (std::size_t i = 1; i < end; ++i) {
        if (chain.links[i].certificate)
            issuers.push_back(chain.links[i].certificate);
    }
    return issuers;
}

std::string ExportFriendlyName(const std::filesystem::path& path) {
    // Round-tripping through UTF-16 gives a UTF-8 name even for a stem that is not UTF-8.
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
    const UniqueX509Stack chain(sk_X509_new_null());
    if (!chain)
        throw std::bad_alloc();
    for (const auto& issuer : ExportedIssuers(job)) {
        UniqueX509 decoded = ParseWhole<UniqueX509>(issuer->der, d2i_X509);
        if (!decoded) {
            ExportOutput failed;
            failed.error = u"an issuing certificate could not be read";
            return failed;
        }
        // The stack takes ownership only once the push succeeds, so `decoded` is released after
        // it, never before.
        if (!sk_X509_push(chain.get(), decoded.get()))
            throw std::bad_alloc();
        decoded.release();
    }
    ExportInput input;
    input.format = job.format;
    // `input` borrows the certificate and the stack, which outlive BuildExport here.
    input.certificate = certificate.get();
    input.key = job.key;
    input.password = job.password;
    input.friendlyName = ExportFriendlyName(job.certificatePath);
    input.chain = chain.get();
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
    // The issuer count is reported only when the file was written.
    if (!written.writeError)
        written.issuers = ExportedIssuers(job).size();
    return written;
}
