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

const KeyParams kKey = KeyParams::Ec("P-256");

std::string Certificate(const std::string& commonName, int type = V_ASN1_UTF8STRING) {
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
    const UniqueX509 certificate = ParseWhole<UniqueX509>(der, d2i_X509);
    X509_add1_trust_object(certificate.get(), OBJ_nid2obj(NID_server_auth));
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509_AUX(bio.get(), certificate.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

} // namespace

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
        ASSERT_NE(record.certificate, nullptr);
        const CertificateSubject subject = SubjectOfBytes(c.bytes);
        EXPECT_TRUE(subject.found);
        EXPECT_EQ(subject.subjectDer, record.certificate->subjectDer);
        EXPECT_EQ(subject.subjectHash, record.certificate->subjectHash);
        EXPECT_NE(subject.subjectHash,
                  RecordOfBytes(other, FileKind::Certificate).certificate->subjectHash);
    }
    // Names that OpenSSL takes for the same hash alike, however they are encoded.
    EXPECT_EQ(SubjectOfBytes(Certificate("web", V_ASN1_BMPSTRING)).subjectHash,
              SubjectOfBytes(web).subjectHash);
    EXPECT_NE(SubjectOfBytes(Certificate("web", V_ASN1_BMPSTRING)).subjectDer,
              SubjectOfBytes(web).subjectDer);
}

TEST(CertificateSubject, NothingForWhatHoldsNoCertificate) {
    for (const std::string& bytes :
         {std::string(), std::string("junk"), PrivateKeyPem(kKey), PrivateKeyDer(kKey),
          CsrDer(kKey, {Attr("2.5.4.3", "web")}), Certificate("cut").substr(0, 200),
          std::string("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n")}) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(SubjectOfBytes(bytes).found);
    }
}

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
