// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "support/certificate_validity_bytes.h"

#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"

// Parses `der` with d2i_X509 through ParseWhole. When no certificate results it gives nothing;
// otherwise ValidityOfTimes turns the certificate's notBefore and notAfter times into the result.
std::optional<CertificateValidity> DecodeCertificateValidity(std::string_view der) {
    const OpenSslErrorScope errors;
    const UniqueX509 certificate = ParseWhole<UniqueX509>(der, d2i_X509);
    if (!certificate)
        return std::nullopt;
    return ValidityOfTimes(X509_get0_notBefore(certificate.get()),
                           X509_get0_notAfter(certificate.get()));
}
