// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/certificate_subject.h"

#include "inspect/der_reader.h"
#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"
#include "inspect/pem_blocks.h"
#include "records/file_record.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

DerBytes BytesOf(std::string_view text) {
    return DerBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string_view TextOf(DerBytes bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The subject element of the DER certificate that `der` starts with; nothing where the walk
// meets anything but strict DER of a certificate's shape.
std::optional<std::string_view> SubjectElement(std::string_view der) {
    StrictDerReader whole(BytesOf(der));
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
    if (!subject || NameShapeOfDer(TextOf(*subject)) == kAnyNameShape)
        return std::nullopt;
    return TextOf(*subject);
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

// FNV-1a, 64 bits.
void Mix(std::uint64_t& hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3u;
    }
}

constexpr unsigned char kDerSetTag = 0x31;
constexpr unsigned char kDerObjectTag = 0x06;

} // namespace

std::uint64_t NameShapeOfDer(std::string_view der) {
    // Name ::= SEQUENCE OF RelativeDistinguishedName, each a SET OF AttributeTypeAndValue
    // (SEQUENCE { type OBJECT IDENTIFIER, value ANY }). The canonical form keeps every relative
    // name and every type; the types of one relative name are taken in sorted order, since
    // sorting is what DER does to a SET OF.
    StrictDerReader whole(BytesOf(der));
    const std::optional<DerBytes> name = whole.Read(kDerSequenceTag);
    if (!name || !whole.AtEnd())
        return kAnyNameShape;
    std::uint64_t shape = 0xCBF29CE484222325u;
    std::vector<std::string_view> types;
    StrictDerReader names(*name);
    while (!names.AtEnd()) {
        const std::optional<DerBytes> relative = names.Read(kDerSetTag);
        if (!relative)
            return kAnyNameShape;
        types.clear();
        StrictDerReader attributes(*relative);
        while (!attributes.AtEnd()) {
            const std::optional<DerBytes> attribute = attributes.Read(kDerSequenceTag);
            if (!attribute)
                return kAnyNameShape;
            StrictDerReader parts(*attribute);
            const std::optional<DerBytes> type = parts.ReadElement(kDerObjectTag);
            if (!type)
                return kAnyNameShape;
            types.push_back(TextOf(*type));
        }
        std::sort(types.begin(), types.end());
        Mix(shape, "{");
        for (const std::string_view type : types)
            Mix(shape, type);
    }
    return shape == kAnyNameShape ? 1 : shape;
}

std::uint32_t NameHashOfDer(std::string_view der) {
    const OpenSslErrorScope errors;
    const UniqueX509Name name = ParseWhole<UniqueX509Name>(der, d2i_X509_NAME);
    if (!name)
        return 0;
    int ok = 0;
    const unsigned long hash = X509_NAME_hash_ex(name.get(), nullptr, nullptr, &ok);
    return ok ? static_cast<std::uint32_t>(hash) : 0;
}

CertificateSubject SubjectOfBytes(std::string_view bytes) {
    CertificateSubject subject;
    std::string decoded;
    if (const std::optional<std::string_view> der = CertificateBytes(bytes, decoded)) {
        if (const std::optional<std::string_view> element = SubjectElement(*der)) {
            subject.found = true;
            subject.subjectDer = std::string(*element);
            subject.shape = NameShapeOfDer(*element);
            return subject;
        }
    }
    // Whatever the plain walk does not get through is read as its record is.
    const FileRecord record = RecordOfBytes(bytes, FileKind::Certificate);
    if (record.certificate) {
        subject.found = true;
        subject.subjectDer = record.certificate->subjectDer;
        subject.shape = NameShapeOfDer(subject.subjectDer);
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
