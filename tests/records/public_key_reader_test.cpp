// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/public_key_reader.h"

#include "support/cert_builder.h"

#include <openssl/pem.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

std::string BioBytes(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// The key in OpenSSL's traditional PEM form, encrypted with `passphrase` when there is one.
std::string TraditionalPem(const KeyParams& key, const char* passphrase = nullptr) {
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey_traditional(
        bio.get(), TestKey(key), passphrase ? EVP_aes_256_cbc() : nullptr,
        reinterpret_cast<const unsigned char*>(passphrase),
        passphrase ? static_cast<int>(std::strlen(passphrase)) : 0, nullptr, nullptr);
    return BioBytes(bio.get());
}

std::string TraditionalDer(const KeyParams& key) {
    unsigned char* raw = nullptr;
    const int length = i2d_PrivateKey(TestKey(key), &raw);
    const UniqueOpenSslBytes der(raw);
    return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
}

// A request signed with an Ed25519 key (which takes no separate digest).
std::string Ed25519CsrDer(const KeyParams& key) {
    const UniqueX509Req request(X509_REQ_new());
    X509_REQ_set_pubkey(request.get(), TestKey(key));
    X509_REQ_sign(request.get(), TestKey(key), nullptr);
    unsigned char* raw = nullptr;
    const int length = i2d_X509_REQ(request.get(), &raw);
    const UniqueOpenSslBytes der(raw);
    return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
}

std::string CsrPem(const std::string& der) {
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio(bio.get(), "CERTIFICATE REQUEST", "",
                  reinterpret_cast<const unsigned char*>(der.data()),
                  static_cast<long>(der.size()));
    return BioBytes(bio.get());
}

// Whatever form a key or request file has, the public key read for pairing alone is the one its
// whole record gives, and so is whether it is encrypted or faulty.
TEST(PublicKeyReaderTest, GivesWhatTheWholeRecordGivesForEveryForm) {
    const KeyParams rsa = KeyParams::Rsa(2048);
    const KeyParams p256 = KeyParams::Ec("P-256");
    const KeyParams p384 = KeyParams::Ec("P-384");
    const KeyParams ed25519 = KeyParams::Ed25519();
    const NameList subject = {Attr("2.5.4.3", "request")};
    const struct {
        const char* what;
        std::string bytes;
        FileKind kind;
    } cases[] = {
        {"RSA PKCS #8 PEM", PrivateKeyPem(rsa), FileKind::Key},
        {"RSA PKCS #8 DER", PrivateKeyDer(rsa), FileKind::Key},
        {"RSA traditional PEM", TraditionalPem(rsa), FileKind::Key},
        {"RSA traditional DER", TraditionalDer(rsa), FileKind::Key},
        {"P-256 PKCS #8 PEM", PrivateKeyPem(p256), FileKind::Key},
        {"P-384 PKCS #8 DER", PrivateKeyDer(p384), FileKind::Key},
        {"P-256 traditional PEM", TraditionalPem(p256), FileKind::Key},
        {"P-384 traditional DER", TraditionalDer(p384), FileKind::Key},
        {"EC parameters first",
         "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n"
         "-----END EC PARAMETERS-----\n" +
             TraditionalPem(p256),
         FileKind::Key},
        {"text before the block", "a comment\n" + PrivateKeyPem(p256), FileKind::Key},
        {"Ed25519", PrivateKeyPem(ed25519), FileKind::Key},
        {"encrypted PKCS #8", EncryptedPrivateKeyPem(p256, "pw"), FileKind::Key},
        {"encrypted traditional", TraditionalPem(rsa, "pw"), FileKind::Key},
        {"a request in a key file", CsrDer(p256, subject), FileKind::Key},
        {"a damaged key", PrivateKeyPem(p256).substr(0, 60) + "\n-----END PRIVATE KEY-----\n",
         FileKind::Key},
        {"junk key", "junk", FileKind::Key},
        {"empty key", "", FileKind::Key},
        {"RSA request DER", CsrDer(rsa, subject), FileKind::Request},
        {"P-384 request PEM", CsrPem(CsrDer(p384, subject)), FileKind::Request},
        {"Ed25519 request", Ed25519CsrDer(ed25519), FileKind::Request},
        {"a key in a request file", PrivateKeyPem(p256), FileKind::Request},
        {"junk request",
         "-----BEGIN CERTIFICATE REQUEST-----\nAAAA\n"
         "-----END CERTIFICATE REQUEST-----\n",
         FileKind::Request},
    };
    for (const auto& c : cases) {
        const FileRecord record = RecordOfBytes(c.bytes, c.kind);
        const FilePublicKey light = PublicKeyOfBytes(c.bytes, c.kind);
        EXPECT_EQ(light.fault, record.fault) << c.what;
        EXPECT_EQ(light.encrypted, record.key && record.key->state == KeyState::Encrypted)
            << c.what;
        EXPECT_EQ(light.spkiDer, record.PublicKeyInfo()) << c.what;
    }
    // The forms the light path reads all give a key.
    EXPECT_EQ(PublicKeyOfBytes(TraditionalDer(p256), FileKind::Key).spkiDer, PublicKeyDer(p256));
    EXPECT_EQ(PublicKeyOfBytes(PrivateKeyPem(rsa), FileKind::Key).spkiDer, PublicKeyDer(rsa));
}

} // namespace
