// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/file_record.h"

#include "inspect/light_certificate.h"
#include "inspect/object_recognition.h"
#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"
#include "inspect/pem_blocks.h"
#include "platform/text_codec.h"
#include "records/public_key_reader.h"

#include <openssl/pem.h>
#include <openssl/sha.h>

#include <new>

namespace {

std::string_view View(const ASN1_STRING* string) {
    if (string == nullptr || ASN1_STRING_length(string) <= 0)
        return {};
    return std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                            static_cast<std::size_t>(ASN1_STRING_length(string)));
}

// The dotted text of `object`, or with `named` its long name where OpenSSL knows one.
std::string ObjectText(const ASN1_OBJECT* object, bool named) {
    if (object == nullptr)
        return {};
    if (named) {
        const int nid = OBJ_obj2nid(object);
        if (nid != NID_undef)
            return OBJ_nid2ln(nid);
    }
    char buffer[128];
    const int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    if (length <= 0)
        return {};
    if (static_cast<std::size_t>(length) < sizeof buffer)
        return std::string(buffer, static_cast<std::size_t>(length));
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    OBJ_obj2txt(text.data(), length + 1, object, 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The last common name attribute of `name`, exact; empty when it has none.
std::u16string LastCommonName(const X509_NAME* name) {
    if (name == nullptr)
        return {};
    int index = -1;
    int last = -1;
    while ((index = X509_NAME_get_index_by_NID(name, NID_commonName, index)) >= 0)
        last = index;
    if (last < 0)
        return {};
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, last));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    const UniqueOpenSslBytes owned(utf8);
    if (length <= 0)
        return {};
    return Utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length)));
}

// The DER of `name` as it was read.
std::string NameDer(const X509_NAME* name) {
    const unsigned char* der = nullptr;
    std::size_t length = 0;
    if (name == nullptr || !X509_NAME_get0_der(name, &der, &length))
        return {};
    return std::string(reinterpret_cast<const char*>(der), length);
}

// OpenSSL's hash of `name`; 0 when it cannot be made.
std::uint32_t NameHash(const X509_NAME* name) {
    int ok = 0;
    const unsigned long hash = name == nullptr ? 0 : X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
    return ok ? static_cast<std::uint32_t>(hash) : 0;
}

// Upper-case hex of the serial's content bytes ("00" for none), "-" in front when negative.
std::string SerialText(const ASN1_INTEGER* serial) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : View(serial)) {
        const auto byte = static_cast<unsigned char>(c);
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    if (text.empty())
        text = "00";
    if (serial != nullptr && ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER)
        text.insert(0, "-");
    return text;
}

Sha256Digest Sha256Of(std::string_view bytes) {
    Sha256Digest digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

Sha1Digest Sha1Of(std::string_view bytes) {
    Sha1Digest digest{};
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::vector<RecordExtension> ExtensionsOf(const STACK_OF(X509_EXTENSION) * extensions) {
    std::vector<RecordExtension> list;
    const int count = sk_X509_EXTENSION_num(extensions);
    if (count <= 0)
        return list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
        list.push_back({ObjectText(X509_EXTENSION_get_object(extension), false),
                        X509_EXTENSION_get_critical(extension) != 0,
                        std::string(View(X509_EXTENSION_get_data(extension)))});
    }
    return list;
}

// The certificate record of exactly one DER certificate, or nothing. Read with the light decoder,
// which accepts what d2i_X509 accepts without decoding the public key.
std::unique_ptr<CertificateRecord> CertificateOfDer(std::string_view der) {
    const UniqueLightCertificate light =
        ParseWhole<UniqueLightCertificate>(der, [](const unsigned char** in, long length) {
            return DecodeLightCertificate(in, length).release();
        });
    if (!light)
        return nullptr;
    const LightTbsCertificate& tbs = light->tbs;
    auto record = std::make_unique<CertificateRecord>();
    record->der = std::string(der);
    record->subject = Rfc4514Name(tbs.subject);
    record->issuer = Rfc4514Name(tbs.issuer);
    record->subjectDer = NameDer(tbs.subject);
    record->issuerDer = NameDer(tbs.issuer);
    record->subjectHash = NameHash(tbs.subject);
    record->issuerHash = NameHash(tbs.issuer);
    record->subjectCommonName = LastCommonName(tbs.subject);
    record->issuerCommonName = LastCommonName(tbs.issuer);
    record->serial = SerialText(&tbs.serialNumber);
    record->validity = ValidityOfTimes(tbs.validity.notBefore, tbs.validity.notAfter);
    record->signatureAlgorithm = ObjectText(light->signatureAlgorithm.algorithm, true);
    if (tbs.publicKey != nullptr)
        record->spkiDer = LightPublicKeyInfoDer(*tbs.publicKey);
    if (!record->spkiDer.empty())
        record->spkiSha256 = Sha256Of(record->spkiDer);
    record->sha256 = Sha256Of(der);
    record->sha1 = Sha1Of(der);
    record->extensions = ExtensionsOf(tbs.extensions);
    return record;
}

// The bytes of the certificate that starts a "TRUSTED CERTIFICATE" block's contents (OpenSSL's
// trust settings follow it).
std::string_view LeadingCertificate(std::string_view der) {
    const auto* start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* cursor = start;
    const UniqueLightCertificate light =
        DecodeLightCertificate(&cursor, static_cast<long>(der.size()));
    if (!light)
        return {};
    return der.substr(0, static_cast<std::size_t>(cursor - start));
}

constexpr std::string_view kPemStart = "-----BEGIN ";

enum class CertificateBlock { None, Plain, Trusted };

// What a PEM block with `label` holds: no certificate, a certificate, or a certificate followed by
// OpenSSL's trust settings.
CertificateBlock CertificateBlockOf(std::string_view label) {
    if (label == "TRUSTED CERTIFICATE")
        return CertificateBlock::Trusted;
    if (label == "CERTIFICATE" || label == "X509 CERTIFICATE")
        return CertificateBlock::Plain;
    return CertificateBlock::None;
}

// The certificate blocks of PEM text: the first one's record, and how many there are. Blocks of
// other kinds are passed over without being decoded (a key's bytes are never decoded here); the
// reading ends at the first certificate block that is not whole.
std::unique_ptr<CertificateRecord> FirstPemCertificate(std::string_view text) {
    std::unique_ptr<CertificateRecord> first;
    std::uint32_t count = 0;
    bool ended = false;
    ForEachPemCertificateDer(text, [&](std::optional<std::string_view> der) {
        if (ended)
            return;
        if (first == nullptr && der)
            first = CertificateOfDer(*der);
        if (first == nullptr || !der) {
            ended = true;
            return;
        }
        ++count;
    });
    if (first != nullptr) {
        first->pem = true;
        first->certificatesInFile = count;
    }
    return first;
}

// Every certificate block of PEM text, each made a record; a block that does not decode is
// counted as damaged and passed over.
CertificatesRead PemCertificatesOf(std::string_view text) {
    CertificatesRead read;
    std::vector<std::unique_ptr<CertificateRecord>> made;
    ForEachPemCertificateDer(text, [&](std::optional<std::string_view> der) {
        std::unique_ptr<CertificateRecord> certificate;
        if (der)
            certificate = CertificateOfDer(*der);
        if (certificate == nullptr)
            read.damaged = true;
        else
            made.push_back(std::move(certificate));
    });
    read.certificates.reserve(made.size());
    for (std::unique_ptr<CertificateRecord>& certificate : made) {
        certificate->pem = true;
        certificate->certificatesInFile = static_cast<std::uint32_t>(made.size());
        read.certificates.push_back(std::move(certificate));
    }
    return read;
}

// What a file that holds `kind` instead of what its name says holds, for the fault's text.
std::string_view HeldKindText(ImportKind kind) {
    switch (kind) {
    case ImportKind::Certificate:
        return "a certificate";
    case ImportKind::PrivateKey:
        return "a private key";
    case ImportKind::Request:
        return "a certificate request";
    }
    return {};
}

FileKind FileKindOf(ImportKind kind) {
    switch (kind) {
    case ImportKind::Certificate:
        return FileKind::Certificate;
    case ImportKind::PrivateKey:
        return FileKind::Key;
    case ImportKind::Request:
        return FileKind::Request;
    }
    return FileKind::Certificate;
}

void SetFault(FileRecord& record, FileFault fault, std::string detail = {}) {
    record.fault = fault;
    record.faultDetail = std::move(detail);
}

// Recognised objects whose bytes are cleansed when they go: a key's are secret.
struct Recognised {
    ImportClassification classification;
    ~Recognised() {
        for (ImportedObject& object : classification.objects)
            OPENSSL_cleanse(object.bytes.data(), object.bytes.size());
    }
};

// The first object of `kind` in what the bytes were recognised to hold; when there is none, the
// record gets the fault that says why.
const ImportedObject* FirstOfKind(const ImportClassification& classification, ImportKind kind,
                                  FileRecord& record) {
    if (classification.refused()) {
        SetFault(record, classification.fault, classification.faultLabel);
        return nullptr;
    }
    for (const ImportedObject& object : classification.objects) {
        if (object.kind == kind)
            return &object;
    }
    SetFault(record, FileFault::WrongKind,
             std::string(HeldKindText(classification.objects.front().kind)));
    return nullptr;
}

void ReadCertificate(std::string_view bytes, FileRecord& record) {
    std::unique_ptr<CertificateRecord> certificate;
    if (!bytes.empty() && bytes.front() == 0x30)
        certificate = CertificateOfDer(bytes);
    if (certificate == nullptr && bytes.find(kPemStart) != std::string_view::npos)
        certificate = FirstPemCertificate(bytes);
    if (certificate != nullptr) {
        record.certificate = std::move(certificate);
        return;
    }
    // Not a certificate: recognition tells what it is instead.
    const Recognised recognised{ClassifyImportBytes(bytes)};
    if (FirstOfKind(recognised.classification, ImportKind::Certificate, record) != nullptr)
        SetFault(record, FileFault::UnreadablePemBlock, "CERTIFICATE");
}

// A key record from the public key the light path reads, checked by making the key from it; nothing
// when the light path cannot read it, or the point or modulus it gives does not make a key.
std::unique_ptr<KeyRecord> LightKeyRecord(std::string_view bytes) {
    const std::optional<FilePublicKey> light = LightPublicKeyOfBytes(bytes, FileKind::Key);
    if (!light || light->encrypted || light->spkiDer.empty())
        return nullptr;
    const UniqueEvpPkey publicKey = PublicKeyOfInfo(light->spkiDer);
    if (!publicKey)
        return nullptr;
    auto key = std::make_unique<KeyRecord>();
    key->spkiDer = light->spkiDer;
    key->spkiSha256 = Sha256Of(key->spkiDer);
    key->publicKey = DetailsOfPublicKey(publicKey.get());
    return key;
}

void ReadKey(std::string_view bytes, FileRecord& record) {
    // OpenSSL's key decoders cost a millisecond a key; the light path reads the public key of the
    // common forms from their DER fields, and only the rest, and every encrypted key, go through
    // recognition.
    if (std::unique_ptr<KeyRecord> key = LightKeyRecord(bytes)) {
        record.key = std::move(key);
        return;
    }
    const Recognised recognised{ClassifyImportBytes(bytes)};
    const ImportedObject* object =
        FirstOfKind(recognised.classification, ImportKind::PrivateKey, record);
    if (object == nullptr)
        return;
    auto key = std::make_unique<KeyRecord>();
    if (object->publicKey.empty()) {
        // Recognition opens every key it can; the only ones it cannot are encrypted.
        key->state = KeyState::Encrypted;
    } else {
        key->spkiDer = object->publicKey;
        key->spkiSha256 = Sha256Of(key->spkiDer);
        const UniqueEvpPkey publicKey = PublicKeyOfInfo(key->spkiDer);
        key->publicKey = DetailsOfPublicKey(publicKey.get());
    }
    record.key = std::move(key);
}

// The request that `bytes` hold as DER, or as the first PEM block when that is a request; null for
// anything else, which recognition then tells apart.
UniqueX509Req FirstRequest(std::string_view bytes) {
    if (!bytes.empty() && static_cast<unsigned char>(bytes.front()) == 0x30)
        return ParseWhole<UniqueX509Req>(bytes, d2i_X509_REQ);
    const std::optional<PemBlockView> block = NextPemBlock(bytes);
    if (!block || block->headers ||
        (block->label != "CERTIFICATE REQUEST" && block->label != "NEW CERTIFICATE REQUEST"))
        return nullptr;
    std::string der;
    if (!DecodePemBody(block->body, der))
        return nullptr;
    return ParseWhole<UniqueX509Req>(der, d2i_X509_REQ);
}

void ReadRequest(std::string_view bytes, FileRecord& record) {
    UniqueX509Req request = FirstRequest(bytes);
    if (!request) {
        const Recognised recognised{ClassifyImportBytes(bytes)};
        const ImportedObject* object =
            FirstOfKind(recognised.classification, ImportKind::Request, record);
        if (object == nullptr)
            return;
        request = FirstRequest(object->bytes);
        if (!request) {
            SetFault(record, FileFault::UnreadablePemBlock, "CERTIFICATE REQUEST");
            return;
        }
    }
    auto result = std::make_unique<RequestRecord>();
    unsigned char* raw = nullptr;
    const int length = i2d_X509_REQ(request.get(), &raw);
    const UniqueOpenSslBytes der(raw);
    if (length > 0)
        result->der.assign(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
    result->subject = Rfc4514Name(X509_REQ_get_subject_name(request.get()));
    result->subjectCommonName = LastCommonName(X509_REQ_get_subject_name(request.get()));
    const X509_ALGOR* algorithm = nullptr;
    X509_REQ_get0_signature(request.get(), nullptr, &algorithm);
    if (algorithm != nullptr)
        result->signatureAlgorithm = ObjectText(algorithm->algorithm, true);
    X509_PUBKEY* info = X509_REQ_get_X509_PUBKEY(request.get());
    unsigned char* rawInfo = nullptr;
    const int infoLength = info != nullptr ? i2d_X509_PUBKEY(info, &rawInfo) : 0;
    const UniqueOpenSslBytes infoDer(rawInfo);
    if (infoLength > 0)
        result->spkiDer.assign(reinterpret_cast<const char*>(rawInfo),
                               static_cast<std::size_t>(infoLength));
    if (!result->spkiDer.empty())
        result->spkiSha256 = Sha256Of(result->spkiDer);
    if (EVP_PKEY* key = X509_REQ_get0_pubkey(request.get())) {
        result->publicKey = DetailsOfPublicKey(key);
        result->signatureValid = X509_REQ_verify(request.get(), key) == 1;
    } else {
        result->publicKey = DetailsOfRequest(request.get()).publicKey;
    }
    const UniqueExtensionStack extensions(X509_REQ_get_extensions(request.get()));
    result->extensions = ExtensionsOf(extensions.get());
    record.request = std::move(result);
}

// The kind of the objects in `bytes` when their name gives none: a certificate when they hold
// one, else the kind of the first object recognition finds; nothing when they hold none.
std::optional<FileKind> KindOfBytes(std::string_view bytes) {
    if (!bytes.empty() && bytes.front() == 0x30 && CertificateOfDer(bytes) != nullptr)
        return FileKind::Certificate;
    if (bytes.find(kPemStart) != std::string_view::npos && FirstPemCertificate(bytes) != nullptr)
        return FileKind::Certificate;
    const Recognised recognised{ClassifyImportBytes(bytes)};
    if (recognised.classification.refused())
        return std::nullopt;
    return FileKindOf(recognised.classification.objects.front().kind);
}

// The bytes of one read, kept for the next read on the same thread, and cleansed after each.
std::string& ReadingBuffer() {
    thread_local std::string buffer;
    return buffer;
}

// A buffer larger than this is freed after use rather than kept for the next file.
constexpr std::size_t kKeptBufferSize = 64 * 1024;

} // namespace

std::optional<FileKind> FileKindOfName(const std::filesystem::path& path) {
    const std::filesystem::path fileName = path.filename();
    const std::string& name = fileName.native();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    const std::string_view extension = std::string_view(name).substr(dot);
    if (extension == ".crt")
        return FileKind::Certificate;
    if (extension == ".key")
        return FileKind::Key;
    if (extension == ".csr")
        return FileKind::Request;
    return std::nullopt;
}

std::u16string FileRecord::FaultText() const {
    return ok() ? std::u16string() : FileFaultText(fault, errorNumber, faultDetail);
}

std::string_view FileRecord::PublicKeyInfo() const {
    if (certificate)
        return certificate->spkiDer;
    if (key)
        return key->spkiDer;
    if (request)
        return request->spkiDer;
    return {};
}

const Sha256Digest* FileRecord::PublicKeyInfoSha256() const {
    if (PublicKeyInfo().empty())
        return nullptr;
    if (certificate)
        return &certificate->spkiSha256;
    if (key)
        return &key->spkiSha256;
    return &request->spkiSha256;
}

bool operator==(const FileRecord& a, const FileRecord& b) {
    return a.stamp == b.stamp && HoldTheSame(a, b);
}

bool HoldTheSame(const FileRecord& a, const FileRecord& b) {
    const auto same = [](const auto& x, const auto& y) {
        return (x == nullptr) == (y == nullptr) && (x == nullptr || *x == *y);
    };
    return a.kind == b.kind && a.fault == b.fault && a.errorNumber == b.errorNumber &&
           a.faultDetail == b.faultDetail && same(a.certificate, b.certificate) &&
           same(a.key, b.key) && same(a.request, b.request);
}

FileRecord RecordOfBytes(std::string_view bytes, std::optional<FileKind> kind) {
    const OpenSslErrorScope errors;
    FileRecord record;
    if (bytes.empty()) {
        record.kind = kind.value_or(FileKind::Certificate);
        SetFault(record, FileFault::Empty);
        return record;
    }
    if (bytes.size() > kMaxReadFileSize) {
        record.kind = kind.value_or(FileKind::Certificate);
        SetFault(record, FileFault::TooLarge);
        return record;
    }
    if (!kind) {
        kind = KindOfBytes(bytes);
        if (!kind) {
            const Recognised recognised{ClassifyImportBytes(bytes)};
            SetFault(record, recognised.classification.fault, recognised.classification.faultLabel);
            return record;
        }
    }
    record.kind = *kind;
    switch (*kind) {
    case FileKind::Certificate:
        ReadCertificate(bytes, record);
        break;
    case FileKind::Key:
        ReadKey(bytes, record);
        break;
    case FileKind::Request:
        ReadRequest(bytes, record);
        break;
    }
    return record;
}

void ForEachPemCertificateDer(std::string_view text,
                              const std::function<void(std::optional<std::string_view>)>& take) {
    std::string der;
    for (std::optional<PemBlockView> block = NextPemBlock(text); block;
         block = NextPemBlock(text, block->end)) {
        const CertificateBlock kind = CertificateBlockOf(block->label);
        if (kind == CertificateBlock::None)
            continue;
        if (block->headers || !DecodePemBody(block->body, der))
            take(std::nullopt);
        else
            take(kind == CertificateBlock::Trusted ? LeadingCertificate(der)
                                                   : std::string_view(der));
    }
}

CertificatesRead CertificatesOfBytes(std::string_view bytes) {
    const OpenSslErrorScope errors;
    if (!bytes.empty() && bytes.front() == 0x30) {
        if (std::unique_ptr<CertificateRecord> certificate = CertificateOfDer(bytes)) {
            CertificatesRead read;
            read.certificates.push_back(std::move(certificate));
            return read;
        }
    }
    return CertificatesOfPemText(bytes);
}

CertificatesRead CertificatesOfPemText(std::string_view text) {
    if (text.find(kPemStart) == std::string_view::npos)
        return {};
    const OpenSslErrorScope errors;
    return PemCertificatesOf(text);
}

namespace {

// The record of what one read of a file gave: its fault, or the record of its bytes.
FileRecord RecordOfRead(std::string_view bytes, const FileReadResult& read,
                        std::optional<FileKind> kind) {
    FileRecord record;
    if (const FileFault fault = FaultOfRead(read); fault != FileFault::None) {
        record.kind = kind.value_or(FileKind::Certificate);
        record.fault = fault;
        record.errorNumber = read.error;
    } else {
        record = RecordOfBytes(bytes, kind);
    }
    record.stamp = read.stamp;
    return record;
}

} // namespace

void ReadFileBytes(const std::filesystem::path& path, const RecordBytesVisitor& visit) {
    std::string& bytes = ReadingBuffer();
    struct Cleanse {
        std::string& bytes;
        ~Cleanse() {
            OPENSSL_cleanse(bytes.data(), bytes.size());
            bytes.clear();
            if (bytes.capacity() > kKeptBufferSize)
                std::string().swap(bytes);
        }
    } cleanse{bytes};
    const FileReadResult read = ReadFileBounded(path, kMaxReadFileSize, bytes);
    visit(bytes, read);
}

FileRecord ReadFileRecord(const std::filesystem::path& path, std::optional<FileKind> kind,
                          const RecordBytesVisitor& alsoFromBytes) {
    FileRecord record;
    ReadFileBytes(path, [&](std::string_view bytes, const FileReadResult& read) {
        if (alsoFromBytes)
            alsoFromBytes(bytes, read);
        record = RecordOfRead(bytes, read, kind);
    });
    return record;
}

FileRecord ReadFileRecord(const std::filesystem::path& path) {
    return ReadFileRecord(path, FileKindOfName(path));
}

FileDetails DetailsOfRecord(const FileRecord& record, const std::filesystem::path& path) {
    const OpenSslErrorScope errors;
    FileDetails details;
    if (record.certificate) {
        const UniqueX509 certificate = ParseWhole<UniqueX509>(record.certificate->der, d2i_X509);
        if (certificate)
            details = DetailsOfCertificate(certificate.get(), record.certificate->der);
    } else if (record.request) {
        const UniqueX509Req request = ParseWhole<UniqueX509Req>(record.request->der, d2i_X509_REQ);
        if (request)
            details = DetailsOfRequest(request.get());
    } else if (record.key) {
        details.encrypted = record.key->state == KeyState::Encrypted;
        if (!details.encrypted) {
            details.publicKey = record.key->publicKey;
            details.spkiDer = record.key->spkiDer;
            details.spkiSha256 = Base64(
                std::string_view(reinterpret_cast<const char*>(record.key->spkiSha256.data()),
                                 record.key->spkiSha256.size()));
        }
    } else {
        details.error = record.FaultText();
    }
    details.kind = record.kind;
    details.path = path;
    return details;
}
