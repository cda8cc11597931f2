// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "inspect/light_certificate.h"

#include "inspect/der_reader.h"
#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"

#include <openssl/asn1t.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

namespace {

// The same templates as OpenSSL's certificate and to-be-signed structures, in the same order and
// with the same tagging and optionality, so that the same bytes are accepted and refused. Only the
// public key differs: OpenSSL reads this very SEQUENCE and then also decodes the key, but keeps
// the certificate when that fails.
// clang-format off
ASN1_SEQUENCE(LightPublicKey) = {
    ASN1_SIMPLE(LightPublicKey, algorithm, X509_ALGOR),
    ASN1_SIMPLE(LightPublicKey, key, ASN1_BIT_STRING)
} static_ASN1_SEQUENCE_END(LightPublicKey)

ASN1_SEQUENCE(LightTbsCertificate) = {
    ASN1_EXP_OPT(LightTbsCertificate, version, ASN1_INTEGER, 0),
    ASN1_EMBED(LightTbsCertificate, serialNumber, ASN1_INTEGER),
    ASN1_EMBED(LightTbsCertificate, signature, X509_ALGOR),
    ASN1_SIMPLE(LightTbsCertificate, issuer, X509_NAME),
    ASN1_EMBED(LightTbsCertificate, validity, X509_VAL),
    ASN1_SIMPLE(LightTbsCertificate, subject, X509_NAME),
    ASN1_SIMPLE(LightTbsCertificate, publicKey, LightPublicKey),
    ASN1_IMP_OPT(LightTbsCertificate, issuerUid, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(LightTbsCertificate, subjectUid, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(LightTbsCertificate, extensions, X509_EXTENSION, 3)
} static_ASN1_SEQUENCE_END(LightTbsCertificate)

ASN1_SEQUENCE(LightCertificate) = {
    ASN1_EMBED(LightCertificate, tbs, LightTbsCertificate),
    ASN1_EMBED(LightCertificate, signatureAlgorithm, X509_ALGOR),
    ASN1_EMBED(LightCertificate, signature, ASN1_BIT_STRING)
} static_ASN1_SEQUENCE_END(LightCertificate);
// clang-format on

using Bytes = DerBytes;

// The magnitude of a positive INTEGER in minimal form, without its sign byte; nothing for zero,
// a negative value or a redundant leading byte.
std::optional<Bytes> PositiveMinimalInteger(Bytes contents) {
    if (contents.empty() || (contents[0] & 0x80) != 0)
        return std::nullopt;
    if (contents[0] != 0)
        return contents;
    if (contents.size() < 2 || (contents[1] & 0x80) == 0)
        return std::nullopt;
    return contents.subspan(1);
}

int BitCount(Bytes magnitude) {
    return static_cast<int>((magnitude.size() - 1) * 8) +
           std::bit_width(static_cast<unsigned>(magnitude[0]));
}

// OpenSSL decodes keys of any size; past this one the light path leaves them to it.
constexpr int kLargestRsaBits = 16384;

// The magnitudes of the modulus and the public exponent of an RSA key.
struct RsaNumbers {
    Bytes modulus;
    Bytes exponent;
};

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }, and nothing after it,
// both positive and in minimal form; the modulus no larger than kLargestRsaBits.
std::optional<RsaNumbers> RsaPublicNumbers(Bytes key) {
    StrictDerReader outer(key);
    const std::optional<Bytes> sequence = outer.Read(kDerSequenceTag);
    if (!sequence || !outer.AtEnd())
        return std::nullopt;
    StrictDerReader inner(*sequence);
    const std::optional<Bytes> modulus = inner.Read(kDerIntegerTag);
    const std::optional<Bytes> exponent = inner.Read(kDerIntegerTag);
    if (!modulus || !exponent || !inner.AtEnd())
        return std::nullopt;
    const std::optional<Bytes> modulusMagnitude = PositiveMinimalInteger(*modulus);
    const std::optional<Bytes> exponentMagnitude = PositiveMinimalInteger(*exponent);
    if (!modulusMagnitude || !exponentMagnitude || BitCount(*modulusMagnitude) > kLargestRsaBits)
        return std::nullopt;
    return RsaNumbers{*modulusMagnitude, *exponentMagnitude};
}

std::optional<int> RsaModulusBits(Bytes key) {
    const std::optional<RsaNumbers> numbers = RsaPublicNumbers(key);
    if (!numbers)
        return std::nullopt;
    return BitCount(numbers->modulus);
}

struct NamedCurve {
    int nid = NID_undef;
    // Made as OpenSSL makes the group of a decoded key, so that points are checked the same way.
    UniqueEcGroup group;
    std::size_t uncompressedSize = 0;
    int orderBits = 0;
};

// Made once, on first use, and kept until the process ends. A curve whose group cannot be made is
// left without one, and its keys go to the full decoder.
const std::array<NamedCurve, 3>& NamedCurves() {
    static const std::array<NamedCurve, 3> curves = [] {
        std::array<NamedCurve, 3> made;
        const int nids[] = {NID_X9_62_prime256v1, NID_secp384r1, NID_secp521r1};
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i].nid = nids[i];
            made[i].group.reset(EC_GROUP_new_by_curve_name(nids[i]));
            if (!made[i].group)
                continue;
            const int degree = EC_GROUP_get_degree(made[i].group.get());
            made[i].uncompressedSize = 1 + 2 * ((static_cast<std::size_t>(degree) + 7) / 8);
            made[i].orderBits = EC_GROUP_order_bits(made[i].group.get());
        }
        return made;
    }();
    return curves;
}

constexpr unsigned char kUncompressedPoint = 0x04;

std::optional<int> EcOrderBits(const void* parameter, Bytes point) {
    const int curveNid = OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(parameter));
    for (const NamedCurve& curve : NamedCurves()) {
        if (curve.nid != curveNid)
            continue;
        if (!curve.group || curve.orderBits <= 0 || point.size() != curve.uncompressedSize ||
            point[0] != kUncompressedPoint)
            return std::nullopt;
        // The same check as when the key is decoded: coordinates in range and on the curve.
        const UniqueEcPoint decoded(EC_POINT_new(curve.group.get()));
        if (!decoded || EC_POINT_oct2point(curve.group.get(), decoded.get(), point.data(),
                                           point.size(), nullptr) != 1)
            return std::nullopt;
        return curve.orderBits;
    }
    return std::nullopt;
}

} // namespace

void LightCertificateDelete::operator()(LightCertificate* certificate) const noexcept {
    ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(certificate), ASN1_ITEM_rptr(LightCertificate));
}

UniqueLightCertificate DecodeLightCertificate(const unsigned char** in, long length) {
    return UniqueLightCertificate(reinterpret_cast<LightCertificate*>(
        ASN1_item_d2i(nullptr, in, length, ASN1_ITEM_rptr(LightCertificate))));
}

std::string LightPublicKeyInfoDer(const LightPublicKey& publicKey) {
    unsigned char* raw = nullptr;
    const int length = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(&publicKey), &raw,
                                     ASN1_ITEM_rptr(LightPublicKey));
    const UniqueOpenSslBytes der(raw);
    if (length <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(der.get()), static_cast<std::size_t>(length));
}

std::optional<int> LightPublicKeyBits(const LightPublicKey& publicKey) {
    if (publicKey.algorithm == nullptr || publicKey.key == nullptr)
        return std::nullopt;
    const ASN1_BIT_STRING* bits = publicKey.key;
    // OpenSSL clears unused bits from the last byte before it reads the key; leave that to it.
    if ((bits->flags & ASN1_STRING_FLAG_BITS_LEFT) != 0 && (bits->flags & 0x07) != 0)
        return std::nullopt;
    if (bits->data == nullptr || bits->length <= 0)
        return std::nullopt;
    const Bytes key(bits->data, static_cast<std::size_t>(bits->length));

    const ASN1_OBJECT* algorithm = nullptr;
    int parameterType = V_ASN1_UNDEF;
    const void* parameter = nullptr;
    X509_ALGOR_get0(&algorithm, &parameterType, &parameter, publicKey.algorithm);
    switch (OBJ_obj2nid(algorithm)) {
    case NID_rsaEncryption:
        if (parameterType != V_ASN1_NULL && parameterType != V_ASN1_UNDEF)
            return std::nullopt;
        return RsaModulusBits(key);
    case NID_X9_62_id_ecPublicKey:
        if (parameterType != V_ASN1_OBJECT || parameter == nullptr)
            return std::nullopt;
        return EcOrderBits(parameter, key);
    default:
        return std::nullopt;
    }
}

namespace {

// A LightPublicKey decoded on its own, freed with its template.
struct OwnedLightPublicKey {
    LightPublicKey* key = nullptr;
    ~OwnedLightPublicKey() {
        ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(key), ASN1_ITEM_rptr(LightPublicKey));
    }
};

// A public key of OpenSSL's provider of type `type` ("RSA", "EC") made from `parameters`.
UniqueEvpPkey KeyFromData(const char* type, OSSL_PARAM* parameters) {
    const UniqueEvpPkeyCtx context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, parameters) <= 0)
        return nullptr;
    return UniqueEvpPkey(key);
}

UniqueEvpPkey RsaKeyOf(Bytes key) {
    const std::optional<RsaNumbers> numbers = RsaPublicNumbers(key);
    if (!numbers)
        return nullptr;
    // The parameters hold the numbers in the machine's byte order; DER holds them big-endian.
    std::vector<unsigned char> modulus(numbers->modulus.begin(), numbers->modulus.end());
    std::vector<unsigned char> exponent(numbers->exponent.begin(), numbers->exponent.end());
    if constexpr (std::endian::native == std::endian::little) {
        std::reverse(modulus.begin(), modulus.end());
        std::reverse(exponent.begin(), exponent.end());
    }
    OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_N, modulus.data(), modulus.size()),
        OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_E, exponent.data(), exponent.size()),
        OSSL_PARAM_construct_end()};
    return KeyFromData("RSA", parameters);
}

// An EC key on the named curve `curve` with the encoded point `point`.
UniqueEvpPkey EcKeyOf(const ASN1_OBJECT* curve, Bytes point) {
    const char* name = OBJ_nid2sn(OBJ_obj2nid(curve));
    if (name == nullptr)
        return nullptr;
    OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(name), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                          const_cast<unsigned char*>(point.data()), point.size()),
        OSSL_PARAM_construct_end()};
    return KeyFromData("EC", parameters);
}

UniqueEvpPkey RawKeyOf(int type, Bytes key) {
    return UniqueEvpPkey(EVP_PKEY_new_raw_public_key(type, nullptr, key.data(), key.size()));
}

// The key made straight from its bytes, for the types that allow it; null for the others.
UniqueEvpPkey KeyOfKnownType(std::string_view spkiDer) {
    OwnedLightPublicKey info;
    const auto* cursor = reinterpret_cast<const unsigned char*>(spkiDer.data());
    info.key = reinterpret_cast<LightPublicKey*>(ASN1_item_d2i(
        nullptr, &cursor, static_cast<long>(spkiDer.size()), ASN1_ITEM_rptr(LightPublicKey)));
    if (info.key == nullptr ||
        cursor != reinterpret_cast<const unsigned char*>(spkiDer.data()) + spkiDer.size())
        return nullptr;
    const ASN1_BIT_STRING* bits = info.key->key;
    if (bits == nullptr || bits->data == nullptr || bits->length <= 0 ||
        ((bits->flags & ASN1_STRING_FLAG_BITS_LEFT) != 0 && (bits->flags & 0x07) != 0))
        return nullptr;
    const Bytes key(bits->data, static_cast<std::size_t>(bits->length));
    const ASN1_OBJECT* algorithm = nullptr;
    int parameterType = V_ASN1_UNDEF;
    const void* parameter = nullptr;
    X509_ALGOR_get0(&algorithm, &parameterType, &parameter, info.key->algorithm);
    switch (OBJ_obj2nid(algorithm)) {
    case NID_rsaEncryption:
        if (parameterType != V_ASN1_NULL && parameterType != V_ASN1_UNDEF)
            return nullptr;
        return RsaKeyOf(key);
    case NID_X9_62_id_ecPublicKey:
        if (parameterType != V_ASN1_OBJECT || parameter == nullptr)
            return nullptr;
        return EcKeyOf(static_cast<const ASN1_OBJECT*>(parameter), key);
    case NID_ED25519:
        return parameterType == V_ASN1_UNDEF ? RawKeyOf(EVP_PKEY_ED25519, key) : nullptr;
    case NID_ED448:
        return parameterType == V_ASN1_UNDEF ? RawKeyOf(EVP_PKEY_ED448, key) : nullptr;
    default:
        return nullptr;
    }
}

} // namespace

UniqueEvpPkey PublicKeyOfInfo(std::string_view spkiDer) {
    const OpenSslErrorScope errors;
    if (spkiDer.empty() ||
        spkiDer.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()))
        return nullptr;
    if (UniqueEvpPkey key = KeyOfKnownType(spkiDer))
        return key;
    return ParseWhole<UniqueEvpPkey>(spkiDer, d2i_PUBKEY);
}
