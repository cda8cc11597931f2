// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// libFuzzer entry point: the export of a certificate, as the window and quillet-cli run it (the
// certificate's record, a private key, a password, one format: fuzz/export_input.h), with every
// input fuzzed. An export that is made must read back, with OpenSSL, as what was exported: the
// certificate in every format, the key in those that hold it, opened with the password and not
// without it (a PKCS #12 file's MAC verified with it). An export that is refused must say why,
// and is refused exactly when the format needs a key and there is none that belongs to the
// certificate, or when the password is empty or holds a NUL byte.
#include "export_input.h"
#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"
#include "jobs/certificate_export_job.h"
#include "records/file_record.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "export_fuzzer: %s\n", what);
    std::abort();
}

void Expect(bool holds, const char* what) {
    if (!holds)
        Fail(what);
}

constexpr ExportFormat kFormats[] = {ExportFormat::Pkcs12,     ExportFormat::Pkcs12Legacy,
                                     ExportFormat::Pem,        ExportFormat::Der,
                                     ExportFormat::PemWithKey, ExportFormat::FullChain};

// The DER OpenSSL writes for a certificate: equal for the same certificate however it was read.
std::string DerOf(X509* certificate) {
    unsigned char* raw = nullptr;
    const int length = i2d_X509(certificate, &raw);
    const UniqueOpenSslBytes owned(raw);
    return length > 0
               ? std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length))
               : std::string();
}

UniqueBio MemoryOf(std::string_view bytes) {
    return UniqueBio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Gives a PEM reader the password, or refuses to give one.
int GivePassword(char* buffer, int size, int, void* user) {
    const auto* password = static_cast<const SecretBytes*>(user);
    if (password == nullptr || password->size() > static_cast<std::size_t>(size))
        return -1;
    password->view().copy(buffer, password->size());
    return static_cast<int>(password->size());
}

// The certificate and key of a PEM export: the certificate first, then the key when the format
// holds one (encrypted exactly when there is a password), and nothing else.
void CheckPem(std::string_view bytes, const std::string& certificateDer, EVP_PKEY* key,
              const SecretBytes* password) {
    const UniqueBio bio = MemoryOf(bytes);
    const UniqueX509 certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    Expect(certificate && DerOf(certificate.get()) == certificateDer,
           "the PEM export does not begin with the certificate");
    const bool encrypted = bytes.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != bytes.npos;
    const bool plain = bytes.find("-----BEGIN PRIVATE KEY-----") != bytes.npos;
    if (key == nullptr) {
        Expect(!encrypted && !plain, "the certificate's PEM export holds a key");
        return;
    }
    Expect(encrypted == (password != nullptr) && plain == (password == nullptr),
           "the key of a PEM export is not encrypted exactly when there is a password");
    const UniqueEvpPkey read(PEM_read_bio_PrivateKey(bio.get(), nullptr, GivePassword,
                                                     const_cast<SecretBytes*>(password)));
    Expect(read && EVP_PKEY_eq(read.get(), key) == 1,
           "the key of a PEM export does not read back as the key");
}

void CheckPkcs12(std::string_view bytes, const std::string& certificateDer, EVP_PKEY* key,
                 const SecretBytes* password) {
    const UniquePkcs12 pkcs12 = ParseWhole<UniquePkcs12>(bytes, d2i_PKCS12);
    Expect(pkcs12 != nullptr, "a PKCS #12 export does not decode");
    if (password != nullptr) {
        Expect(PKCS12_verify_mac(pkcs12.get(), password->c_str(),
                                 static_cast<int>(password->size())) == 1,
               "a PKCS #12 export's MAC does not verify with its password");
        Expect(PKCS12_verify_mac(pkcs12.get(), "", 0) != 1 &&
                   PKCS12_verify_mac(pkcs12.get(), nullptr, 0) != 1,
               "a PKCS #12 export's MAC verifies without its password");
    } else {
        Expect(!PKCS12_mac_present(pkcs12.get()), "a PKCS #12 export without password has a MAC");
    }
    EVP_PKEY* readKey = nullptr;
    X509* readCertificate = nullptr;
    Expect(PKCS12_parse(pkcs12.get(), password != nullptr ? password->c_str() : nullptr, &readKey,
                        &readCertificate, nullptr) == 1,
           "a PKCS #12 export does not open with its password");
    const UniqueEvpPkey ownedKey(readKey);
    const UniqueX509 ownedCertificate(readCertificate);
    Expect(ownedCertificate && DerOf(ownedCertificate.get()) == certificateDer,
           "a PKCS #12 export does not hold the certificate");
    Expect(ownedKey && EVP_PKEY_eq(ownedKey.get(), key) == 1,
           "a PKCS #12 export does not hold the key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ExportFuzzInput input =
        DecodeExportFuzzInput(std::string_view(reinterpret_cast<const char*>(data), size));
    const FileRecord record = RecordOfBytes(input.certificate, FileKind::Certificate);
    if (!record.ok())
        return 0;
    const ExportFormat format = kFormats[input.format % std::size(kFormats)];
    const SecretBytes password(input.password);
    const bool protect = (input.choices & kExportWithPassword) != 0;
    const LoadedKey loaded =
        LoadPrivateKey(input.key, (input.choices & kKeyWithPassword) != 0 ? &password : nullptr);

    CertificateExport job;
    job.certificate = record.certificate.get();
    job.certificatePath = "/fuzz/web.crt";
    job.format = format;
    job.key = loaded.key.get();
    job.password = protect ? &password : nullptr;
    const ExportOutput output = BuildCertificateExport(job);

    // Whether it must be made: the certificate decodes (the record reader read it), and a format
    // that holds a key has one that belongs to the certificate and a usable password.
    const UniqueX509 certificate = ParseWhole<UniqueX509>(record.certificate->der, d2i_X509);
    Expect(certificate != nullptr, "OpenSSL does not decode a certificate the record reader read");
    const bool holdsKey = ExportHoldsKey(format);
    bool makeable = true;
    if (holdsKey) {
        const OpenSslErrorScope errors;
        makeable = loaded.key && X509_check_private_key(certificate.get(), loaded.key.get()) == 1 &&
                   (!protect || (!password.empty() && !PasswordHoldsNul(password.view())));
    }
    if (!output.error.empty()) {
        Expect(!makeable, "an export that could be made was refused");
        Expect(output.bytes.empty(), "a refused export gave bytes");
        return 0;
    }
    Expect(makeable, "an export that must be refused was made");

    const OpenSslErrorScope errors;
    const std::string certificateDer = DerOf(certificate.get());
    const std::string_view bytes = output.bytes.view();
    EVP_PKEY* key = holdsKey ? loaded.key.get() : nullptr;
    const SecretBytes* protection = holdsKey && protect ? &password : nullptr;
    switch (format) {
    case ExportFormat::Der: {
        const UniqueX509 read = ParseWhole<UniqueX509>(bytes, d2i_X509);
        Expect(read && DerOf(read.get()) == certificateDer,
               "the DER export does not read back as the certificate");
        break;
    }
    case ExportFormat::Pem:
    case ExportFormat::PemWithKey:
    case ExportFormat::FullChain:
        CheckPem(bytes, certificateDer, key, protection);
        break;
    case ExportFormat::Pkcs12:
    case ExportFormat::Pkcs12Legacy:
        CheckPkcs12(bytes, certificateDer, key, protection);
        break;
    }
    return 0;
}
