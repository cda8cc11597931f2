// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/certificate_subject.h"

#include "inspect/parse_whole.h"
#include "records/file_record.h"

#include "support/cert_builder.h"
#include "support/temp_folder.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace {

// One P-256 key shared by every certificate, private key and CSR built in this file.
const KeyParams kKey = KeyParams::Ec("P-256");

// Builds a DER certificate with subject O=Example plus a CN of the given ASN.1 string type, and
// issuer CN "Issuer of <name>".
std::string Certificate(const std::string& commonName, int type = V_ASN1_UTF8STRING) {
    // Each char becomes one UTF-16 unit before Bmp encodes it, which suits ASCII names such as
    // "web".
    const std::string value = type == V_ASN1_BMPSTRING
                                  ? Bmp(std::u16string(commonName.begin(), commonName.end()))
                                  : commonName;
    return CertBuilder()
        .Key(kKey)
        .Subject({Attr("2.5.4.10", "Example"), Attr("2.5.4.3", value, type)})
        .Issuer({Attr("2.5.4.3", "Issuer of " + commonName)})
        .BuildDer();
}

// The certificate as a "TRUSTED CERTIFICATE" block, with OpenSSL's trust settings after it.
std::string TrustedPem(const std::string& der) {
    // The DER is parsed whole so that trust settings can be attached to it.
    const UniqueX509 certificate = ParseWhole<UniqueX509>(der, d2i_X509);
    // Adding a trust object makes the PEM writer emit the trusted-certificate form with auxiliary
    // data.
    X509_add1_trust_object(certificate.get(), OBJ_nid2obj(NID_server_auth));
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509_AUX(bio.get(), certificate.get());
    char* data = nullptr;
    // data points into the BIO's buffer, so it is copied into the string before the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

} // namespace

// For every form, SubjectOfBytes must agree with the full record on subject DER, hash and shape.
// In a bundle, that means the first certificate. The shape must be a concrete one, never
// kAnyNameShape.
TEST(CertificateSubject, IsTheSubjectOfTheRecordWhateverTheForm) {
    const std::string web = Certificate("web");
    const std::string other = Certificate("other");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"DER", web},
        {"PEM", DerToPem(web)},
        {"PEM bundle: its first certificate", DerToPem(web) + DerToPem(other)},
        {"text and a key before it", "issued today\n" + PrivateKeyPem(kKey) + DerToPem(web)},
        {"trusted certificate", TrustedPem(web)},
        {"a name in a BMPString", Certificate("web", V_ASN1_BMPSTRING)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileRecord record = RecordOfBytes(c.bytes, FileKind::Certificate);
        // ASSERT leaves the whole test body, so a form that yields no record ends the remaining
        // cases too.
        ASSERT_NE(record.certificate, nullptr);
        const CertificateSubject subject = SubjectOfBytes(c.bytes);
        EXPECT_TRUE(subject.found);
        EXPECT_EQ(subject.subjectDer, record.certificate->subjectDer);
        EXPECT_EQ(NameHashOfDer(subject.subjectDer), record.certificate->subjectHash);
        EXPECT_EQ(subject.shape, NameShapeOfDer(record.certificate->subjectDer));
        EXPECT_NE(subject.shape, kAnyNameShape);
    }
}

// Names that OpenSSL takes for the same have the same shape, however their values are encoded
// and in whatever order the attributes of one relative name come; names of other structures
// differ; a name that is not strict DER may be any.
TEST(CertificateSubject, EqualNamesHaveEqualShapes) {
    // i2d_X509_NAME allocates the output when bytes is null; owner frees it after the string copy.
    const auto der = [](const NameList& attributes) {
        const UniqueX509Name name = MakeName(attributes);
        unsigned char* bytes = nullptr;
        const int length = i2d_X509_NAME(name.get(), &bytes);
        const UniqueOpenSslBytes owner(bytes);
        return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    };
    const auto shape = [&](const NameList& attributes) { return NameShapeOfDer(der(attributes)); };
    const NameList name{Attr("2.5.4.10", "Example"), Attr("2.5.4.3", "Web")};
    // Differs from name in letter case, spacing and string types.
    const NameList sameName{Attr("2.5.4.10", "EXAMPLE", V_ASN1_PRINTABLESTRING),
                            Attr("2.5.4.3", Bmp(u"  web "), V_ASN1_BMPSTRING)};
    // This first asserts that OpenSSL's hash already treats the two names as equal, and only then
    // compares their shapes.
    ASSERT_EQ(NameHashOfDer(der(name)), NameHashOfDer(der(sameName)));
    EXPECT_EQ(shape(name), shape(sameName));
    const std::string web = Certificate("web");
    const std::string bmp = Certificate("web", V_ASN1_BMPSTRING);
    EXPECT_EQ(NameHashOfDer(SubjectOfBytes(bmp).subjectDer),
              NameHashOfDer(SubjectOfBytes(web).subjectDer));
    // The BMPString certificate encodes its subject differently, yet hash and shape still agree.
    EXPECT_NE(SubjectOfBytes(bmp).subjectDer, SubjectOfBytes(web).subjectDer);
    EXPECT_EQ(SubjectOfBytes(bmp).shape, SubjectOfBytes(web).shape);
    // One relative name of two attributes, in either order.
    EXPECT_EQ(
        shape({Attr("2.5.4.10", "Example"), Attr("2.5.4.3", "Web", V_ASN1_UTF8STRING, true)}),
        shape({Attr("2.5.4.3", "Web"), Attr("2.5.4.10", "Example", V_ASN1_UTF8STRING, true)}));
    // These differ from name in structure: a lone CN, O and CN reversed as separate relative
    // names, O and CN joined in one relative name, and OU in place of CN.
    for (const NameList& other :
         {NameList{Attr("2.5.4.3", "Web")},
          NameList{Attr("2.5.4.3", "Web"), Attr("2.5.4.10", "Example")},
          NameList{Attr("2.5.4.10", "Example"), Attr("2.5.4.3", "Web", V_ASN1_UTF8STRING, true)},
          NameList{Attr("2.5.4.10", "Example"), Attr("2.5.4.11", "Web")}})
        EXPECT_NE(shape(other), shape(name));
    // A length in long form where the short one would do is not DER.
    EXPECT_EQ(NameShapeOfDer(std::string("\x30\x81\x00", 3)), kAnyNameShape);
    // Bytes that are no name at all have no concrete shape and hash to 0.
    EXPECT_EQ(NameShapeOfDer("junk"), kAnyNameShape);
    EXPECT_EQ(NameHashOfDer("junk"), 0u);
}

// Covers empty input, junk, keys in both forms, a CSR, a certificate cut to 200 bytes, and a PEM
// block whose body is not valid base64.
TEST(CertificateSubject, NothingForWhatHoldsNoCertificate) {
    for (const std::string& bytes :
         {std::string(), std::string("junk"), PrivateKeyPem(kKey), PrivateKeyDer(kKey),
          CsrDer(kKey, {Attr("2.5.4.3", "web")}), Certificate("cut").substr(0, 200),
          std::string("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n")}) {
        // The size labels each case, since the bytes may be binary.
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(SubjectOfBytes(bytes).found);
    }
}

// ReadFileSubject must report the same stamp as ReadFileRecord. A real file has a nonzero inode,
// while a missing file gives found false and a zero inode.
TEST(CertificateSubject, ReadFromAFileWithItsStamp) {
    TempFolder temp;
    const auto path = temp.path() / "web.crt";
    WriteFileBytes(path, DerToPem(Certificate("web")));
    const CertificateSubject subject = ReadFileSubject(path);
    EXPECT_TRUE(subject.found);
    EXPECT_EQ(subject.stamp, ReadFileRecord(path).stamp);
    EXPECT_NE(subject.stamp.inode, 0u);
    const CertificateSubject missing = ReadFileSubject(temp.path() / "missing.crt");
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.stamp.inode, 0u);
}
