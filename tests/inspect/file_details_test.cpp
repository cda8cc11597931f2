// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "inspect/file_details.h"

#include "platform/text_codec.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The DER value and criticality of an extension as OpenSSL's configuration syntax gives it.
struct ExtensionValue {
    // The encoded value inside the extension's OCTET STRING, without the extension's identifier or
    // criticality.
    std::string der;
    bool critical = false;
};

// Lets OpenSSL's configuration parser build an extension from text such as
// "critical,CA:TRUE,pathlen:2". It copies out the encoded value and the criticality flag so the
// test can hand them to CertBuilder as raw bytes. It throws when OpenSSL rejects the text.
ExtensionValue ConfiguredExtension(int nid, const char* value) {
    const UniqueX509Extension extension(X509V3_EXT_nconf_nid(nullptr, nullptr, nid, value));
    if (!extension)
        throw std::runtime_error("X509V3_EXT_nconf_nid");
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension.get());
    // The length comes from ASN1_STRING_length, not a terminator, because the DER may hold zero
    // bytes.
    return {std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                        static_cast<std::size_t>(ASN1_STRING_length(data))),
            X509_EXTENSION_get_critical(extension.get()) != 0};
}

// Returns the raw digest, not hex. Its length is whatever EVP_Digest reports, for example 32 for
// SHA-256 and 20 for SHA-1; EVP_MAX_MD_SIZE bounds both.
std::string Sha256Of(std::string_view bytes, const EVP_MD* md = EVP_sha256()) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr);
    return std::string(reinterpret_cast<const char*>(out), length);
}

// Wraps DER in PEM armour with the given label and no header lines, built in a memory BIO. The
// BIO's buffer is copied into the string before the BIO is freed.
std::string PemOf(const char* label, std::string_view der) {
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio(bio.get(), label, "", reinterpret_cast<const unsigned char*>(der.data()),
                  static_cast<long>(der.size()));
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Builds one certificate carrying every field and a mix of known and unknown extensions, then
// checks the details field by field and extension by extension.
TEST(FileDetails, CertificateFieldsAndExtensionsInOrder) {
    // Each call yields the value OpenSSL would encode for that text. The parsed criticality is
    // passed on only where the text asks for it.
    const ExtensionValue keyUsage =
        ConfiguredExtension(NID_key_usage, "critical,digitalSignature,keyEncipherment");
    const ExtensionValue extendedKeyUsage =
        ConfiguredExtension(NID_ext_key_usage, "serverAuth,1.2.3.4.5");
    const ExtensionValue basicConstraints =
        ConfiguredExtension(NID_basic_constraints, "critical,CA:TRUE,pathlen:2");
    const ExtensionValue subjectKeyId =
        ConfiguredExtension(NID_subject_key_identifier, "0102030405060708090A0B0C0D0E0F1011121314");
    // The address 2001:db8::1 as 16 raw bytes. The explicit length keeps the embedded zero bytes,
    // where a C-string constructor would stop at the first one.
    const std::string ipv6("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01", 16);
    // The last extension has an identifier OpenSSL has no name for, a NULL value and the critical
    // flag, to show how unknown extensions are listed.
    const std::string der =
        CertBuilder()
            .Subject({Attr("2.5.4.6", "JP", V_ASN1_PRINTABLESTRING), Attr("2.5.4.10", "Morvel"),
                      Attr("2.5.4.3", "web.example, inc")})
            .Issuer({Attr("2.5.4.3", "Issuing CA")})
            .Serial(0x1234AB)
            .NotBefore(CertTime::Utc(1704067200)) // 2024-01-01 00:00:00
            .NotAfter(CertTime::Utc(1735689599))  // 2024-12-31 23:59:59
            .San({SanEntry::Dns("web.example"), SanEntry::Ip(std::string("\x0a\x00\x00\x01", 4)),
                  SanEntry::Ip(ipv6), SanEntry::Uri("urn:x:1"), SanEntry::Email("a@b.example"),
                  SanEntry::RegisteredId("1.2.3.4")})
            .RawExtension("2.5.29.15", keyUsage.der, keyUsage.critical)
            .RawExtension("2.5.29.37", extendedKeyUsage.der)
            .RawExtension("2.5.29.19", basicConstraints.der, basicConstraints.critical)
            .RawExtension("2.5.29.14", subjectKeyId.der)
            .RawExtension("1.3.6.1.4.1.99999.1", std::string("\x05\x00", 2), true)
            .BuildDer();

    // The kind passed in is Request, yet the result is expected to be Certificate, so what the
    // bytes decode as decides the kind.
    const FileDetails details = DetailsOfBytes(der, FileKind::Request);
    ASSERT_EQ(details.error, u"");
    EXPECT_EQ(details.kind, FileKind::Certificate);
    // The builder was given C, O, CN in that order. The expected text lists them in reverse, comma
    // separated, with the comma inside the common name escaped by a backslash.
    EXPECT_EQ(details.subject, u"CN=web.example\\, inc,O=Morvel,C=JP");
    EXPECT_EQ(details.issuer, u"CN=Issuing CA");
    // 0x1234AB comes back as upper-case hex digits with no separators, unlike the digests below.
    EXPECT_EQ(details.serial, "1234AB");
    ASSERT_TRUE(details.validity);
    EXPECT_EQ(details.validity->notBefore.time_since_epoch().count(), 1704067200);
    EXPECT_EQ(details.validity->notAfter.time_since_epoch().count(), 1735689599);
    EXPECT_EQ(details.signatureAlgorithm, "sha256WithRSAEncryption");
    // The digests are taken over the whole DER and shown as colon-separated hex.
    EXPECT_EQ(details.sha256, ColonHex(Sha256Of(der)));
    // With EVP_sha1 passed as md, Sha256Of gives the SHA-1 digest, so this line checks the sha1
    // field.
    EXPECT_EQ(details.sha1, ColonHex(Sha256Of(der, EVP_sha1())));
    // 32 bytes at two hex digits each, plus 31 colons, make 64 + 31 = 95 = 32 * 3 - 1 characters.
    EXPECT_EQ(details.sha256.size(), 32u * 3 - 1);

    const ExtensionsDetails& extensions = details.extensions;
    // IP addresses come back as text, dotted for IPv4 and compressed for IPv6. The registered ID
    // is filed under "other" with a label in front.
    const std::vector<AltName> names = {
        {"DNS", u"web.example"}, {"IP", u"10.0.0.1"},       {"IP", u"2001:db8::1"},
        {"URI", u"urn:x:1"},     {"email", u"a@b.example"}, {"other", u"Registered ID:1.2.3.4"}};
    EXPECT_EQ(extensions.subjectAltNames, names);
    EXPECT_EQ(extensions.keyUsage,
              (std::vector<std::string>{"digitalSignature", "keyEncipherment"}));
    EXPECT_EQ(extensions.extendedKeyUsage,
              (std::vector<std::string>{"TLS Web Server Authentication", "1.2.3.4.5"}));
    ASSERT_TRUE(extensions.basicConstraints);
    EXPECT_TRUE(extensions.basicConstraints->ca);
    EXPECT_EQ(extensions.basicConstraints->pathLength, 2);
    // The 20 bytes given to ConfiguredExtension come back as colon-separated upper-case hex.
    EXPECT_EQ(extensions.subjectKeyId,
              "01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F:10:11:12:13:14");
    // No authority key identifier was added, so the field is an empty string.
    EXPECT_EQ(extensions.authorityKeyId, "");
    // Five raw extensions plus the alternative names make six. The list keeps the certificate's
    // own order, with the alternative names first here.
    ASSERT_EQ(extensions.all.size(), 6u);
    EXPECT_EQ(extensions.all[0].oid, "2.5.29.17");
    EXPECT_EQ(extensions.all[0].name, "X509v3 Subject Alternative Name");
    EXPECT_TRUE(extensions.all[1].critical);
    EXPECT_EQ(extensions.all[1].name, "X509v3 Key Usage");
    // Index 2 is the extended key usage, which was added without the critical flag.
    EXPECT_FALSE(extensions.all[2].critical);
    EXPECT_EQ(extensions.all[5].oid, "1.3.6.1.4.1.99999.1");
    // An identifier with no known name is shown in dotted form in the name field too.
    EXPECT_EQ(extensions.all[5].name, "1.3.6.1.4.1.99999.1");
    EXPECT_TRUE(extensions.all[5].critical);
    // An unknown extension's value is its raw DER in colon hex.
    EXPECT_EQ(extensions.all[5].value, u"05:00");
}

// One parameter set: the key to build with, and the type, size, curve and signature algorithm the
// details are expected to report for it. The curve is empty for non-EC keys.
struct KeyCase {
    const char* label;
    KeyParams key;
    const char* type;
    int bits;
    const char* curve;
    const char* signature;
};

// Lets gtest print a failing parameter by its label instead of by its bytes.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.label;
}

class FileDetailsByKey : public testing::TestWithParam<KeyCase> {};

// For one key, checks that these all report the same public key and SPKI hash: its certificate in
// DER and PEM, its private key in three encodings and, for RSA and EC, its request.
TEST_P(FileDetailsByKey, PublicKeyAndIdentityAgreeForCertificateKeyAndRequest) {
    const KeyCase& c = GetParam();
    CertBuilder builder;
    builder.Key(c.key);
    // Ed25519 signs the message itself with no separate digest, so the builder is given an empty
    // digest name.
    if (c.key.kind == KeyParams::Kind::Ed25519)
        builder.Digest("");
    const std::string der = builder.BuildDer();
    const std::string spki = PublicKeyDer(c.key);
    // Every form of this key must report this base64 SHA-256 of its SubjectPublicKeyInfo.
    const std::string expectedHash = Sha256Base64(spki);

    const FileDetails certificate = DetailsOfBytes(der, FileKind::Certificate);
    ASSERT_EQ(certificate.error, u"");
    ASSERT_TRUE(certificate.publicKey);
    EXPECT_EQ(certificate.publicKey->type, c.type);
    EXPECT_EQ(certificate.publicKey->bits, c.bits);
    EXPECT_EQ(certificate.publicKey->curve, c.curve);
    EXPECT_EQ(certificate.signatureAlgorithm, c.signature);
    EXPECT_EQ(certificate.spkiDer, spki);
    EXPECT_EQ(certificate.spkiSha256, expectedHash);
    // The PEM form of the same certificate gives the same details.
    const FileDetails pem = DetailsOfBytes(DerToPem(der), FileKind::Certificate);
    // sha256 is taken over the decoded DER, so the PEM form gives the same value as the DER form.
    EXPECT_EQ(pem.sha256, certificate.sha256);
    EXPECT_EQ(pem.spkiSha256, expectedHash);

    // The three forms are PrivateKeyPem, PrivateKeyDer and a PKCS#8 PrivateKeyInfo in PEM built
    // right here. The lambda runs once, while the initializer list is being built.
    for (const std::string& keyBytes :
         {PrivateKeyPem(c.key), PrivateKeyDer(c.key), PemOf("PRIVATE KEY", [&] {
              // EVP_PKEY2PKCS8 returns a new structure the lambda must free. i2d with a null
              // output pointer allocates the buffer, which is freed with OPENSSL_free once it has
              // been copied.
              PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(TestKey(c.key));
              unsigned char* out = nullptr;
              const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &out);
              std::string bytes(reinterpret_cast<const char*>(out), length);
              OPENSSL_free(out);
              PKCS8_PRIV_KEY_INFO_free(info);
              return bytes;
          }())}) {
        const FileDetails key = DetailsOfBytes(keyBytes, FileKind::Key);
        ASSERT_EQ(key.error, u"");
        EXPECT_EQ(key.kind, FileKind::Key);
        // None of these three encodings carries a password.
        EXPECT_FALSE(key.encrypted);
        ASSERT_TRUE(key.publicKey);
        EXPECT_EQ(key.publicKey->type, c.type);
        EXPECT_EQ(key.publicKey->bits, c.bits);
        EXPECT_EQ(key.spkiSha256, expectedHash);
    }

    // An encrypted key is not an error: it is recognised as a key and flagged. Without its
    // password no public key or SPKI can be derived, so those fields stay empty.
    const FileDetails encrypted = DetailsOfBytes(EncryptedPrivateKeyPem(c.key), FileKind::Key);
    EXPECT_EQ(encrypted.error, u"");
    EXPECT_EQ(encrypted.kind, FileKind::Key);
    EXPECT_TRUE(encrypted.encrypted);
    EXPECT_FALSE(encrypted.publicKey);
    EXPECT_EQ(encrypted.spkiDer, "");

    // The request checks run only for the RSA and EC cases.
    if (c.key.kind != KeyParams::Kind::Ed25519) {
        const std::string csr = CsrDer(c.key, {Attr("2.5.4.3", "req")});
        // The same request is tried as DER and as PEM with the request label.
        for (const std::string& bytes : {csr, PemOf("CERTIFICATE REQUEST", csr)}) {
            const FileDetails request = DetailsOfBytes(bytes, FileKind::Request);
            ASSERT_EQ(request.error, u"");
            EXPECT_EQ(request.kind, FileKind::Request);
            EXPECT_EQ(request.subject, u"CN=req");
            // A PKCS#10 request is signed by its own key, so a freshly made one must verify.
            EXPECT_EQ(request.signatureValid, true);
            EXPECT_EQ(request.spkiSha256, expectedHash);
        }
    }
}

// Ed25519 keys report 256 bits. Both EC cases expect ecdsa-with-SHA256 because the builder's
// digest is left unchanged. Each instantiation is named after its label, for example EcP256.
INSTANTIATE_TEST_SUITE_P(
    Keys, FileDetailsByKey,
    testing::Values(
        KeyCase{"Rsa2048", KeyParams::Rsa(2048), "RSA", 2048, "", "sha256WithRSAEncryption"},
        KeyCase{"EcP256", KeyParams::Ec("P-256"), "EC", 256, "P-256", "ecdsa-with-SHA256"},
        KeyCase{"EcP384", KeyParams::Ec("P-384"), "EC", 384, "P-384", "ecdsa-with-SHA256"},
        KeyCase{"Ed25519", KeyParams::Ed25519(), "Ed25519", 256, "", "ED25519"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

// Builds a request through OpenSSL directly so that it carries an extension request with
// alternative names. The test then corrupts its signature.
TEST(FileDetails, RequestWithExtensionsAndABrokenSignature) {
    EVP_PKEY* key = TestKey(KeyParams::Ec("P-256"));
    const UniqueX509Req request(X509_REQ_new());
    X509_REQ_set_version(request.get(), X509_REQ_VERSION_1);
    X509_REQ_set_subject_name(request.get(), MakeName({Attr("2.5.4.3", "asks")}).get());
    X509_REQ_set_pubkey(request.get(), key);
    // X509_REQ_add_extensions encodes the stack into a request attribute, so the stack and its
    // extensions can be freed right after.
    STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
    sk_X509_EXTENSION_push(extensions, X509V3_EXT_nconf_nid(nullptr, nullptr, NID_subject_alt_name,
                                                            "DNS:a.example,IP:192.0.2.7"));
    X509_REQ_add_extensions(request.get(), extensions);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    // Signing fills in the signature algorithm and value. A non-positive return means nothing was
    // signed.
    ASSERT_GT(X509_REQ_sign(request.get(), key, EVP_sha256()), 0);
    unsigned char* out = nullptr;
    const int length = i2d_X509_REQ(request.get(), &out);
    // i2d_X509_REQ allocated out. Its bytes are copied into the string and the buffer is freed.
    std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
    OPENSSL_free(out);

    const FileDetails details = DetailsOfBytes(der, FileKind::Request);
    ASSERT_EQ(details.error, u"");
    EXPECT_EQ(details.signatureValid, true);
    EXPECT_EQ(details.extensions.subjectAltNames,
              (std::vector<AltName>{{"DNS", u"a.example"}, {"IP", u"192.0.2.7"}}));
    EXPECT_EQ(details.signatureAlgorithm, "ecdsa-with-SHA256");

    // Changing the last byte of the signature leaves a request whose signature does not verify.
    der.back() = static_cast<char>(der.back() ^ 0x01);
    // The signature is the request's last field, so the flipped byte lies inside it and the rest
    // still parses.
    const FileDetails broken = DetailsOfBytes(der, FileKind::Request);
    // A failed signature is reported through signatureValid, not as a reading error.
    ASSERT_EQ(broken.error, u"");
    EXPECT_EQ(broken.signatureValid, false);
}

TEST(FileDetails, NamesKeepControlBidiAndInvisibleCharactersExactly) {
    // Escape, BEL, a right-to-left override and a soft hyphen inside a common name. The literal is
    // split after "\xae" because c, b and a are hex digits and would otherwise lengthen that
    // escape.
    const std::string common = "a\x1b]0;owned\x07 b \xe2\x80\xae"
                               "cba \xc2\xad"
                               "x";
    const std::string der = CertBuilder().Subject({Attr("2.5.4.3", common)}).BuildDer();
    const FileDetails details = DetailsOfBytes(der, FileKind::Certificate);
    ASSERT_EQ(details.error, u"");
    // Only the ";" is escaped, as RFC 4514 asks; every other character is kept as it is.
    EXPECT_EQ(details.subject, u"CN=a\x1b]0\\;owned\x07 b \u202e"
                               u"cba \u00adx");
    // With only a subject given, the certificate is expected to name itself as issuer, escaped the
    // same way.
    EXPECT_EQ(details.issuer, details.subject);
}

TEST(FileDetails, FilesThatHoldNothingKnownOrCannotBeRead) {
    TempFolder folder;
    WriteFileBytes(folder.path() / "text.crt", "hello");
    WriteFileBytes(folder.path() / "empty.key", "");
    WriteFileBytes(folder.path() / "notes.txt", "hello");
    struct Case {
        const char* name;
        FileKind kind;
        std::u16string error;
    };
    // When the content gives nothing, the kind follows the file name's extension: .crt, .key and
    // .csr give Certificate, Key and Request. Each error text is a sentence ending with no file
    // name in it; the path field carries the name.
    for (const Case& c : {Case{"text.crt", FileKind::Certificate,
                               u"is not a certificate, private key or certificate request"},
                          Case{"empty.key", FileKind::Key, u"is empty"},
                          Case{"missing.csr", FileKind::Request,
                               u"cannot be opened (No such file or directory)"}}) {
        const FileDetails details = ReadFileDetails(folder.path() / c.name);
        EXPECT_EQ(details.kind, c.kind) << c.name;
        EXPECT_EQ(details.error, c.error) << c.name;
        // The path is kept on every outcome, failures included.
        EXPECT_EQ(details.path, folder.path() / c.name);
    }
    // A folder path gets its own error text.
    EXPECT_EQ(ReadFileDetails(folder.path()).error, u"is a folder");
}

// PrivateKeyPem and PublicKeyDer with the same KeyParams give the same key pair. That lets the
// hash read from the file be compared with one made from the public key alone.
TEST(FileDetails, ReadsAKeyFileOfTheFolder) {
    TempFolder folder;
    WriteFileBytes(folder.path() / "web.key", PrivateKeyPem(KeyParams::Ec("P-384")));
    const FileDetails details = ReadFileDetails(folder.path() / "web.key");
    ASSERT_EQ(details.error, u"");
    EXPECT_EQ(details.kind, FileKind::Key);
    EXPECT_EQ(details.spkiSha256, Sha256Base64(PublicKeyDer(KeyParams::Ec("P-384"))));
}

} // namespace
