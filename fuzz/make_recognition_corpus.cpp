// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Writes the recognition fuzzer's seed corpus into a folder: what can be dropped on the window
// (certificates and bundles in DER and PEM, keys in every form the recognition takes, encrypted
// ones included, requests, parameters before a key) and a few refusals.
//
//   quillet_fuzz_recognition_corpus FOLDER
#include "inspect/openssl_ptr.h"
#include "seed_corpus.h"
#include "support/cert_builder.h"

#include <openssl/pem.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs `write` against a fresh memory BIO and returns everything it wrote as a string. A BIO that
// cannot be made, or a writer that returns zero or less, throws; MadeSeed then prefixes the error
// with the seed's name.
std::string Written(const std::function<int(BIO*)>& write) {
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) <= 0)
        throw std::runtime_error("writing failed");
    char* data = nullptr;
    // BIO_get_mem_data points `data` into the BIO's own buffer, so the string must be copied out
    // before `bio` is freed when this function returns.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Wraps `der` in a PEM block under any label, with optional header text. This lets the seeds use
// labels the typed writers do not produce, such as NEW CERTIFICATE REQUEST or X509 CRL.
std::string Pem(const char* label, const std::string& der, const char* headers = "") {
    return Written([&](BIO* bio) {
        return PEM_write_bio(bio, label, headers,
                             reinterpret_cast<const unsigned char*>(der.data()),
                             static_cast<long>(der.size()));
    });
}

using Seed = std::pair<const char*, std::function<std::string()>>;

// Each seed pairs a file name with a builder that main runs later, so a failure is reported under
// that name. The key parameters and subject are made once here and captured by value into the
// lambdas that need them.
std::vector<Seed> Seeds() {
    const KeyParams rsa = KeyParams::Rsa(2048);
    const KeyParams ec = KeyParams::Ec("P-256");
    const NameList subject = {Attr("2.5.4.3", "seed")};
    return {
        {"cert.der", [] { return CertBuilder().BuildDer(); }},
        {"cert.pem", [] { return DerToPem(CertBuilder().BuildDer()); }},
        {"bundle.pem",
         [subject] {
             // Two certificates back to back in one file: one with the set subject, one with an
             // Ed25519 key and an empty digest name.
             return DerToPem(CertBuilder().Subject(subject).BuildDer()) +
                    DerToPem(CertBuilder().Key(KeyParams::Ed25519()).Digest("").BuildDer());
         }},
        {"trusted.pem",
         [] {
             // The server-auth trust setting makes PEM_write_bio_X509_AUX append auxiliary trust
             // data after the certificate, so the seed is a trusted-certificate block rather than
             // a plain one.
             UniqueX509 certificate = CertBuilder().Build();
             X509_add1_trust_object(certificate.get(), OBJ_nid2obj(NID_server_auth));
             return Written(
                 [&](BIO* bio) { return PEM_write_bio_X509_AUX(bio, certificate.get()); });
         }},
        {"pkcs8.pem", [rsa] { return PrivateKeyPem(rsa); }},
        {"pkcs8.der", [ec] { return PrivateKeyDer(ec); }},
        {"traditional.pem",
         [ec] {
             return Written([&](BIO* bio) {
                 // Writes the key in its algorithm-specific form rather than PKCS#8; the null
                 // cipher leaves it unencrypted.
                 return PEM_write_bio_PrivateKey_traditional(bio, TestKey(ec), nullptr, nullptr, 0,
                                                             nullptr, nullptr);
             });
         }},
        {"encrypted-traditional.pem",
         [ec] {
             // A mutable char array because the traditional writer takes the passphrase as a
             // non-const unsigned char pointer. The length passed below counts its characters, not
             // the terminating NUL.
             static char passphrase[] = "secret";
             return Written([&](BIO* bio) {
                 return PEM_write_bio_PrivateKey_traditional(
                     bio, TestKey(ec), EVP_aes_128_cbc(),
                     reinterpret_cast<unsigned char*>(passphrase), 6, nullptr, nullptr);
             });
         }},
        {"encrypted-pkcs8.pem",
         [ec] {
             return Written([&](BIO* bio) {
                 // The PKCS#8 writer takes the passphrase as a plain char pointer and here
                 // encrypts with AES-256-CBC, while the traditional seed uses AES-128-CBC.
                 return PEM_write_bio_PKCS8PrivateKey(bio, TestKey(ec), EVP_aes_256_cbc(), "secret",
                                                      6, nullptr, nullptr);
             });
         }},
        {"parameters-and-key.pem",
         [ec] {
             // Parameter blocks come before the key in one file: first the EC key's own
             // parameters, then a hand-made DSA PARAMETERS block, then the PKCS#8 key.
             return Written([&](BIO* bio) { return PEM_write_bio_Parameters(bio, TestKey(ec)); }) +
                    Pem("DSA PARAMETERS", "\x30\x03\x02\x01\x05") + PrivateKeyPem(ec);
         }},
        {"request.der", [rsa, subject] { return CsrDer(rsa, subject); }},
        {"request.pem",
         [rsa, subject] { return Pem("NEW CERTIFICATE REQUEST", CsrDer(rsa, subject)); }},
        {"all.pem",
         [rsa, subject] {
             // Mixes three kinds in one file: a certificate, a private key and a request. The
             // request is labelled CERTIFICATE REQUEST here, while request.pem uses NEW
             // CERTIFICATE REQUEST.
             return DerToPem(CertBuilder().BuildDer()) + PrivateKeyPem(rsa) +
                    Pem("CERTIFICATE REQUEST", CsrDer(rsa, subject));
         }},
        {"crl.pem", [] { return Pem("X509 CRL", "\x30\x00"); }},
        {"text.txt", [] { return std::string("subject=CN = x\n-----BEGIN \n"); }},
    };
}

} // namespace

int main(int argc, char** argv) {
    return WriteSeedCorpus(argc, argv, [](const SeedWriter& write) {
        // Seeds() is called once. Each builder runs inside MadeSeed and its bytes are written
        // under its name. The first throw ends the loop, and WriteSeedCorpus then returns 1.
        for (const auto& [name, build] : Seeds())
            write(name, MadeSeed(name, build));
    });
}
