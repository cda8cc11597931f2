// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "inspect/object_recognition.h"

#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"
#include "platform/text_codec.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace {

// The DER SubjectPublicKeyInfo of `key`, as OpenSSL encodes it: the same key gives the same
// bytes whether it came from a certificate, a request or a private key.
std::string PublicKeyOf(EVP_PKEY* key) {
    if (key == nullptr)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    const UniqueOpenSslBytes owned(der);
    if (length <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
}

// The last common name of the certificate's subject in UTF-8; empty when it has none.
std::string SubjectCommonName(X509* certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    int index = -1;
    int last = -1;
    while ((index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) >= 0)
        last = index;
    if (last < 0)
        return {};
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    const UniqueOpenSslBytes owned(utf8);
    if (length <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
}

// A certificate object for exactly `der`, or nothing.
std::optional<ImportedObject> CertificateObject(std::string_view der) {
    const UniqueX509 certificate = ParseWhole<UniqueX509>(der, d2i_X509);
    if (!certificate)
        return std::nullopt;
    return ImportedObject{ImportKind::Certificate, std::string(der),
                          PublicKeyOf(X509_get0_pubkey(certificate.get())),
                          SubjectCommonName(certificate.get())};
}

// The public key of a request for exactly `der`, or nothing when it is none.
std::optional<std::string> RequestPublicKey(std::string_view der) {
    const UniqueX509Req request = ParseWhole<UniqueX509Req>(der, d2i_X509_REQ);
    if (!request)
        return std::nullopt;
    return PublicKeyOf(X509_REQ_get0_pubkey(request.get()));
}

// The public key of an unencrypted PKCS #8 key that OpenSSL can load, or nothing.
std::optional<std::string> Pkcs8PublicKey(std::string_view der) {
    const UniquePkcs8 info = ParseWhole<UniquePkcs8>(der, d2i_PKCS8_PRIV_KEY_INFO);
    if (!info)
        return std::nullopt;
    const UniqueEvpPkey key(EVP_PKCS82PKEY(info.get()));
    if (!key)
        return std::nullopt;
    return PublicKeyOf(key.get());
}

// An encrypted PKCS #8 key: the structure, under a password-based encryption scheme OpenSSL
// knows. Its contents cannot be checked without the passphrase.
bool IsEncryptedPkcs8Key(std::string_view der) {
    const UniqueX509Sig sig = ParseWhole<UniqueX509Sig>(der, d2i_X509_SIG);
    if (!sig)
        return false;
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_get0(sig.get(), &algorithm, &data);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    const int nid = OBJ_obj2nid(oid);
    return nid != NID_undef &&
           EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr) == 1;
}

// The public key of a key in the traditional form of its type (PKCS #1 for RSA, SEC 1 for EC,
// DSA's own), or nothing when it is none.
std::optional<std::string> TraditionalPublicKey(int type, std::string_view der) {
    const UniqueEvpPkey key = ParseWhole<UniqueEvpPkey>(
        der, [type](EVP_PKEY** out, const unsigned char** p, long length) {
            return d2i_PrivateKey(type, out, p, length);
        });
    if (!key)
        return std::nullopt;
    return PublicKeyOf(key.get());
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// A PEM block with this label, headers and contents; empty when OpenSSL cannot write it.
std::string PemBlock(const char* label, const char* headers, std::string_view der) {
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio(bio.get(), label, headers, reinterpret_cast<const unsigned char*>(der.data()),
                      static_cast<long>(der.size())) <= 0)
        return {};
    return BioText(bio.get());
}

// A traditional or PKCS #8 DER key written as unencrypted PKCS #8 PEM; nothing when it is none.
std::optional<ImportedObject> KeyAsPkcs8Pem(std::string_view der) {
    const UniqueEvpPkey key = ParseWhole<UniqueEvpPkey>(der, d2i_AutoPrivateKey);
    if (!key)
        return std::nullopt;
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                              nullptr) <= 0)
        return std::nullopt;
    return ImportedObject{ImportKind::PrivateKey, BioText(bio.get()), PublicKeyOf(key.get())};
}

// One DER object, or nothing when the bytes are none of the three kinds.
std::optional<ImportedObject> ClassifyDer(std::string_view der) {
    if (std::optional<ImportedObject> certificate = CertificateObject(der))
        return certificate;
    if (std::optional<std::string> key = RequestPublicKey(der))
        return ImportedObject{ImportKind::Request, PemBlock("CERTIFICATE REQUEST", "", der),
                              std::move(*key)};
    if (std::optional<std::string> key = Pkcs8PublicKey(der))
        return ImportedObject{ImportKind::PrivateKey, PemBlock("PRIVATE KEY", "", der),
                              std::move(*key)};
    if (IsEncryptedPkcs8Key(der))
        return ImportedObject{ImportKind::PrivateKey, PemBlock("ENCRYPTED PRIVATE KEY", "", der)};
    return KeyAsPkcs8Pem(der);
}

enum class BlockKind {
    Certificate,
    TrustedCertificate,
    Request,
    Pkcs8,
    EncryptedPkcs8,
    Traditional,
    Ignored
};

struct BlockLabel {
    std::string_view label;
    BlockKind kind;
    int keyType = EVP_PKEY_NONE; // for BlockKind::Traditional
};

// The PEM labels that are taken; any other refuses the file.
constexpr BlockLabel kBlockLabels[] = {
    {"CERTIFICATE", BlockKind::Certificate},
    {"X509 CERTIFICATE", BlockKind::Certificate},
    {"TRUSTED CERTIFICATE", BlockKind::TrustedCertificate},
    {"CERTIFICATE REQUEST", BlockKind::Request},
    {"NEW CERTIFICATE REQUEST", BlockKind::Request},
    {"PRIVATE KEY", BlockKind::Pkcs8},
    {"ENCRYPTED PRIVATE KEY", BlockKind::EncryptedPkcs8},
    {"RSA PRIVATE KEY", BlockKind::Traditional, EVP_PKEY_RSA},
    {"EC PRIVATE KEY", BlockKind::Traditional, EVP_PKEY_EC},
    {"DSA PRIVATE KEY", BlockKind::Traditional, EVP_PKEY_DSA},
    // Parameters that key tools write before a key (`openssl ecparam -genkey`, `openssl dsaparam
    // -genkey`): not an object of the folder, and no reason to refuse the file.
    {"EC PARAMETERS", BlockKind::Ignored},
    {"DSA PARAMETERS", BlockKind::Ignored},
};

const BlockLabel* FindLabel(std::string_view label) {
    for (const BlockLabel& row : kBlockLabels) {
        if (row.label == label)
            return &row;
    }
    return nullptr;
}

// The bytes of the certificate that starts a "TRUSTED CERTIFICATE" block (the certificate is
// followed by OpenSSL's trust settings, which the folder has no use for); empty when the block
// does not parse whole.
std::string TrustedCertificateDer(std::string_view der) {
    if (!ParseWhole<UniqueX509>(der, d2i_X509_AUX))
        return {};
    auto* start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* p = start;
    const UniqueX509 certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!certificate)
        return {};
    return std::string(der.substr(0, static_cast<std::size_t>(p - start)));
}

bool IsHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The headers of an encrypted traditional key block, rebuilt from what they say when they say
// it in full and the body fits it: "Proc-Type: 4,ENCRYPTED", then "DEK-Info:" with a cipher
// OpenSSL knows and an IV of exactly that cipher's length in hexadecimal, and a body of a whole,
// non-zero number of that cipher's blocks. Other header lines are left out. Nothing when the
// block is not such a key.
std::optional<std::string> EncryptedTraditionalHeaders(std::string_view headers,
                                                       std::size_t bodyLength) {
    bool encrypted = false;
    std::string cipherName;
    std::string iv;
    while (!headers.empty()) {
        const std::size_t end = headers.find('\n');
        const std::string_view line = TrimBlanks(headers.substr(0, end));
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (name == "Proc-Type") {
            if (value != "4,ENCRYPTED" || encrypted)
                return std::nullopt;
            encrypted = true;
        } else if (name == "DEK-Info") {
            const std::size_t comma = value.find(',');
            if (comma == std::string_view::npos || !cipherName.empty())
                return std::nullopt;
            cipherName = std::string(TrimBlanks(value.substr(0, comma)));
            iv = std::string(TrimBlanks(value.substr(comma + 1)));
        }
    }
    if (!encrypted || cipherName.empty())
        return std::nullopt;
    const EVP_CIPHER* cipher = EVP_get_cipherbyname(cipherName.c_str());
    if (cipher == nullptr)
        return std::nullopt;
    // The IV doubles as the salt of the key derivation, which takes eight bytes of it.
    const int ivLength = EVP_CIPHER_get_iv_length(cipher);
    const int blockSize = EVP_CIPHER_get_block_size(cipher);
    if (ivLength < 8 || blockSize <= 0 || iv.size() != static_cast<std::size_t>(ivLength) * 2 ||
        !IsHexDigits(iv))
        return std::nullopt;
    if (bodyLength == 0 || bodyLength % static_cast<std::size_t>(blockSize) != 0)
        return std::nullopt;
    for (char& c : cipherName)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : iv)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "Proc-Type: 4,ENCRYPTED\nDEK-Info: " + cipherName + "," + iv + "\n";
}

// The object of one PEM block with a known label, or nothing when its contents do not parse.
std::optional<ImportedObject> ClassifyBlock(const BlockLabel& row, const char* label,
                                            const std::string& headers, std::string_view der) {
    const auto keep = [&](ImportKind kind, const std::string& written,
                          std::string publicKey) -> std::optional<ImportedObject> {
        std::string pem = PemBlock(label, written.c_str(), der);
        if (pem.empty())
            return std::nullopt;
        return ImportedObject{kind, std::move(pem), std::move(publicKey)};
    };
    switch (row.kind) {
    case BlockKind::Certificate:
        if (headers.empty())
            return CertificateObject(der);
        return std::nullopt;
    case BlockKind::TrustedCertificate:
        if (std::string certificate = TrustedCertificateDer(der);
            headers.empty() && !certificate.empty())
            return CertificateObject(certificate);
        return std::nullopt;
    case BlockKind::Request:
        if (std::optional<std::string> key = headers.empty() ? RequestPublicKey(der) : std::nullopt)
            return keep(ImportKind::Request, headers, std::move(*key));
        return std::nullopt;
    case BlockKind::Pkcs8:
        if (std::optional<std::string> key = headers.empty() ? Pkcs8PublicKey(der) : std::nullopt)
            return keep(ImportKind::PrivateKey, headers, std::move(*key));
        return std::nullopt;
    case BlockKind::EncryptedPkcs8:
        return headers.empty() && IsEncryptedPkcs8Key(der)
                   ? keep(ImportKind::PrivateKey, headers, {})
                   : std::nullopt;
    case BlockKind::Traditional:
        if (headers.empty()) {
            if (std::optional<std::string> key = TraditionalPublicKey(row.keyType, der))
                return keep(ImportKind::PrivateKey, headers, std::move(*key));
            return std::nullopt;
        }
        // Encrypted: the contents cannot be checked without the passphrase, their form can.
        if (std::optional<std::string> written = EncryptedTraditionalHeaders(headers, der.size()))
            return keep(ImportKind::PrivateKey, *written, {});
        return std::nullopt;
    case BlockKind::Ignored:
        break;
    }
    return std::nullopt;
}

// The blocks of PEM text, in order.
ImportClassification ClassifyPem(std::string_view text) {
    ImportClassification result;
    const UniqueBio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) {
        result.Refuse(FileFault::OutOfMemory);
        return result;
    }
    std::vector<ImportedObject> objects;
    for (;;) {
        char* rawLabel = nullptr;
        char* rawHeaders = nullptr;
        unsigned char* rawData = nullptr;
        long length = 0;
        const int read = PEM_read_bio(bio.get(), &rawLabel, &rawHeaders, &rawData, &length);
        const UniqueOpenSslText label(rawLabel);
        const UniqueOpenSslText headers(rawHeaders);
        const UniqueOpenSslBytes data(rawData);
        if (read <= 0) {
            const unsigned long error = ERR_peek_last_error();
            if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE)
                break; // no further block
            result.Refuse(FileFault::DamagedPem);
            return result;
        }
        const std::string_view labelText(label.get());
        const std::string headerText(headers ? headers.get() : "");
        const std::string_view der(reinterpret_cast<const char*>(data.get()),
                                   static_cast<std::size_t>(length));
        const BlockLabel* row = FindLabel(labelText);
        if (row == nullptr) {
            result.Refuse(FileFault::UnknownPemBlock, labelText);
            return result;
        }
        if (row->kind == BlockKind::Ignored)
            continue;
        std::optional<ImportedObject> object = ClassifyBlock(*row, label.get(), headerText, der);
        if (!object) {
            result.Refuse(FileFault::UnreadablePemBlock, labelText);
            return result;
        }
        objects.push_back(std::move(*object));
    }
    if (objects.empty())
        result.Refuse(FileFault::NotRecognised);
    else
        result.objects = std::move(objects);
    return result;
}

constexpr std::string_view kPemStart = "-----BEGIN ";

} // namespace

ImportClassification ClassifyImportBytes(std::string_view bytes) {
    const OpenSslErrorScope errors;
    ImportClassification result;
    if (bytes.empty()) {
        result.Refuse(FileFault::Empty);
        return result;
    }
    if (bytes.size() > kMaxReadFileSize) {
        result.Refuse(FileFault::TooLarge);
        return result;
    }
    // Every DER object of the three kinds is a SEQUENCE: other bytes are not tried as DER, which
    // spares OpenSSL's key decoders a search through every format for PEM text.
    if (static_cast<unsigned char>(bytes.front()) == 0x30) {
        if (std::optional<ImportedObject> object = ClassifyDer(bytes)) {
            result.objects.push_back(std::move(*object));
            return result;
        }
    }
    if (bytes.find(kPemStart) != std::string_view::npos)
        return ClassifyPem(bytes);
    result.Refuse(FileFault::NotRecognised);
    return result;
}
