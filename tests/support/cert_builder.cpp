// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "support/cert_builder.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

// Reads the whole OpenSSL error queue into the message. This also empties the queue, so later
// failures do not report stale errors.
[[noreturn]] void Fail(const std::string& what) {
    std::string message = "cert_builder: " + what;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        message += "; ";
        message += text;
    }
    throw std::runtime_error(message);
}

// OpenSSL takes lengths as int; a larger size would wrap when cast, so it fails here instead.
int CheckedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX))
        Fail("value too long");
    return static_cast<int>(size);
}

const unsigned char* UBytes(const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

UniqueAsn1Object MakeObject(const std::string& oid) {
    // With a second argument of 1, only the dotted numeric form is accepted, not short or long
    // names.
    UniqueAsn1Object object(OBJ_txt2obj(oid.c_str(), 1));
    if (!object)
        Fail("bad object identifier " + oid);
    return object;
}

UniqueAsn1String MakeString(int type, const std::string& bytes) {
    UniqueAsn1String string(ASN1_STRING_type_new(type));
    if (!string || !ASN1_STRING_set(string.get(), bytes.data(), CheckedLength(bytes.size())))
        Fail("ASN1_STRING_set");
    return string;
}

// Forms the key of the TestKey cache. For example, Ec("P-256").Instance("b") gives "EC:P-256:b"
// and the default RSA key gives "RSA:2048:". RSA keys of different sizes are therefore different
// keys.
std::string CacheKey(const KeyParams& params) {
    switch (params.kind) {
    case KeyParams::Kind::Rsa:
        return "RSA:" + std::to_string(params.rsaBits) + ":" + params.instance;
    case KeyParams::Kind::Ec:
        return "EC:" + params.curve + ":" + params.instance;
    case KeyParams::Kind::Ed25519:
        return "ED25519:" + params.instance;
    }
    // This is reached only for an enum value outside the three listed kinds.
    Fail("unknown key kind");
}

UniqueEvpPkey GenerateKey(const KeyParams& params) {
    EVP_PKEY* key = nullptr;
    switch (params.kind) {
    case KeyParams::Kind::Rsa:
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(params.rsaBits));
        break;
    case KeyParams::Kind::Ec:
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", params.curve.c_str());
        break;
    case KeyParams::Kind::Ed25519:
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        break;
    }
    if (key == nullptr)
        Fail("key generation for " + CacheKey(params));
    return UniqueEvpPkey(key);
}

// Output of an i2d_* function as bytes.
template <typename T, typename Encode> std::string EncodeDer(const T* object, Encode encode) {
    // When i2d is given a pointer to null, it allocates the output itself. `owned` frees that
    // buffer on every path, including the Fail path.
    unsigned char* raw = nullptr;
    const int length = encode(object, &raw);
    UniqueOpenSslBytes owned(raw);
    if (length <= 0 || raw == nullptr)
        Fail("DER encoding");
    return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    // Memory BIO data is not NUL-terminated, so the returned length marks where the text ends.
    const long length = BIO_get_mem_data(bio, &data);
    if (length <= 0 || data == nullptr)
        Fail("empty PEM output");
    return std::string(data, static_cast<std::size_t>(length));
}

UniqueBio MemoryBio() {
    UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio)
        Fail("BIO_new");
    return bio;
}

} // namespace

// An empty `entries` list encodes as an empty GeneralNames sequence and does not fail.
std::string AltNameDer(const std::vector<SanEntry>& entries) {
    UniqueGeneralNames names(sk_GENERAL_NAME_new_null());
    if (!names)
        Fail("sk_GENERAL_NAME_new_null");
    for (const SanEntry& entry : entries) {
        UniqueGeneralName name(GENERAL_NAME_new());
        if (!name)
            Fail("GENERAL_NAME_new");
        switch (entry.kind) {
        case SanEntry::Kind::Uri:
            // set0 takes ownership of the released string, so the string is freed together with
            // `name`.
            GENERAL_NAME_set0_value(name.get(), GEN_URI,
                                    MakeString(V_ASN1_IA5STRING, entry.value).release());
            break;
        case SanEntry::Kind::Dns:
            GENERAL_NAME_set0_value(name.get(), GEN_DNS,
                                    MakeString(V_ASN1_IA5STRING, entry.value).release());
            break;
        case SanEntry::Kind::Email:
            GENERAL_NAME_set0_value(name.get(), GEN_EMAIL,
                                    MakeString(V_ASN1_IA5STRING, entry.value).release());
            break;
        case SanEntry::Kind::Ip:
            GENERAL_NAME_set0_value(name.get(), GEN_IPADD,
                                    MakeString(V_ASN1_OCTET_STRING, entry.value).release());
            break;
        case SanEntry::Kind::RegisteredId:
            GENERAL_NAME_set0_value(name.get(), GEN_RID, MakeObject(entry.value).release());
            break;
        }
        // The push moves `name` into the stack only on success. That is why it is released after
        // the check and not before, so a failed push still frees it.
        if (sk_GENERAL_NAME_push(names.get(), name.get()) <= 0)
            Fail("sk_GENERAL_NAME_push");
        name.release();
    }
    return EncodeDer(names.get(), [](const GENERAL_NAMES* n, unsigned char** out) {
        return i2d_GENERAL_NAMES(n, out);
    });
}

namespace {

void AddExtension(X509* cert, const std::string& oid, bool critical, const std::string& value) {
    // The value is wrapped as the extension's OCTET STRING content. The temporary from MakeObject
    // lives until the end of the full expression, which is long enough for create_by_OBJ to copy
    // it.
    UniqueAsn1String data = MakeString(V_ASN1_OCTET_STRING, value);
    UniqueX509Extension extension(
        X509_EXTENSION_create_by_OBJ(nullptr, MakeObject(oid).get(), critical ? 1 : 0, data.get()));
    // X509_add_ext stores a copy and appends it, even when the identifier is there already.
    if (!extension || !X509_add_ext(cert, extension.get(), -1))
        Fail("adding extension " + oid);
}

void SetTime(X509* cert, const CertTime& time, bool notBefore) {
    UniqueAsn1String value;
    // With seconds, ASN1_TIME_set picks the ASN.1 time type. With text, the bytes are stored
    // unchanged under `time.type`, malformed or not.
    if (time.utcSeconds) {
        value.reset(ASN1_TIME_set(nullptr, static_cast<time_t>(*time.utcSeconds)));
        if (!value)
            Fail("ASN1_TIME_set " + std::to_string(*time.utcSeconds));
    } else {
        value = MakeString(time.type, time.text);
    }
    // set1 copies `value`, so the local copy is freed when the function returns.
    const int ok =
        notBefore ? X509_set1_notBefore(cert, value.get()) : X509_set1_notAfter(cert, value.get());
    if (!ok)
        Fail("setting validity");
}

// The SHA-1 of the certificate's public key bits: OpenSSL's "hash" key identifier.
std::string KeyDigest(const X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_pubkey_digest(cert, EVP_sha1(), digest, &length))
        Fail("X509_pubkey_digest");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

const EVP_MD* DigestByName(const std::string& name) {
    // An empty name gives a null digest, which X509_sign needs for keys that sign without a
    // separate digest, such as Ed25519.
    if (name.empty())
        return nullptr;
    const EVP_MD* digest = EVP_get_digestbyname(name.c_str());
    if (digest == nullptr)
        Fail("unknown digest " + name);
    return digest;
}

} // namespace

KeyParams KeyParams::Rsa(int bits) {
    return KeyParams{Kind::Rsa, bits, {}, {}};
}
KeyParams KeyParams::Ec(std::string curve) {
    return KeyParams{Kind::Ec, 0, std::move(curve), {}};
}
KeyParams KeyParams::Ed25519() {
    return KeyParams{Kind::Ed25519, 0, {}, {}};
}
// Only `instance` changes, so kind, size and curve stay as they were and only the cache key
// differs.
KeyParams KeyParams::Instance(std::string name) const {
    KeyParams other = *this;
    other.instance = std::move(name);
    return other;
}

EVP_PKEY* TestKey(const KeyParams& params) {
    // Function-local statics are built on first use. The mutex serializes tests that run on
    // several threads.
    static std::mutex mutex;
    static std::map<std::string, UniqueEvpPkey> cache;
    const std::lock_guard<std::mutex> lock(mutex);
    // operator[] inserts an empty slot on the first lookup. If GenerateKey throws, the slot stays
    // empty and the next call tries again. Entries are never erased, so returned pointers stay
    // valid and are owned by the cache.
    auto& slot = cache[CacheKey(params)];
    if (!slot)
        slot = GenerateKey(params);
    return slot.get();
}

SanEntry SanEntry::Uri(std::string text) {
    return {Kind::Uri, std::move(text)};
}
SanEntry SanEntry::Dns(std::string text) {
    return {Kind::Dns, std::move(text)};
}
SanEntry SanEntry::Ip(std::string addressBytes) {
    return {Kind::Ip, std::move(addressBytes)};
}
SanEntry SanEntry::Email(std::string text) {
    return {Kind::Email, std::move(text)};
}
SanEntry SanEntry::RegisteredId(std::string oid) {
    return {Kind::RegisteredId, std::move(oid)};
}

// `type` is ignored when `utcSeconds` is set, because SetTime then lets OpenSSL choose the type.
CertTime CertTime::Utc(long long seconds) {
    return CertTime{seconds, V_ASN1_UTCTIME, {}};
}
CertTime CertTime::UtcTime(std::string text) {
    return CertTime{std::nullopt, V_ASN1_UTCTIME, std::move(text)};
}
CertTime CertTime::GeneralizedTime(std::string text) {
    return CertTime{std::nullopt, V_ASN1_GENERALIZEDTIME, std::move(text)};
}
CertTime CertTime::Raw(int type, std::string text) {
    return CertTime{std::nullopt, type, std::move(text)};
}

CertBuilder::CertBuilder()
    : m_key(KeyParams::Rsa(2048)), m_subject{{"2.5.4.3", V_ASN1_UTF8STRING, "Quillet Test", false}},
      m_notBefore(CertTime::Utc(1704067200)), // 2024-01-01 00:00:00 UTC
      m_notAfter(CertTime::Utc(2019686400)) { // 2034-01-01 00:00:00 UTC
}

CertBuilder& CertBuilder::Key(KeyParams key) {
    m_key = std::move(key);
    return *this;
}
CertBuilder& CertBuilder::Digest(std::string name) {
    m_digest = std::move(name);
    return *this;
}
CertBuilder& CertBuilder::RsaPss(bool on) {
    m_rsaPss = on;
    return *this;
}
CertBuilder& CertBuilder::Subject(NameList name) {
    m_subject = std::move(name);
    return *this;
}
CertBuilder& CertBuilder::Issuer(NameList name) {
    m_issuer = std::move(name);
    return *this;
}
CertBuilder& CertBuilder::SignedBy(const CertAuthority& authority) {
    // The CertAuthority is copied, and its shared_ptr shares the certificate with the caller.
    m_authority = authority;
    return *this;
}
CertBuilder& CertBuilder::Serial(long long serial) {
    m_serial = serial;
    return *this;
}
CertBuilder& CertBuilder::NotBefore(CertTime time) {
    m_notBefore = std::move(time);
    return *this;
}
CertBuilder& CertBuilder::NotAfter(CertTime time) {
    m_notAfter = std::move(time);
    return *this;
}
CertBuilder& CertBuilder::San(std::vector<SanEntry> entries) {
    // Only the entries are stored here; AltNameDer encodes them when the certificate is built.
    m_extensions.push_back(Extension{"2.5.29.17", false, std::move(entries), {}});
    return *this;
}
CertBuilder& CertBuilder::RawSan(std::string value) {
    // Uses the same identifier as San, so both can be added, and each gives its own extension.
    return RawExtension("2.5.29.17", std::move(value));
}
CertBuilder& CertBuilder::RawExtension(std::string oid, std::string value, bool critical) {
    m_extensions.push_back(Extension{std::move(oid), critical, std::nullopt, std::move(value)});
    return *this;
}
CertBuilder& CertBuilder::KeyIdentifiers(bool on) {
    m_keyIdentifiers = on;
    return *this;
}
CertBuilder& CertBuilder::PathLength(long length) {
    m_pathLength = length;
    return *this;
}
CertBuilder& CertBuilder::TbsSignatureOid(std::string oid) {
    m_tbsSignatureOid = std::move(oid);
    return *this;
}
CertBuilder& CertBuilder::PublicKey(std::string oid, std::string keyBytes) {
    m_publicKey.emplace(std::move(oid), std::move(keyBytes));
    return *this;
}

UniqueX509 CertBuilder::Build() const {
    return BuildWith(false);
}

std::string CertBuilder::BuildDer() const {
    return CertificateDer(Build().get());
}

CertAuthority CertBuilder::BuildAuthority() const {
    // BuildWith(true) adds basicConstraints. The shared_ptr takes over the raw certificate from
    // the unique owner.
    return CertAuthority{std::shared_ptr<X509>(BuildWith(true).release(), OpenSslDelete()), m_key};
}

// The order of steps matters. Fields and extensions come first, then key identifiers, then the
// public key replacement, then signing, and last the change to the inner algorithm identifier.
// Because of this, key identifiers digest the generated key, not the bytes from PublicKey, and the
// signature covers the original inner identifier.
UniqueX509 CertBuilder::BuildWith(bool authority) const {
    UniqueX509 cert(X509_new());
    if (!cert)
        Fail("X509_new");
    EVP_PKEY* key = TestKey(m_key);
    if (!X509_set_version(cert.get(), X509_VERSION_3) ||
        !ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), m_serial) ||
        !X509_set_pubkey(cert.get(), key))
        Fail("version, serial or key");

    const UniqueX509Name subject = MakeName(m_subject);
    if (!X509_set_subject_name(cert.get(), subject.get()))
        Fail("X509_set_subject_name");
    // Precedence: an explicit Issuer name comes first, then the authority's subject, then the
    // certificate's own subject.
    int issuerSet = 0;
    if (m_issuer)
        issuerSet = X509_set_issuer_name(cert.get(), MakeName(*m_issuer).get());
    else if (m_authority)
        issuerSet =
            X509_set_issuer_name(cert.get(), X509_get_subject_name(m_authority->cert.get()));
    else
        issuerSet = X509_set_issuer_name(cert.get(), subject.get());
    if (!issuerSet)
        Fail("X509_set_issuer_name");

    SetTime(cert.get(), m_notBefore, true);
    SetTime(cert.get(), m_notAfter, false);

    if (authority) {
        UniqueBasicConstraints constraints(BASIC_CONSTRAINTS_new());
        if (!constraints)
            Fail("BASIC_CONSTRAINTS_new");
        // Any nonzero value makes the encoded cA field TRUE.
        constraints->ca = 0xFF;
        // Without PathLength, the pathLenConstraint field is left out entirely.
        if (m_pathLength) {
            constraints->pathlen = ASN1_INTEGER_new();
            if (constraints->pathlen == nullptr ||
                !ASN1_INTEGER_set(constraints->pathlen, *m_pathLength))
                Fail("path length");
        }
        // This is added as critical before the caller's extensions, so basicConstraints always
        // comes first in an authority.
        if (X509_add1_ext_i2d(cert.get(), NID_basic_constraints, constraints.get(), 1,
                              X509V3_ADD_APPEND) != 1)
            Fail("basicConstraints");
    }
    // Extensions are written in the order they were added. San entries are encoded now, while raw
    // values pass through unchanged.
    for (const Extension& extension : m_extensions)
        AddExtension(cert.get(), extension.oid, extension.critical,
                     extension.san ? AltNameDer(*extension.san) : extension.raw);

    if (m_keyIdentifiers) {
        // The extensions added so far are not part of the digest; only the public key set above
        // is.
        const std::string own = KeyDigest(cert.get());
        std::string signer = own;
        // For an authority that has no subject key identifier, or has an empty one, the SHA-1 of
        // its key is used instead.
        if (m_authority) {
            signer = SubjectKeyIdOf(m_authority->cert.get());
            if (signer.empty())
                signer = KeyDigest(m_authority->cert.get());
        }
        // The subject key identifier is first DER-encoded as an OCTET STRING. AddExtension then
        // wraps that again as the extension value.
        AddExtension(cert.get(), "2.5.29.14", false,
                     EncodeDer(MakeString(V_ASN1_OCTET_STRING, own).get(),
                               [](const ASN1_STRING* s, unsigned char** out) {
                                   return i2d_ASN1_OCTET_STRING(s, out);
                               }));
        AddExtension(cert.get(), "2.5.29.35", false, AuthorityKeyIdDer(signer));
    }

    // An empty key is rejected before anything is changed.
    if (m_publicKey) {
        const auto& [oid, bytes] = *m_publicKey;
        if (bytes.empty())
            Fail("empty public key bytes");
        UniqueAsn1Object algorithm = MakeObject(oid);
        UniqueOpenSslBytes encoded(static_cast<unsigned char*>(OPENSSL_malloc(bytes.size())));
        if (!encoded)
            Fail("OPENSSL_malloc");
        std::memcpy(encoded.get(), bytes.data(), bytes.size());
        // The algorithm parameters are written as NULL. set0 takes ownership of `algorithm` and
        // `encoded` only when it succeeds, so both are released only after the check.
        if (!X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(cert.get()), algorithm.get(), V_ASN1_NULL,
                                    nullptr, encoded.get(), CheckedLength(bytes.size())))
            Fail("X509_PUBKEY_set0_param");
        algorithm.release();
        encoded.release();
    }

    // This is the same cached key the authority was built with, because TestKey is looked up with
    // the same params.
    EVP_PKEY* signer = m_authority ? TestKey(m_authority->key) : key;
    const EVP_MD* digest = DigestByName(m_digest);
    if (m_rsaPss) {
        // PSS padding needs the key context that EVP_DigestSignInit creates, so this path signs
        // through a digest context instead of X509_sign.
        UniqueEvpMdCtx context(EVP_MD_CTX_new());
        EVP_PKEY_CTX* keyContext = nullptr; // owned by `context`
        if (!context ||
            EVP_DigestSignInit(context.get(), &keyContext, digest, nullptr, signer) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) <= 0 ||
            X509_sign_ctx(cert.get(), context.get()) <= 0)
            Fail("RSA-PSS signing");
    } else if (X509_sign(cert.get(), signer, digest) <= 0) {
        Fail("X509_sign with " + (m_digest.empty() ? std::string("no digest") : m_digest));
    }

    // Changing the identifier after signing leaves the signature computed over the earlier
    // to-be-signed bytes.
    if (m_tbsSignatureOid) {
        // The object lives inside `cert`, which is ours to change.
        auto* inner = const_cast<X509_ALGOR*>(X509_get0_tbs_sigalg(cert.get()));
        UniqueAsn1Object algorithm = MakeObject(*m_tbsSignatureOid);
        if (!X509_ALGOR_set0(inner, algorithm.get(), V_ASN1_NULL, nullptr))
            Fail("X509_ALGOR_set0");
        algorithm.release();
        // Drops the cached encoding of the to-be-signed part so that the change is written.
        if (i2d_re_X509_tbs(cert.get(), nullptr) <= 0)
            Fail("i2d_re_X509_tbs");
    }
    return cert;
}

// ASN1_BIT_STRING_set_bit grows the string as needed. For example, {0, 5} sets digitalSignature
// and keyCertSign.
std::string KeyUsageDer(std::initializer_list<int> bits) {
    UniqueAsn1String usage(ASN1_BIT_STRING_new());
    if (!usage)
        Fail("ASN1_BIT_STRING_new");
    for (const int bit : bits) {
        if (!ASN1_BIT_STRING_set_bit(usage.get(), bit, 1))
            Fail("ASN1_BIT_STRING_set_bit");
    }
    return EncodeDer(usage.get(), [](const ASN1_STRING* s, unsigned char** out) {
        return i2d_ASN1_BIT_STRING(s, out);
    });
}

// Only the keyIdentifier field is filled in; the issuer and serial fields stay absent.
std::string AuthorityKeyIdDer(std::string_view keyId) {
    UniqueAuthorityKeyId id(AUTHORITY_KEYID_new());
    if (!id)
        Fail("AUTHORITY_KEYID_new");
    // `id` owns the released string and frees it when `id` goes out of scope.
    id->keyid = MakeString(V_ASN1_OCTET_STRING, std::string(keyId)).release();
    return EncodeDer(id.get(), [](const AUTHORITY_KEYID* a, unsigned char** out) {
        return i2d_AUTHORITY_KEYID(a, out);
    });
}

std::string SubjectKeyIdOf(const X509* cert) {
    // The getter takes a non-const certificate, which is why const is cast away.
    const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(const_cast<X509*>(cert));
    // A certificate without the extension gives an empty string, so BuildWith cannot tell that
    // case apart from an empty identifier.
    if (id == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)),
                       static_cast<std::size_t>(ASN1_STRING_length(id)));
}

UniqueX509Name MakeName(const NameList& attributes) {
    UniqueX509Name name(X509_NAME_new());
    if (!name)
        Fail("X509_NAME_new");
    for (const NameAttribute& attribute : attributes) {
        // The object is kept only for the call below, which copies it into the name.
        const UniqueAsn1Object object = MakeObject(attribute.oid);
        // loc -1 appends; set -1 joins the previous entry's RDN, set 0 starts a new one.
        if (!X509_NAME_add_entry_by_OBJ(
                name.get(), object.get(), attribute.type, UBytes(attribute.value),
                CheckedLength(attribute.value.size()), -1, attribute.sameRdnAsPrevious ? -1 : 0))
            Fail("X509_NAME_add_entry_by_OBJ " + attribute.oid);
    }
    return name;
}

std::string CertificateDer(const X509* cert) {
    // This works on any certificate, signed or not, because i2d_X509 encodes whatever fields the
    // certificate holds.
    return EncodeDer(cert, [](const X509* c, unsigned char** out) { return i2d_X509(c, out); });
}

std::string DerToPem(std::string_view der) {
    const UniqueBio bio = MemoryBio();
    // The DER bytes are not parsed; they are base64-wrapped as they are, under an empty header.
    if (!PEM_write_bio(bio.get(), "CERTIFICATE", "",
                       reinterpret_cast<const unsigned char*>(der.data()),
                       static_cast<long>(der.size())))
        Fail("PEM_write_bio");
    return BioText(bio.get());
}

std::string PrivateKeyPem(const KeyParams& key) {
    const UniqueBio bio = MemoryBio();
    // The key is written unencrypted, in the default format PEM_write_bio_PrivateKey chooses for
    // this key type.
    if (!PEM_write_bio_PrivateKey(bio.get(), TestKey(key), nullptr, nullptr, 0, nullptr, nullptr))
        Fail("PEM_write_bio_PrivateKey");
    return BioText(bio.get());
}

std::string EncryptedPrivateKeyPem(const KeyParams& key, std::string_view passphrase) {
    const UniqueBio bio = MemoryBio();
    // A null callback makes the given passphrase the one that is used.
    if (!PEM_write_bio_PKCS8PrivateKey(bio.get(), TestKey(key), EVP_aes_256_cbc(),
                                       passphrase.data(), static_cast<int>(passphrase.size()),
                                       nullptr, nullptr))
        Fail("PEM_write_bio_PKCS8PrivateKey");
    return BioText(bio.get());
}

std::string PrivateKeyDer(const KeyParams& key) {
    return EncodeDer(TestKey(key),
                     [](const EVP_PKEY* k, unsigned char** out) { return i2d_PrivateKey(k, out); });
}

std::string PublicKeyDer(const KeyParams& key) {
    // i2d_PUBKEY writes a SubjectPublicKeyInfo structure, algorithm identifier included.
    return EncodeDer(TestKey(key),
                     [](const EVP_PKEY* k, unsigned char** out) { return i2d_PUBKEY(k, out); });
}

std::string CsrDer(const KeyParams& key, const NameList& subject) {
    UniqueX509Req request(X509_REQ_new());
    // Both TestKey calls return the same cached key, so the request's public key matches the key
    // that signs it.
    if (!request || !X509_REQ_set_version(request.get(), X509_REQ_VERSION_1) ||
        !X509_REQ_set_subject_name(request.get(), MakeName(subject).get()) ||
        !X509_REQ_set_pubkey(request.get(), TestKey(key)) ||
        X509_REQ_sign(request.get(), TestKey(key), EVP_sha256()) <= 0)
        Fail("building the request");
    return EncodeDer(request.get(),
                     [](const X509_REQ* r, unsigned char** out) { return i2d_X509_REQ(r, out); });
}
