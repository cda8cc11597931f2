// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/file_record.h"

#include "platform/text_codec.h"

#include "support/cert_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::string View(const std::array<unsigned char, 32>& digest) {
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// A certificate with a little of everything a record holds.
std::string SampleDer() {
    return CertBuilder()
        .Key(KeyParams::Ec("P-256"))
        .Subject({Attr("2.5.4.10", "Example"), Attr("2.5.4.3", "web01.example.com")})
        .Issuer({Attr("2.5.4.3", "Example CA")})
        .Serial(0x1234)
        .San({SanEntry::Dns("web01.example.com")})
        .RawExtension("2.5.29.15", std::string("\x03\x02\x05\xa0", 4), true)
        .BuildDer();
}

TEST(FileRecordTest, KindIsTheExactExtensionOfTheNameAlone) {
    const struct {
        const char* path;
        std::optional<FileKind> kind;
    } cases[] = {
        {"/f/web.crt", FileKind::Certificate},
        {"/f/web.key", FileKind::Key},
        {"/f/web.csr", FileKind::Request},
        {"/store.crt/web.key", FileKind::Key},
        {"/store.crt/web.csr", FileKind::Request},
        {"/f/x.crt.key", FileKind::Key},
        {"/f/x.key.crt", FileKind::Certificate},
        {"/f/web.CRT", std::nullopt},
        {"/f/.crt", std::nullopt},
        {"/f/web.crt.bak", std::nullopt},
        {"/f/web", std::nullopt},
        {"/store.crt/web.pem", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileKindOfName(c.path), c.kind) << c.path;
}

// Every field of a certificate's record is what OpenSSL's full decoder gives for it, from DER and
// from PEM alike.
TEST(FileRecordTest, ACertificateFromDerOrPemHoldsWhatTheFullDecoderReads) {
    const std::string der = SampleDer();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    const UniqueX509 x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(x509);
    const FileDetails full = DetailsOfCertificate(x509.get(), der);

    // PEM with Windows line ends and trailing blanks, as some tools write it.
    std::string crlf;
    for (const char c : DerToPem(der))
        crlf += c == '\n' ? std::string(" \r\n") : std::string(1, c);
    for (const std::string& bytes : {der, DerToPem(der), "text before\n" + DerToPem(der), crlf}) {
        const FileRecord record = RecordOfBytes(bytes, FileKind::Certificate);
        ASSERT_TRUE(record.ok()) << Utf16ToUtf8(record.FaultText());
        ASSERT_TRUE(record.certificate);
        const CertificateRecord& c = *record.certificate;
        EXPECT_EQ(c.der, der);
        EXPECT_EQ(c.pem, bytes != der);
        EXPECT_EQ(c.certificatesInFile, 1u);
        EXPECT_EQ(c.subject, full.subject);
        EXPECT_EQ(c.issuer, full.issuer);
        EXPECT_EQ(c.subjectCommonName, u"web01.example.com");
        EXPECT_EQ(c.issuerCommonName, u"Example CA");
        EXPECT_EQ(c.serial, full.serial);
        EXPECT_EQ(c.serial, "1234");
        EXPECT_EQ(c.validity, full.validity);
        EXPECT_EQ(c.signatureAlgorithm, full.signatureAlgorithm);
        EXPECT_EQ(c.spkiDer, full.spkiDer);
        EXPECT_EQ(c.spkiDer, PublicKeyDer(KeyParams::Ec("P-256")));
        EXPECT_EQ(Sha256Base64(c.spkiDer), full.spkiSha256);
        EXPECT_EQ(DigestText(c.sha256), full.sha256);
        EXPECT_EQ(DigestText(c.sha1), full.sha1);
        ASSERT_EQ(c.extensions.size(), full.extensions.all.size());
        for (std::size_t i = 0; i < c.extensions.size(); ++i) {
            EXPECT_EQ(c.extensions[i].oid, full.extensions.all[i].oid);
            EXPECT_EQ(c.extensions[i].critical, full.extensions.all[i].critical);
            const X509_EXTENSION* extension = X509_get_ext(x509.get(), static_cast<int>(i));
            const ASN1_OCTET_STRING* value =
                X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
            EXPECT_EQ(c.extensions[i].value,
                      std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                  static_cast<std::size_t>(ASN1_STRING_length(value))));
        }
        EXPECT_TRUE(c.extensions.back().critical);
        // The full view made from the record is the full decoder's.
        const FileDetails details = DetailsOfRecord(record, "/f/web.crt");
        EXPECT_EQ(details.extensions, full.extensions);
        EXPECT_EQ(details.publicKey, full.publicKey);
        EXPECT_EQ(details.path, fs::path("/f/web.crt"));
    }
}

TEST(FileRecordTest, APemBundleIsItsFirstCertificateWithItsCount) {
    const CertAuthority root = CertBuilder().Subject({Attr("2.5.4.3", "Root")}).BuildAuthority();
    const std::string leaf =
        CertBuilder().Subject({Attr("2.5.4.3", "Leaf")}).SignedBy(root).BuildDer();
    const std::string bundle = DerToPem(leaf) + PrivateKeyPem(KeyParams::Rsa(2048)) +
                               DerToPem(CertificateDer(root.cert.get()));
    const FileRecord record = RecordOfBytes(bundle, FileKind::Certificate);
    ASSERT_TRUE(record.certificate);
    EXPECT_EQ(record.certificate->der, leaf);
    EXPECT_EQ(record.certificate->certificatesInFile, 2u);
    EXPECT_EQ(record.certificate->issuerCommonName, u"Root");
    // Without a name that says what it is, the bytes say it.
    EXPECT_EQ(RecordOfBytes(bundle, std::nullopt).kind, FileKind::Certificate);
}

// What a check of deployed files reads of any file: every certificate, DER or PEM, blocks of
// other kinds passed over, and a certificate block that does not decode counted without ending
// the reading.
TEST(FileRecordTest, EveryCertificateOfAFileIsReadAndDamagedBlocksAreCounted) {
    const CertAuthority root = CertBuilder().Subject({Attr("2.5.4.3", "Root")}).BuildAuthority();
    const std::string rootDer = CertificateDer(root.cert.get());
    const std::string leaf =
        CertBuilder().Subject({Attr("2.5.4.3", "Leaf")}).SignedBy(root).BuildDer();
    std::string trusted = DerToPem(rootDer);
    trusted.replace(trusted.find("CERTIFICATE"), 11, "TRUSTED CERTIFICATE");
    trusted.replace(trusted.rfind("CERTIFICATE"), 11, "TRUSTED CERTIFICATE");
    const std::string damaged = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    const std::string key = PrivateKeyPem(KeyParams::Ec("P-256"));
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> certificates;
        bool damaged;
    } cases[] = {
        {"DER", leaf, {leaf}, false},
        {"a bundle with a key between",
         DerToPem(leaf) + key + DerToPem(rootDer),
         {leaf, rootDer},
         false},
        {"a trusted certificate", trusted, {rootDer}, false},
        {"a damaged block between two",
         DerToPem(leaf) + damaged + DerToPem(rootDer),
         {leaf, rootDer},
         true},
        {"a key", key, {}, false},
        {"a request", CsrDer(KeyParams::Ec("P-256"), {Attr("2.5.4.3", "r")}), {}, false},
        {"text", "hello\n", {}, false},
        {"nothing", "", {}, false},
    };
    for (const auto& c : cases) {
        const CertificatesRead read = CertificatesOfBytes(c.bytes);
        std::vector<std::string> ders;
        for (const auto& certificate : read.certificates) {
            ders.push_back(certificate->der);
            EXPECT_EQ(certificate->pem, c.bytes != leaf) << c.what;
            EXPECT_EQ(certificate->certificatesInFile, c.certificates.size()) << c.what;
            EXPECT_TRUE(certificate->validity) << c.what;
        }
        EXPECT_EQ(ders, c.certificates) << c.what;
        EXPECT_EQ(read.damaged, c.damaged) << c.what;
    }
    // PEM text alone: the DER certificate holds none.
    EXPECT_TRUE(CertificatesOfPemText(leaf).certificates.empty());
}

TEST(FileRecordTest, AKeyIsItsPublicKeyOrEncrypted) {
    for (const KeyParams& params :
         {KeyParams::Rsa(2048), KeyParams::Ec("P-384"), KeyParams::Ed25519()}) {
        for (const std::string& bytes : {PrivateKeyPem(params), PrivateKeyDer(params)}) {
            const FileRecord record = RecordOfBytes(bytes, FileKind::Key);
            ASSERT_TRUE(record.key) << Utf16ToUtf8(record.FaultText());
            EXPECT_EQ(record.key->state, KeyState::Readable);
            EXPECT_EQ(record.key->spkiDer, PublicKeyDer(params));
            EXPECT_EQ(record.PublicKeyInfo(), PublicKeyDer(params));
            EXPECT_EQ(View(*record.PublicKeyInfoSha256()), View(record.key->spkiSha256));
            EXPECT_GT(record.key->publicKey.bits, 0);
        }
        const FileRecord encrypted = RecordOfBytes(EncryptedPrivateKeyPem(params), FileKind::Key);
        ASSERT_TRUE(encrypted.key);
        EXPECT_EQ(encrypted.key->state, KeyState::Encrypted);
        EXPECT_TRUE(encrypted.PublicKeyInfo().empty());
        EXPECT_EQ(encrypted.PublicKeyInfoSha256(), nullptr);
        EXPECT_TRUE(DetailsOfRecord(encrypted, "/f/web.key").encrypted);
    }
}

TEST(FileRecordTest, ARequestHoldsItsSubjectKeyAndWhetherItsSignatureHolds) {
    const KeyParams key = KeyParams::Ec("P-256");
    const std::string der = CsrDer(key, {Attr("2.5.4.3", "web01")});
    for (const std::string& bytes : {der, "-----BEGIN CERTIFICATE REQUEST-----\n" + Base64(der) +
                                              "\n-----END CERTIFICATE REQUEST-----\n"}) {
        const FileRecord record = RecordOfBytes(bytes, FileKind::Request);
        ASSERT_TRUE(record.request) << Utf16ToUtf8(record.FaultText());
        EXPECT_EQ(record.request->der, der);
        EXPECT_EQ(record.request->subject, u"CN=web01");
        EXPECT_EQ(record.request->subjectCommonName, u"web01");
        EXPECT_EQ(record.request->spkiDer, PublicKeyDer(key));
        EXPECT_EQ(record.request->signatureValid, std::optional<bool>(true));
        EXPECT_EQ(DetailsOfRecord(record, "/f/web.csr").subject, u"CN=web01");
    }
}

// Each fault is a code, with one text from one table.
TEST(FileRecordTest, FaultsAreTypedWithTheirTexts) {
    const std::string der = SampleDer();
    const struct {
        const char* what;
        std::string bytes;
        FileKind kind;
        FileFault fault;
        std::u16string text;
    } cases[] = {
        {"empty", "", FileKind::Key, FileFault::Empty, u"is empty"},
        {"text", "hello\n", FileKind::Certificate, FileFault::NotRecognised,
         u"is not a certificate, private key or certificate request"},
        {"a key named as a certificate", PrivateKeyPem(KeyParams::Rsa(2048)), FileKind::Certificate,
         FileFault::WrongKind, u"holds a private key"},
        {"a certificate named as a key", der, FileKind::Key, FileFault::WrongKind,
         u"holds a certificate"},
        {"a certificate named as a request", DerToPem(der), FileKind::Request, FileFault::WrongKind,
         u"holds a certificate"},
        {"an unknown block", "-----BEGIN PKCS7-----\nMAA=\n-----END PKCS7-----\n",
         FileKind::Certificate, FileFault::UnknownPemBlock,
         u"holds a PEM block \"PKCS7\", which is not a certificate, private key or certificate "
         u"request"},
        {"a damaged certificate block",
         "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n", FileKind::Certificate,
         FileFault::UnreadablePemBlock, u"holds a PEM block \"CERTIFICATE\" that cannot be read"},
        {"a truncated certificate", der.substr(0, der.size() - 1), FileKind::Certificate,
         FileFault::NotRecognised, u"is not a certificate, private key or certificate request"},
    };
    for (const auto& c : cases) {
        const FileRecord record = RecordOfBytes(c.bytes, c.kind);
        EXPECT_EQ(record.fault, c.fault) << c.what;
        EXPECT_EQ(record.kind, c.kind) << c.what;
        EXPECT_EQ(record.FaultText(), c.text) << c.what;
        EXPECT_FALSE(record.certificate || record.key || record.request) << c.what;
        EXPECT_EQ(DetailsOfRecord(record, "/f/x").error, c.text) << c.what;
    }
}

TEST(FileRecordTest, AReadHasTheStampOfWhatItReadOrTheFaultOfTheFile) {
    const TempFolder folder;
    const fs::path file = folder.path() / "web.crt";
    WriteFileBytes(file, DerToPem(SampleDer()));
    std::string seen;
    const FileRecord record =
        ReadFileRecord(file, FileKind::Certificate,
                       [&](std::string_view bytes, const FileReadResult&) { seen = bytes; });
    ASSERT_TRUE(record.certificate);
    EXPECT_EQ(seen, ReadFileBytes(file));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(record.stamp, StampOfStatus(status));
    EXPECT_EQ(ReadFileRecord(file), record);

    const FileRecord missing = ReadFileRecord(folder.path() / "gone.key");
    EXPECT_EQ(missing.kind, FileKind::Key);
    EXPECT_EQ(missing.fault, FileFault::OpenFailed);
    EXPECT_EQ(missing.FaultText(), u"cannot be opened (No such file or directory)");
    fs::create_directory(folder.path() / "dir.csr");
    EXPECT_EQ(ReadFileRecord(folder.path() / "dir.csr").FaultText(), u"is a folder");
    const fs::path large = folder.path() / "large.crt";
    WriteFileBytes(large, "");
    fs::resize_file(large, kMaxReadFileSize + 1);
    EXPECT_EQ(ReadFileRecord(large).FaultText(), u"is larger than 4 MiB");
}

} // namespace
