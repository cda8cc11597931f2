// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "inspect/file_details.h"

#include "fileio/file_io.h"
#include "inspect/object_recognition.h"
#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"
#include "platform/text_codec.h"

#include <openssl/pem.h>
#include <openssl/sha.h>

#include <arpa/inet.h>

#include <climits>
#include <cstring>
#include <new>

namespace {

const unsigned char* Bytes(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// A null string gives an empty view. Otherwise the view points into the string's own bytes and is
// valid only while that string lives.
std::string_view View(const ASN1_STRING* string) {
    if (string == nullptr)
        return {};
    return std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                            static_cast<std::size_t>(ASN1_STRING_length(string)));
}

// Copies whatever has been written to a memory BIO. A BIO with no data gives an empty string.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// The dotted text of `object`, or with `named` its long name where OpenSSL knows one.
std::string ObjectText(const ASN1_OBJECT* object, bool named) {
    // OBJ_obj2txt returns the full length the text needs, even when that is more than the buffer
    // can hold.
    char buffer[128];
    const int length = OBJ_obj2txt(buffer, sizeof buffer, object, named ? 0 : 1);
    if (length <= 0)
        return {};
    if (static_cast<std::size_t>(length) < sizeof buffer)
        return std::string(buffer, static_cast<std::size_t>(length));
    // The text did not fit in 128 bytes, so it is printed again into a buffer with one extra byte
    // for the terminator. For example, a length of 150 gives a 151-byte buffer, which is trimmed
    // back to 150.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    OBJ_obj2txt(text.data(), length + 1, object, named ? 0 : 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Two uppercase digits per byte with no separator: the bytes 0x01 0xAB give "01AB".
std::string PlainHex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

// Empty when the digest fails, and callers test for that emptiness (Sha256Base64).
std::string Digest(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(out), length);
}

// Four bytes are printed as IPv4 and sixteen as IPv6. Any other length, or a failed conversion,
// falls back to colon hex, so the value is never lost.
std::u16string IpAddressText(std::string_view address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.size() == 4 && ::inet_ntop(AF_INET, address.data(), text, sizeof text))
        return Utf8ToUtf16(text);
    if (address.size() == 16 && ::inet_ntop(AF_INET6, address.data(), text, sizeof text))
        return Utf8ToUtf16(text);
    return Utf8ToUtf16(ColonHex(address));
}

// Each branch reads the union member that matches the name's type. Any other type is printed by
// OpenSSL, and if that fails the value is empty.
AltName AltNameOf(GENERAL_NAME* name) {
    switch (name->type) {
    case GEN_DNS:
        return {"DNS", Utf8ToUtf16(View(name->d.dNSName))};
    case GEN_URI:
        return {"URI", Utf8ToUtf16(View(name->d.uniformResourceIdentifier))};
    case GEN_EMAIL:
        return {"email", Utf8ToUtf16(View(name->d.rfc822Name))};
    case GEN_IPADD:
        return {"IP", IpAddressText(View(name->d.iPAddress))};
    case GEN_DIRNAME:
        return {"dirName", Rfc4514Name(name->d.directoryName)};
    default:
        break;
    }
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    if (bio && GENERAL_NAME_print(bio.get(), name) > 0)
        return {"other", Utf8ToUtf16(BioText(bio.get()))};
    return {"other", u""};
}

// The names of the key usage bits, bit 0 first (RFC 5280, section 4.2.1.3).
constexpr const char* kKeyUsageBits[] = {
    "digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment", "keyAgreement",
    "keyCertSign",      "cRLSign",        "encipherOnly",    "decipherOnly",
};

// The generic entry is recorded first, so every extension appears in `all` even when its specific
// decoding below fails.
void AddExtension(ExtensionsDetails& details, X509_EXTENSION* extension) {
    const ASN1_OBJECT* object = X509_EXTENSION_get_object(extension);
    const int nid = OBJ_obj2nid(object);
    ExtensionDetails entry;
    entry.oid = ObjectText(object, false);
    // An extension OpenSSL does not know is named by its dotted OID.
    entry.name = nid != NID_undef ? std::string(OBJ_nid2ln(nid)) : entry.oid;
    entry.critical = X509_EXTENSION_get_critical(extension) != 0;
    // When OpenSSL cannot print the value, the raw extension contents are shown as colon hex
    // instead.
    if (const UniqueBio bio(BIO_new(BIO_s_mem()));
        bio && X509V3_EXT_print(bio.get(), extension, 0, 0) > 0)
        entry.value = Utf8ToUtf16(BioText(bio.get()));
    else
        entry.value = Utf8ToUtf16(ColonHex(View(X509_EXTENSION_get_data(extension))));
    details.all.push_back(std::move(entry));

    switch (nid) {
    case NID_subject_alt_name: {
        // X509V3_EXT_d2i returns null for a malformed value. The loop condition tests for that, so
        // nothing is added in that case.
        const UniqueGeneralNames names(static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(extension)));
        for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i)
            details.subjectAltNames.push_back(AltNameOf(sk_GENERAL_NAME_value(names.get(), i)));
        break;
    }
    case NID_key_usage: {
        const UniqueAsn1String bits(static_cast<ASN1_BIT_STRING*>(X509V3_EXT_d2i(extension)));
        // Only the nine named bits are tested. Bits beyond decipherOnly are not listed.
        for (int bit = 0; bits && bit < static_cast<int>(std::size(kKeyUsageBits)); ++bit) {
            if (ASN1_BIT_STRING_get_bit(bits.get(), bit))
                details.keyUsage.emplace_back(kKeyUsageBits[bit]);
        }
        break;
    }
    case NID_ext_key_usage: {
        const UniqueExtendedKeyUsage usage(
            static_cast<EXTENDED_KEY_USAGE*>(X509V3_EXT_d2i(extension)));
        for (int i = 0; usage && i < sk_ASN1_OBJECT_num(usage.get()); ++i)
            details.extendedKeyUsage.push_back(
                ObjectText(sk_ASN1_OBJECT_value(usage.get(), i), true));
        break;
    }
    case NID_basic_constraints: {
        const UniqueBasicConstraints constraints(
            static_cast<BASIC_CONSTRAINTS*>(X509V3_EXT_d2i(extension)));
        if (constraints) {
            BasicConstraintsDetails value;
            value.ca = constraints->ca != 0;
            // An absent pathLenConstraint leaves pathLength unset, which is different from a
            // length of zero.
            if (constraints->pathlen != nullptr)
                value.pathLength = ASN1_INTEGER_get(constraints->pathlen);
            details.basicConstraints = value;
        }
        break;
    }
    case NID_subject_key_identifier: {
        const UniqueAsn1String id(static_cast<ASN1_OCTET_STRING*>(X509V3_EXT_d2i(extension)));
        if (id)
            details.subjectKeyId = ColonHex(View(id.get()));
        break;
    }
    case NID_authority_key_identifier: {
        const UniqueAuthorityKeyId id(static_cast<AUTHORITY_KEYID*>(X509V3_EXT_d2i(extension)));
        // Only the key-identifier form is shown. An authority key identifier that carries just an
        // issuer and serial leaves this field unset.
        if (id && id->keyid != nullptr)
            details.authorityKeyId = ColonHex(View(id->keyid));
        break;
    }
    default:
        break;
    }
}

// Re-encodes the SubjectPublicKeyInfo. The buffer that OpenSSL allocates is owned right away, so
// it is freed on both the failure and success paths.
std::string SpkiDer(X509_PUBKEY* publicKey) {
    if (publicKey == nullptr)
        return {};
    unsigned char* raw = nullptr;
    const int length = i2d_X509_PUBKEY(publicKey, &raw);
    const UniqueOpenSslBytes der(raw);
    if (length <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(der.get()), static_cast<std::size_t>(length));
}

// The key's details from its SubjectPublicKeyInfo, also where OpenSSL cannot decode the key.
PublicKeyDetails PublicKeyOfInfo(X509_PUBKEY* info, const EVP_PKEY* key) {
    // When OpenSSL decoded the key, its full details are used. Otherwise only the algorithm name
    // from the key info is available.
    if (key != nullptr)
        return DetailsOfPublicKey(key);
    PublicKeyDetails details;
    ASN1_OBJECT* algorithm = nullptr;
    if (info != nullptr && X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, info) == 1)
        details.type = ObjectText(algorithm, true);
    return details;
}

// The SHA-256 fingerprint is set only when the key info could be encoded. An empty encoding leaves
// it unset rather than hashing nothing.
void SetPublicKey(FileDetails& details, X509_PUBKEY* info, const EVP_PKEY* key) {
    details.publicKey = PublicKeyOfInfo(info, key);
    details.spkiDer = SpkiDer(info);
    if (!details.spkiDer.empty())
        details.spkiSha256 = Sha256Base64(details.spkiDer);
}

} // namespace

// signatureValid is set only when the request's key could be decoded. Without a key it stays at
// its default, because the signature cannot be checked.
FileDetails DetailsOfRequest(X509_REQ* request) {
    FileDetails details;
    details.kind = FileKind::Request;
    details.subject = Rfc4514Name(X509_REQ_get_subject_name(request));
    const X509_ALGOR* algorithm = nullptr;
    X509_REQ_get0_signature(request, nullptr, &algorithm);
    if (algorithm != nullptr)
        details.signatureAlgorithm = ObjectText(algorithm->algorithm, true);
    EVP_PKEY* key = X509_REQ_get0_pubkey(request);
    SetPublicKey(details, X509_REQ_get_X509_PUBKEY(request), key);
    if (key != nullptr)
        details.signatureValid = X509_REQ_verify(request, key) == 1;
    // The extension stack is owned here and freed on return. A request without extensions gives
    // null, and the loop then runs zero times.
    const UniqueExtensionStack extensions(X509_REQ_get_extensions(request));
    for (int i = 0; extensions && i < sk_X509_EXTENSION_num(extensions.get()); ++i)
        AddExtension(details.extensions, sk_X509_EXTENSION_value(extensions.get(), i));
    return details;
}

namespace {

// The key info is re-encoded from the decoded key itself, because a bare key file has no stored
// key info to copy.
FileDetails DetailsOfKey(const EVP_PKEY* key) {
    FileDetails details;
    details.kind = FileKind::Key;
    details.publicKey = DetailsOfPublicKey(key);
    details.spkiDer = SubjectPublicKeyInfoDer(key);
    if (!details.spkiDer.empty())
        details.spkiSha256 = Sha256Base64(details.spkiDer);
    return details;
}

FileDetails EncryptedKey() {
    FileDetails details;
    details.kind = FileKind::Key;
    details.encrypted = true;
    return details;
}

FileDetails Failure(FileKind kind, std::u16string error) {
    FileDetails details;
    details.kind = kind;
    details.error = std::move(error);
    return details;
}

// Returning -1 gives OpenSSL no passphrase. The flag lets the caller tell an encrypted key apart
// from a damaged one, since both make the read fail.
int RefuseAndNotePassword(char* /*buffer*/, int /*size*/, int /*rwflag*/, void* asked) {
    *static_cast<bool*>(asked) = true;
    return -1;
}

// The details of one recognised object: a certificate's DER, a key's or request's PEM block.
FileDetails DetailsOfObject(const ImportedObject& object) {
    switch (object.kind) {
    case ImportKind::Certificate: {
        // ParseWhole is given the certificate's DER; its bytes are also handed to
        // DetailsOfCertificate, so the fingerprints are taken over exactly these bytes.
        const UniqueX509 certificate = ParseWhole<UniqueX509>(object.bytes, d2i_X509);
        if (!certificate)
            return Failure(FileKind::Certificate, u"holds a damaged certificate");
        return DetailsOfCertificate(certificate.get(), object.bytes);
    }
    case ImportKind::Request: {
        const UniqueBio bio(
            BIO_new_mem_buf(object.bytes.data(), static_cast<int>(object.bytes.size())));
        const UniqueX509Req request(
            bio ? PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!request)
            return Failure(FileKind::Request, u"holds a damaged certificate request");
        return DetailsOfRequest(request.get());
    }
    case ImportKind::PrivateKey: {
        const UniqueBio bio(
            BIO_new_mem_buf(object.bytes.data(), static_cast<int>(object.bytes.size())));
        // An encrypted key asks for its passphrase, which is refused: it stays closed.
        bool asked = false;
        const UniqueEvpPkey key(
            bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, RefuseAndNotePassword, &asked)
                : nullptr);
        // A decoded key comes first. Only when the read failed after a passphrase was asked for is
        // the key reported as encrypted rather than damaged.
        if (key)
            return DetailsOfKey(key.get());
        if (asked)
            return EncryptedKey();
        return Failure(FileKind::Key, u"holds a damaged private key");
    }
    }
    // Reached only for a kind value outside the cases listed above.
    return Failure(FileKind::Certificate, u"holds nothing known");
}

// Maps a failed read to the text that follows the file's name; errno's text is added for open and
// read failures. The "Read" status gives empty text. The size in the too-large text is written out
// here, not taken from kMaxReadFileSize.
std::u16string ReadFailure(const FileReadResult& read) {
    const auto errnoText = [&] { return Utf8ToUtf16(std::strerror(read.error)); };
    switch (read.status) {
    case FileReadStatus::Read:
        break;
    case FileReadStatus::OpenFailed:
        return u"cannot be opened (" + errnoText() + u")";
    case FileReadStatus::Folder:
        return u"is a folder";
    case FileReadStatus::StatusFailed:
    case FileReadStatus::NotRegular:
        return u"is not a regular file";
    case FileReadStatus::TooLarge:
        return u"is larger than 4 MiB";
    case FileReadStatus::ReadFailed:
        return u"cannot be read (" + errnoText() + u")";
    case FileReadStatus::OutOfMemory:
        return u"could not be read (out of memory)";
    }
    return {};
}

} // namespace

std::string_view FileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::Certificate:
        return "certificate";
    case FileKind::Key:
        return "key";
    case FileKind::Request:
        return "request";
    }
    return {};
}

// Two uppercase digits per byte, joined by colons: 0x0A 0xFF gives "0A:FF", and empty input gives
// an empty string.
std::string ColonHex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!text.empty())
            text += ':';
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

std::string Base64(std::string_view bytes) {
    // The limit keeps the encoded length within an int, which is what EVP_EncodeBlock takes and
    // returns.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX / 4 * 3))
        throw std::bad_alloc();
    // Four characters for each started group of three bytes, plus one for the terminator that
    // EVP_EncodeBlock writes. A 32-byte digest gives 44 + 1 bytes, which the resize below trims to
    // 44.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), Bytes(bytes),
                                       static_cast<int>(bytes.size()));
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

std::string Sha256Base64(std::string_view bytes) {
    const std::string digest = Digest(EVP_sha256(), bytes);
    return digest.empty() ? std::string() : Base64(digest);
}

std::u16string Rfc4514Name(const X509_NAME* name) {
    // RFC 2253/4514 form (most significant attribute last, short names, "," and "+"), values
    // converted to UTF-8 and escaped only where RFC 4514 asks for it, so that other characters
    // keep their exact value.
    constexpr unsigned long kExact = ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_UTF8_CONVERT |
                                     ASN1_STRFLGS_DUMP_UNKNOWN | ASN1_STRFLGS_DUMP_DER |
                                     XN_FLAG_SEP_COMMA_PLUS | XN_FLAG_DN_REV | XN_FLAG_FN_SN |
                                     XN_FLAG_DUMP_UNKNOWN_FIELDS;
    if (name == nullptr)
        return {};
    // Tries the exact form first and falls back to OpenSSL's plain RFC 2253 flags. print_ex
    // returns a negative number on failure, while an empty name prints successfully as empty text.
    for (const unsigned long flags : {kExact, static_cast<unsigned long>(XN_FLAG_RFC2253)}) {
        const UniqueBio bio(BIO_new(BIO_s_mem()));
        if (bio && X509_NAME_print_ex(bio.get(), name, 0, flags) >= 0)
            return Utf8ToUtf16(BioText(bio.get()));
    }
    return {};
}

// The type name comes from the table by base id, or else from the key's own type name. For EC and
// SM2 keys the curve's NIST name is preferred: the group prime256v1 is shown as "P-256", and a
// curve without a NIST name keeps its group name.
PublicKeyDetails DetailsOfPublicKey(const EVP_PKEY* key) {
    PublicKeyDetails details;
    if (key == nullptr)
        return details;
    struct TypeName {
        int id;
        const char* name;
    };
    static constexpr TypeName kTypes[] = {
        {EVP_PKEY_RSA, "RSA"},         {EVP_PKEY_RSA_PSS, "RSA-PSS"}, {EVP_PKEY_EC, "EC"},
        {EVP_PKEY_ED25519, "Ed25519"}, {EVP_PKEY_ED448, "Ed448"},     {EVP_PKEY_DSA, "DSA"},
        {EVP_PKEY_X25519, "X25519"},   {EVP_PKEY_X448, "X448"},       {EVP_PKEY_DH, "DH"},
    };
    const int id = EVP_PKEY_get_base_id(key);
    for (const TypeName& row : kTypes) {
        // The table's ids are distinct, so at most one row matches.
        if (row.id == id)
            details.type = row.name;
    }
    if (details.type.empty()) {
        const char* name = EVP_PKEY_get0_type_name(key);
        details.type = name != nullptr ? name : "";
    }
    details.bits = EVP_PKEY_get_bits(key);
    if (id == EVP_PKEY_EC || id == EVP_PKEY_SM2) {
        char group[80] = {};
        std::size_t length = 0;
        if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1) {
            const char* nist = EC_curve_nid2nist(OBJ_sn2nid(group));
            details.curve = nist != nullptr ? nist : group;
        }
    }
    return details;
}

std::string SubjectPublicKeyInfoDer(const EVP_PKEY* key) {
    if (key == nullptr)
        return {};
    unsigned char* raw = nullptr;
    const int length = i2d_PUBKEY(key, &raw);
    const UniqueOpenSslBytes der(raw);
    if (length <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(der.get()), static_cast<std::size_t>(length));
}

// The subject and issuer use the same RFC 4514 form as requests. The validity period is nothing
// when either time cannot be converted.
FileDetails DetailsOfCertificate(X509* certificate, std::string_view der) {
    const OpenSslErrorScope errors;
    FileDetails details;
    details.kind = FileKind::Certificate;
    details.subject = Rfc4514Name(X509_get_subject_name(certificate));
    details.issuer = Rfc4514Name(X509_get_issuer_name(certificate));
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
    details.serial = PlainHex(View(serial));
    // The integer's contents hold only its magnitude. A zero serial can have no contents bytes, so
    // it is shown as "00", and the sign comes from the string's type.
    if (details.serial.empty())
        details.serial = "00";
    if (serial != nullptr && ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER)
        details.serial.insert(0, "-");
    details.validity =
        ValidityOfTimes(X509_get0_notBefore(certificate), X509_get0_notAfter(certificate));
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, certificate);
    if (algorithm != nullptr)
        details.signatureAlgorithm = ObjectText(algorithm->algorithm, true);
    // The fingerprints are taken over the caller's bytes, not a re-encoding, so they match the
    // file as it is stored.
    details.sha256 = ColonHex(Digest(EVP_sha256(), der));
    details.sha1 = ColonHex(Digest(EVP_sha1(), der));
    SetPublicKey(details, X509_get_X509_PUBKEY(certificate), X509_get0_pubkey(certificate));
    for (int i = 0; i < X509_get_ext_count(certificate); ++i)
        AddExtension(details.extensions, X509_get_ext(certificate, i));
    return details;
}

// Only the first recognised object is described. The bytes of every recognised object are wiped
// afterwards, because any of them may be a private key. A refusal is reported under the expected
// kind.
FileDetails DetailsOfBytes(std::string_view bytes, FileKind expected) {
    const OpenSslErrorScope errors;
    ImportClassification recognised = ClassifyImportBytes(bytes);
    FileDetails details = recognised.refused() ? Failure(expected, std::move(recognised.refusal))
                                               : DetailsOfObject(recognised.objects.front());
    for (ImportedObject& object : recognised.objects)
        OPENSSL_cleanse(object.bytes.data(), object.bytes.size()); // a key's bytes
    return details;
}

FileDetails ReadFileDetails(const std::filesystem::path& path) {
    // The expected kind is used only to label failures. It is found anywhere in the path, not just
    // in the extension, so "a.crt.bak" counts as a certificate, ".crt" is checked before ".key",
    // and a path with neither counts as a request.
    FileKind expected = FileKind::Request;
    if (path.native().find(".crt") != std::string::npos)
        expected = FileKind::Certificate;
    else if (path.native().find(".key") != std::string::npos)
        expected = FileKind::Key;
    std::string bytes;
    const FileReadResult read = ReadFileBounded(path, kMaxReadFileSize, bytes);
    FileDetails details =
        read.ok() ? DetailsOfBytes(bytes, expected) : Failure(expected, ReadFailure(read));
    // The read buffer is wiped on both the success and failure paths, since a partial read may
    // still hold key material.
    OPENSSL_cleanse(bytes.data(), bytes.size()); // a key's bytes
    details.path = path;
    return details;
}
