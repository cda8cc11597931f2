// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// libFuzzer entry point: bytes into the record reader (RecordOfBytes) as a file named for each
// kind and for none, then into the full details of each record (DetailsOfRecord), as the window's
// details and quillet-cli's show read a file. Invariants:
// - a record holds exactly one of certificate, key and request, of its kind, when it is fine, and
//   none (with a text that says why) when it is not; a kind that was asked for is kept;
// - a file named for no kind reads as a file named for the kind its record found;
// - a certificate's DER, and a request's, read back as the same record;
// - the record reader, which reads certificates with its light decoder, agrees field by field with
//   OpenSSL's full decoder (d2i_X509, DetailsOfCertificate), and the details made from a record
//   are those of the record;
// - a public key's hash is the SHA-256 of its SubjectPublicKeyInfo, which OpenSSL decodes.
#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"
#include "records/file_record.h"

#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "record_fuzzer: %s\n", what);
    std::abort();
}

void Expect(bool holds, const char* what) {
    if (!holds)
        Fail(what);
}

Sha256Digest Sha256Of(std::string_view bytes) {
    Sha256Digest digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

// The record of a certificate read from its DER alone: not PEM, one certificate in the file.
CertificateRecord AsDer(CertificateRecord certificate) {
    certificate.pem = false;
    certificate.certificatesInFile = 1;
    return certificate;
}

void CheckExtensions(const std::vector<RecordExtension>& record,
                     const std::vector<ExtensionDetails>& details, const char* what) {
    Expect(record.size() == details.size(), what);
    for (std::size_t i = 0; i < record.size(); ++i)
        Expect(record[i].oid == details[i].oid && record[i].critical == details[i].critical, what);
}

void CheckCertificate(const CertificateRecord& certificate) {
    const FileRecord again = RecordOfBytes(certificate.der, FileKind::Certificate);
    Expect(again.ok() && again.certificate != nullptr, "a certificate's DER does not read back");
    Expect(*again.certificate == AsDer(certificate),
           "a certificate's DER reads back as another record");

    const UniqueX509 x509 = ParseWhole<UniqueX509>(certificate.der, d2i_X509);
    Expect(x509 != nullptr, "OpenSSL does not decode a certificate that the record reader read");
    const FileDetails full = DetailsOfCertificate(x509.get(), certificate.der);
    Expect(certificate.subject == full.subject, "the subject differs from OpenSSL's");
    Expect(certificate.issuer == full.issuer, "the issuer differs from OpenSSL's");
    Expect(certificate.serial == full.serial, "the serial number differs from OpenSSL's");
    Expect(certificate.validity == full.validity, "the validity differs from OpenSSL's");
    Expect(certificate.signatureAlgorithm == full.signatureAlgorithm,
           "the signature algorithm differs from OpenSSL's");
    Expect(certificate.spkiDer == full.spkiDer, "the public key differs from OpenSSL's");
    Expect(DigestText(certificate.sha256) == full.sha256, "the SHA-256 fingerprint differs");
    Expect(DigestText(certificate.sha1) == full.sha1, "the SHA-1 fingerprint differs");
    CheckExtensions(certificate.extensions, full.extensions.all,
                    "the extensions differ from OpenSSL's");
}

void CheckRequest(const RequestRecord& request) {
    const FileRecord again = RecordOfBytes(request.der, FileKind::Request);
    Expect(again.ok() && again.request != nullptr, "a request's DER does not read back");
    Expect(*again.request == request, "a request's DER reads back as another record");
    Expect(!request.signatureValid || (!request.spkiDer.empty() && request.publicKey),
           "a request's signature is judged without its public key");
}

void CheckKey(const KeyRecord& key) {
    Expect((key.state == KeyState::Encrypted) == key.spkiDer.empty(),
           "a readable key without a public key, or an encrypted one with one");
    if (key.state == KeyState::Readable)
        Expect(ParseWhole<UniqueEvpPkey>(key.spkiDer, d2i_PUBKEY) != nullptr,
               "a key's public key does not decode");
}

// The details of `record` are the record's.
void CheckDetails(const FileRecord& record) {
    const FileDetails details = DetailsOfRecord(record, "/fuzz/file");
    Expect(details.kind == record.kind, "the details are of another kind");
    Expect(details.error == record.FaultText(), "the details' error is not the record's fault");
    if (const CertificateRecord* certificate = record.certificate.get()) {
        Expect(details.subject == certificate->subject && details.issuer == certificate->issuer &&
                   details.serial == certificate->serial &&
                   details.validity == certificate->validity &&
                   details.spkiDer == certificate->spkiDer &&
                   details.sha256 == DigestText(certificate->sha256),
               "a certificate's details are not its record's");
        CheckExtensions(certificate->extensions, details.extensions.all,
                        "a certificate's details list other extensions");
    } else if (const RequestRecord* request = record.request.get()) {
        Expect(details.subject == request->subject && details.spkiDer == request->spkiDer &&
                   details.signatureAlgorithm == request->signatureAlgorithm &&
                   details.signatureValid == request->signatureValid &&
                   details.publicKey == request->publicKey,
               "a request's details are not its record's");
        CheckExtensions(request->extensions, details.extensions.all,
                        "a request's details list other extensions");
    } else if (const KeyRecord* key = record.key.get()) {
        Expect(details.encrypted == (key->state == KeyState::Encrypted) &&
                   details.spkiDer == key->spkiDer,
               "a key's details are not its record's");
    }
}

void CheckRecord(const FileRecord& record, std::optional<FileKind> asked) {
    if (asked)
        Expect(record.kind == *asked, "the record is of another kind than its name's");
    const int held =
        (record.certificate != nullptr) + (record.key != nullptr) + (record.request != nullptr);
    if (!record.ok()) {
        Expect(held == 0, "a record with a fault holds an object");
        Expect(!record.FaultText().empty(), "a fault without a text");
        return;
    }
    Expect(held == 1, "a fine record holds other than exactly one object");
    Expect(record.certificate ? record.kind == FileKind::Certificate
           : record.key       ? record.kind == FileKind::Key
                              : record.kind == FileKind::Request,
           "a record holds an object of another kind than its own");
    const std::string_view publicKey = record.PublicKeyInfo();
    const Sha256Digest* hash = record.PublicKeyInfoSha256();
    Expect((hash != nullptr) == !publicKey.empty(), "a public key's hash without the key");
    if (hash != nullptr)
        Expect(*hash == Sha256Of(publicKey), "a public key's hash is not its SHA-256");
    if (record.certificate)
        CheckCertificate(*record.certificate);
    if (record.request)
        CheckRequest(*record.request);
    if (record.key)
        CheckKey(*record.key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const FileRecord unnamed = RecordOfBytes(bytes, std::nullopt);
    CheckRecord(unnamed, std::nullopt);
    CheckDetails(unnamed);
    for (const FileKind kind : {FileKind::Certificate, FileKind::Key, FileKind::Request}) {
        const FileRecord record = RecordOfBytes(bytes, kind);
        CheckRecord(record, kind);
        CheckDetails(record);
        if (unnamed.ok() && unnamed.kind == kind)
            Expect(record == unnamed,
                   "a file named for no kind reads otherwise than one named for its kind");
    }
    return 0;
}
