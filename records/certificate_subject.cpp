// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/certificate_subject.h"

#include "inspect/der_reader.h"
#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"
#include "inspect/pem_blocks.h"
#include "records/file_record.h"

#include <optional>

namespace {

// The subject element of the DER certificate that `der` starts with; nothing where the walk
// meets anything but strict DER of a certificate's shape.
std::optional<std::string_view> SubjectElement(std::string_view der) {
    StrictDerReader whole(DerBytes(reinterpret_cast<const unsigned char*>(der.data()), der.size()));
    const std::optional<DerBytes> certificate = whole.Read(kDerSequenceTag);
    if (!certificate)
        return std::nullopt;
    StrictDerReader parts(*certificate);
    const std::optional<DerBytes> toBeSigned = parts.Read(kDerSequenceTag);
    if (!toBeSigned)
        return std::nullopt;
    StrictDerReader fields(*toBeSigned);
    constexpr unsigned char kVersionTag = 0xA0; // [0] EXPLICIT
    if (fields.PeekTag() == kVersionTag && !fields.ReadElement(kVersionTag))
        return std::nullopt;
    if (!fields.ReadElement(kDerIntegerTag) ||  // serial number
        !fields.ReadElement(kDerSequenceTag) || // signature algorithm
        !fields.ReadElement(kDerSequenceTag) || // issuer
        !fields.ReadElement(kDerSequenceTag))   // validity
        return std::nullopt;
    const std::optional<DerBytes> subject = fields.ReadElement(kDerSequenceTag);
    if (!subject)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(subject->data()), subject->size());
}

// The DER of the certificate the record would read from `bytes`: the bytes themselves, or the
// contents of the first certificate block of PEM text (into `decoded`).
std::optional<std::string_view> CertificateBytes(std::string_view bytes, std::string& decoded) {
    if (!bytes.empty() && bytes.front() == 0x30)
        return bytes;
    for (std::optional<PemBlockView> block = NextPemBlock(bytes); block;
         block = NextPemBlock(bytes, block->end)) {
        const std::string_view label = block->label;
        if (label != "CERTIFICATE" && label != "X509 CERTIFICATE" && label != "TRUSTED CERTIFICATE")
            continue;
        if (block->headers || !DecodePemBody(block->body, decoded))
            return std::nullopt;
        return std::string_view(decoded);
    }
    return std::nullopt;
}

CertificateSubject SubjectOfName(std::string_view der) {
    CertificateSubject subject;
    const OpenSslErrorScope errors;
    const UniqueX509Name name = ParseWhole<UniqueX509Name>(der, d2i_X509_NAME);
    if (!name)
        return subject;
    int ok = 0;
    const unsigned long hash = X509_NAME_hash_ex(name.get(), nullptr, nullptr, &ok);
    subject.found = true;
    subject.subjectDer = std::string(der);
    subject.subjectHash = ok ? static_cast<std::uint32_t>(hash) : 0;
    return subject;
}

} // namespace

CertificateSubject SubjectOfBytes(std::string_view bytes) {
    std::string decoded;
    if (const std::optional<std::string_view> der = CertificateBytes(bytes, decoded)) {
        if (const std::optional<std::string_view> element = SubjectElement(*der)) {
            CertificateSubject subject = SubjectOfName(*element);
            if (subject.found)
                return subject;
        }
    }
    // Whatever the plain walk does not get through is read as its record is.
    const FileRecord record = RecordOfBytes(bytes, FileKind::Certificate);
    CertificateSubject subject;
    if (record.certificate) {
        subject.found = true;
        subject.subjectDer = record.certificate->subjectDer;
        subject.subjectHash = record.certificate->subjectHash;
    }
    return subject;
}

CertificateSubject ReadFileSubject(const std::filesystem::path& path) {
    // The storage of a certificate's size is kept for the next file, not that of a large one.
    constexpr std::size_t kKeptBufferSize = 64 * 1024;
    thread_local std::string bytes;
    const FileReadResult read = ReadFileBounded(path, kMaxReadFileSize, bytes);
    CertificateSubject subject;
    if (read.ok())
        subject = SubjectOfBytes(bytes);
    subject.stamp = read.stamp;
    if (bytes.capacity() > kKeptBufferSize)
        std::string().swap(bytes);
    return subject;
}
