// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// A certificate read with OpenSSL's own certificate layout, field by field, except that the subject
// public key stays what the bytes say (its algorithm identifier and its bit string) instead of
// being decoded into a key, which is most of what d2i_X509 spends on a certificate.
#pragma once

#include "inspect/openssl_ptr.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct LightPublicKey {
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* key;
};

// The members that OpenSSL embeds in its own certificate structure are embedded here as well.
struct LightTbsCertificate {
    ASN1_INTEGER* version;
    ASN1_INTEGER serialNumber;
    X509_ALGOR signature;
    X509_NAME* issuer;
    X509_VAL validity;
    X509_NAME* subject;
    LightPublicKey* publicKey;
    ASN1_BIT_STRING* issuerUid;
    ASN1_BIT_STRING* subjectUid;
    STACK_OF(X509_EXTENSION) * extensions;
};

struct LightCertificate {
    LightTbsCertificate tbs;
    X509_ALGOR signatureAlgorithm;
    ASN1_BIT_STRING signature;
};

struct LightCertificateDelete {
    void operator()(LightCertificate* certificate) const noexcept;
};

using UniqueLightCertificate = std::unique_ptr<LightCertificate, LightCertificateDelete>;

// Decodes one certificate at `*in` and moves `*in` past it, as d2i_X509 does. Null where d2i_X509
// would fail as well; where it succeeds, d2i_X509 succeeds on the same bytes too, short of running
// out of memory (OpenSSL does not reject a certificate whose key does not decode).
UniqueLightCertificate DecodeLightCertificate(const unsigned char** in, long length);

// The DER SubjectPublicKeyInfo of `publicKey`, encoded as OpenSSL encodes a certificate's
// (i2d_X509_PUBKEY); empty when it cannot be encoded.
std::string LightPublicKeyInfoDer(const LightPublicKey& publicKey);

// What EVP_PKEY_bits gives for this key once d2i_X509 has decoded the certificate, for the shapes
// whose answer is certain without OpenSSL's key decoders: RSA keys in strict DER, and uncompressed
// points that lie on P-256, P-384 or P-521. Nothing for any other key, nor for one that OpenSSL
// would fail to decode.
std::optional<int> LightPublicKeyBits(const LightPublicKey& publicKey);

// The public key of a DER SubjectPublicKeyInfo, to check signatures with. RSA keys, EC keys on a
// named curve, Ed25519 and Ed448 keys are made straight from their bytes, which costs a small
// fraction of d2i_PUBKEY's search through OpenSSL's decoders; any other key, and any whose bytes
// do not make a key that way, goes through d2i_PUBKEY. Null where that fails too.
UniqueEvpPkey PublicKeyOfInfo(std::string_view spkiDer);
