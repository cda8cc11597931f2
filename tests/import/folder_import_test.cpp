// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The importer with real certificates, keys and requests made by OpenSSL, in real folders.
#include "import/folder_import.h"
#include "inspect/openssl_ptr.h"
#include "platform/text_codec.h"
#include "support/cert_builder.h"
#include "support/import_asking.h"
#include "support/temp_folder.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Text(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string WithBio(const std::function<int(BIO*)>& write) {
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) <= 0)
        throw std::runtime_error("writing PEM failed");
    return Text(bio.get());
}

std::string CertDer(int serial) {
    return CertBuilder()
        .Subject({Attr("2.5.4.3", "cert " + std::to_string(serial))})
        .Serial(serial)
        .BuildDer();
}

std::string Pem(const char* label, std::string_view der, const char* headers = "") {
    return WithBio([&](BIO* bio) {
        return PEM_write_bio(bio, label, headers,
                             reinterpret_cast<const unsigned char*>(der.data()),
                             static_cast<long>(der.size()));
    });
}

const KeyParams kRsa = KeyParams::Rsa(2048);
const KeyParams kEc = KeyParams::Ec("P-256");

std::string TraditionalPem(const KeyParams& key, const EVP_CIPHER* cipher = nullptr) {
    static char passphrase[] = "secret";
    return WithBio([&](BIO* bio) {
        return PEM_write_bio_PrivateKey_traditional(
            bio, TestKey(key), cipher,
            cipher ? reinterpret_cast<unsigned char*>(passphrase) : nullptr, cipher ? 6 : 0,
            nullptr, nullptr);
    });
}

std::string EncryptedPkcs8Der(const KeyParams& key) {
    return WithBio([&](BIO* bio) {
        return i2d_PKCS8PrivateKey_bio(bio, TestKey(key), EVP_aes_256_cbc(), "secret", 6, nullptr,
                                       nullptr);
    });
}

std::string TrustedCertificatePem(int serial) {
    UniqueX509 certificate = CertBuilder().Serial(serial).Build();
    X509_add1_trust_object(certificate.get(), OBJ_nid2obj(NID_server_auth));
    return WithBio([&](BIO* bio) { return PEM_write_bio_X509_AUX(bio, certificate.get()); });
}

std::string EcParametersAndKey() {
    return WithBio([](BIO* bio) { return PEM_write_bio_Parameters(bio, TestKey(kEc)); }) +
           TraditionalPem(kEc);
}

// Encryption draws a new salt and IV each time: each of these is made once.
const std::string& EncryptedTraditional() {
    static const std::string pem = TraditionalPem(kRsa, EVP_aes_128_cbc());
    return pem;
}
const std::string& EncryptedPkcs8() {
    static const std::string pem = EncryptedPrivateKeyPem(kEc);
    return pem;
}
const std::string& EncryptedPkcs8AsDer() {
    static const std::string der = EncryptedPkcs8Der(kEc);
    return der;
}

struct ClassifyCase {
    const char* name;
    std::function<std::string()> input;
    // Expected outputs, in order; empty expects a refusal containing `refusal`.
    std::function<std::vector<ImportedObject>()> expected;
    const char* refusal = "";
};

void PrintTo(const ClassifyCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<ImportedObject> Objects(std::initializer_list<ImportedObject> objects) {
    return objects;
}

ImportedObject Certificate(std::string der) {
    return {ImportKind::Certificate, std::move(der)};
}
ImportedObject Key(std::string pem) {
    return {ImportKind::PrivateKey, std::move(pem)};
}
ImportedObject Request(std::string pem) {
    return {ImportKind::Request, std::move(pem)};
}

const NameList kRequestSubject = {Attr("2.5.4.3", "request")};

constexpr const char* kAesHeaders =
    "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n";

const ClassifyCase kClassifyCases[] = {
    {"DerCertificate", [] { return CertDer(1); },
     [] { return Objects({Certificate(CertDer(1))}); }},
    {"PemCertificate", [] { return DerToPem(CertDer(1)); },
     [] { return Objects({Certificate(CertDer(1))}); }},
    {"PemBundleWithTextAndCrLf",
     [] {
         std::string text = "subject=CN = cert 1\n" + DerToPem(CertDer(1)) + "\nissuer: x\n" +
                            DerToPem(CertDer(2)) + DerToPem(CertDer(3));
         std::string crlf;
         for (char c : text)
             crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
     },
     [] {
         return Objects(
             {Certificate(CertDer(1)), Certificate(CertDer(2)), Certificate(CertDer(3))});
     }},
    {"OldCertificateLabel", [] { return Pem("X509 CERTIFICATE", CertDer(4)); },
     [] { return Objects({Certificate(CertDer(4))}); }},
    {"TrustedCertificateLosesItsTrustSettings", [] { return TrustedCertificatePem(5); },
     [] { return Objects({Certificate(CertBuilder().Serial(5).BuildDer())}); }},
    {"Pkcs8KeyKeptAsRead", [] { return PrivateKeyPem(kRsa); },
     [] { return Objects({Key(PrivateKeyPem(kRsa))}); }},
    {"TraditionalKeyKeptAsRead", [] { return TraditionalPem(kRsa); },
     [] { return Objects({Key(TraditionalPem(kRsa))}); }},
    {"EncryptedTraditionalKeyKeptAsRead", [] { return EncryptedTraditional(); },
     [] { return Objects({Key(EncryptedTraditional())}); }},
    {"EncryptedPkcs8KeyKeptAsRead", [] { return EncryptedPkcs8(); },
     [] { return Objects({Key(EncryptedPkcs8())}); }},
    {"DerEncryptedPkcs8KeyBecomesPem", [] { return EncryptedPkcs8AsDer(); },
     [] { return Objects({Key(Pem("ENCRYPTED PRIVATE KEY", EncryptedPkcs8AsDer()))}); }},
    {"EcParametersArePassedOver", [] { return EcParametersAndKey(); },
     [] { return Objects({Key(TraditionalPem(kEc))}); }},
    {"DerRequestBecomesPem", [] { return CsrDer(kRsa, kRequestSubject); },
     [] { return Objects({Request(Pem("CERTIFICATE REQUEST", CsrDer(kRsa, kRequestSubject)))}); }},
    {"PemRequestKeptAsRead",
     [] { return Pem("NEW CERTIFICATE REQUEST", CsrDer(kRsa, kRequestSubject)); },
     [] {
         return Objects({Request(Pem("NEW CERTIFICATE REQUEST", CsrDer(kRsa, kRequestSubject)))});
     }},
    {"CertificateKeyAndRequestInOneFile",
     [] {
         return DerToPem(CertDer(6)) + PrivateKeyPem(kRsa) +
                Pem("CERTIFICATE REQUEST", CsrDer(kRsa, kRequestSubject));
     },
     [] {
         return Objects({Certificate(CertDer(6)), Key(PrivateKeyPem(kRsa)),
                         Request(Pem("CERTIFICATE REQUEST", CsrDer(kRsa, kRequestSubject)))});
     }},
    // Refused.
    {"Empty", [] { return std::string(); }, [] { return Objects({}); }, "is empty"},
    {"PlainText", [] { return std::string("just some notes\n"); }, [] { return Objects({}); },
     "is not a certificate, private key or certificate request"},
    {"PublicKey", [] { return Pem("PUBLIC KEY", PublicKeyDer(kRsa)); }, [] { return Objects({}); },
     "PEM block \"PUBLIC KEY\", which is not"},
    {"ABundleWithAnUnknownBlockIsRefusedWhole",
     [] { return DerToPem(CertDer(1)) + Pem("X509 CRL", "\x30\x00"); }, [] { return Objects({}); },
     "\"X509 CRL\""},
    {"DerPublicKey", [] { return PublicKeyDer(kRsa); }, [] { return Objects({}); },
     "is not a certificate"},
    {"DerCertificateWithATrailingByte", [] { return CertDer(1) + '\0'; },
     [] { return Objects({}); }, "is not a certificate"},
    {"KeyUnderACertificateLabel", [] { return Pem("CERTIFICATE", PrivateKeyDer(kRsa)); },
     [] { return Objects({}); }, "PEM block \"CERTIFICATE\" that cannot be read"},
    {"DamagedBase64",
     [] {
         std::string pem = DerToPem(CertDer(1));
         pem.replace(pem.find('\n') + 10, 3, "!!!");
         return pem;
     },
     [] { return Objects({}); }, "damaged PEM block"},
    {"ParametersAlone",
     [] { return WithBio([](BIO* bio) { return PEM_write_bio_Parameters(bio, TestKey(kEc)); }); },
     [] { return Objects({}); }, "is not a certificate"},
    {"UnencryptedKeyWithBrokenContents",
     [] { return Pem("RSA PRIVATE KEY", "\x30\x03\x02\x01\x00"); }, [] { return Objects({}); },
     "cannot be read"},
    // Encrypted traditional keys: the form is checked, and only the two headers that say how
    // the key is encrypted are written.
    {"EncryptedTraditionalKeyLosesOtherHeaders",
     [] {
         std::string pem = EncryptedTraditional();
         pem.insert(pem.find("DEK-Info"), "Comment: made by hand\n");
         return pem;
     },
     [] { return Objects({Key(EncryptedTraditional())}); }},
    {"EncryptedTraditionalKeyOfWholeBlocks",
     [] { return Pem("EC PRIVATE KEY", std::string(32, 'k'), kAesHeaders); },
     [] { return Objects({Key(Pem("EC PRIVATE KEY", std::string(32, 'k'), kAesHeaders))}); }},
    {"EncryptedTraditionalKeyOfThreeBytes",
     [] { return Pem("RSA PRIVATE KEY", "abc", kAesHeaders); }, [] { return Objects({}); },
     "\"RSA PRIVATE KEY\" that cannot be read"},
    {"EncryptedTraditionalKeyOfAPartBlock",
     [] { return Pem("RSA PRIVATE KEY", std::string(33, 'k'), kAesHeaders); },
     [] { return Objects({}); }, "cannot be read"},
    {"EncryptedTraditionalKeyWithAnUnknownCipher",
     [] {
         return Pem(
             "RSA PRIVATE KEY", std::string(32, 'k'),
             "Proc-Type: 4,ENCRYPTED\nDEK-Info: NO-SUCH-CBC,00112233445566778899AABBCCDDEEFF\n");
     },
     [] { return Objects({}); }, "cannot be read"},
    {"EncryptedTraditionalKeyWithAShortIv",
     [] {
         return Pem("RSA PRIVATE KEY", std::string(32, 'k'),
                    "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0011\n");
     },
     [] { return Objects({}); }, "cannot be read"},
    {"EncryptedTraditionalKeyWithAnIvThatIsNoHex",
     [] {
         return Pem(
             "RSA PRIVATE KEY", std::string(32, 'k'),
             "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0011223344556677889900AABBCCDDXY\n");
     },
     [] { return Objects({}); }, "cannot be read"},
    {"EncryptedTraditionalKeyWithoutDekInfo",
     [] { return Pem("RSA PRIVATE KEY", std::string(32, 'k'), "Proc-Type: 4,ENCRYPTED\n"); },
     [] { return Objects({}); }, "cannot be read"},
    // Parameters before a key are passed over, for DSA as for EC.
    {"DsaParametersArePassedOver",
     [] { return Pem("DSA PARAMETERS", "\x30\x03\x02\x01\x05") + TraditionalPem(kEc); },
     [] { return Objects({Key(TraditionalPem(kEc))}); }},
    {"DsaParametersAlone", [] { return Pem("DSA PARAMETERS", "\x30\x03\x02\x01\x05"); },
     [] { return Objects({}); }, "is not a certificate"},
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, FindsTheObjectsByTheirContents) {
    const ClassifyCase& c = GetParam();
    const ImportClassification result = ClassifyImportBytes(c.input());
    const std::vector<ImportedObject> expected = c.expected();
    if (expected.empty()) {
        EXPECT_TRUE(result.refused());
        EXPECT_TRUE(result.objects.empty());
        EXPECT_NE(
            result.refusal.find(std::u16string(c.refusal, c.refusal + std::strlen(c.refusal))),
            std::u16string::npos);
    } else {
        EXPECT_TRUE(result.refusal.empty());
        ASSERT_EQ(result.objects.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(result.objects[i].kind, expected[i].kind) << i;
            EXPECT_EQ(result.objects[i].bytes, expected[i].bytes) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ClassifyTest, ::testing::ValuesIn(kClassifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A DER key in its traditional or PKCS #8 form is written as the same key in PKCS #8 PEM.
TEST(ClassifyDerKeyTest, BecomesTheSameKeyInPkcs8Pem) {
    for (const KeyParams& key : {kRsa, kEc, KeyParams::Ed25519()}) {
        const ImportClassification result = ClassifyImportBytes(PrivateKeyDer(key));
        ASSERT_EQ(result.objects.size(), 1u);
        EXPECT_EQ(result.objects[0].kind, ImportKind::PrivateKey);
        const std::string& pem = result.objects[0].bytes;
        EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << pem;
        const UniqueBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        const UniqueEvpPkey loaded(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(EVP_PKEY_eq(loaded.get(), TestKey(key)), 1);
    }
}

class ImportFolderTest : public ::testing::Test {
protected:
    fs::path Source(const std::string& name, std::string_view bytes) {
        const fs::path path = m_sources.path() / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    std::vector<fs::path> FolderEntries() const { return SortedEntryNames(Folder()); }
    const fs::path& Folder() const { return m_folder.path(); }

    TempFolder m_sources;
    TempFolder m_folder;
};

std::string NamedCertDer(const std::string& commonName, const KeyParams& key, int serial) {
    NameList subject = {Attr("2.5.4.10", "Quillet Test")};
    if (!commonName.empty())
        subject.push_back(Attr("2.5.4.3", commonName));
    CertBuilder builder;
    builder.Subject(subject).Key(key).Serial(serial);
    if (key.kind == KeyParams::Kind::Ed25519)
        builder.Digest("");
    return builder.BuildDer();
}

const KeyParams kEd = KeyParams::Ed25519();
const KeyParams kP384 = KeyParams::Ec("P-384");

// Names: a file of one certificate gives its objects the file's name; the certificates of a
// bundle are named after their common names (made safe), or after the file when they have none;
// a key takes the name of the certificate of the import that holds its public key (the RSA key
// of web.pem is that of the certificate of web.der, named web-2.crt); a name
// given before gets `-2`, `-3`; bytes that are not UTF-8 stay as they are.
TEST_F(ImportFolderTest, NamesEachOutputFromItsFile) {
    const std::vector<fs::path> sources = {
        Source("web.pem", DerToPem(NamedCertDer("cert 1", kEd, 1)) + PrivateKeyPem(kRsa) +
                              DerToPem(NamedCertDer("cert 2", kEc, 2)) +
                              DerToPem(NamedCertDer("", kP384, 3))),
        Source("web.der", CertDer(4)),
        Source("web-2.pem", DerToPem(CertDer(5))),
        Source("ec.pem", PrivateKeyPem(kEc)),
        Source("twins.pem",
               DerToPem(NamedCertDer("twin", kEd, 6)) + DerToPem(NamedCertDer("twin", kEd, 7))),
        Source("odd.pem", DerToPem(NamedCertDer("../a/b", kEd, 8)) +
                              DerToPem(NamedCertDer(".hidden\x01", kEd, 9))),
        Source("server", CsrDer(kRsa, kRequestSubject)),
        Source("a.b.cer", CertDer(6)),
        Source("\xff\xfe.crt", CertDer(7)),
        Source("notes.txt", "hello"),
    };
    const ImportPlan plan = PlanImport(sources);
    std::vector<std::pair<fs::path, std::string>> names;
    for (const ImportItem& item : plan.items)
        names.emplace_back(item.source.filename(), item.fileName.native());
    const std::vector<std::pair<fs::path, std::string>> expected = {
        {"web.pem", "cert 1.crt"}, {"web.pem", "web-2.key"},         {"web.pem", "cert 2.crt"},
        {"web.pem", "web.crt"},    {"web.der", "web-2.crt"},         {"web-2.pem", "web-2-2.crt"},
        {"ec.pem", "cert 2.key"},  {"twins.pem", "twin.crt"},        {"twins.pem", "twin-2.crt"},
        {"odd.pem", "___a_b.crt"}, {"odd.pem", "_hidden_.crt"},      {"server", "server.csr"},
        {"a.b.cer", "a.b.crt"},    {"\xff\xfe.crt", "\xff\xfe.crt"},
    };
    EXPECT_EQ(names, expected);
    ASSERT_EQ(plan.refusals.size(), 1u);
    EXPECT_EQ(plan.refusals[0].source, sources.back());
}

// A name over the file system's limit is shortened, keeping `-N` and the extension; it is never
// taken for a file that exists. A source name of 255 bytes holding two certificates without a
// common name gives two files of at most 255 bytes, written without a question.
TEST_F(ImportFolderTest, ShortensNamesOverTheLimitAndNeverAsksAboutThem) {
    const std::string stem(251, 'n');
    const fs::path source = Source(stem + ".pem", DerToPem(NamedCertDer("", kEd, 1)) +
                                                      DerToPem(NamedCertDer("", kRsa, 2)));
    ASSERT_EQ(source.filename().native().size(), 255u);
    std::vector<fs::path> asked;
    const ImportOutcome outcome =
        ImportFilesAsking(std::vector<fs::path>{source}, Folder(), [&](const fs::path& target) {
            asked.push_back(target);
            return true;
        });
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(outcome.refusals.empty());
    const std::string second = stem.substr(0, 249) + "-2.crt";
    EXPECT_EQ(outcome.written,
              (std::vector<fs::path>{Folder() / (stem + ".crt"), Folder() / second}));
    EXPECT_EQ(ReadFileBytes(Folder() / second), NamedCertDer("", kRsa, 2));
    // Shortening keeps whole UTF-8 characters.
    std::string letters;
    for (int i = 0; i < 125; ++i)
        letters += "\xc3\xa9"; // é
    const ImportPlan plan = PlanImport(
        std::vector<fs::path>{Source(letters + ".pem", DerToPem(NamedCertDer("", kEd, 1)) +
                                                           DerToPem(NamedCertDer("", kEc, 2)))},
        16);
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.items[0].fileName.native(),
              "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.crt");
    EXPECT_EQ(plan.items[1].fileName.native(), "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9-2.crt");
}

// What is dropped is only read, and never waited on: a FIFO without a writer, a device and a
// folder are refused at once, and so is a file over the size limit.
TEST_F(ImportFolderTest, RefusesWhatIsNoRegularFileWithoutBlocking) {
    const fs::path fifo = m_sources.path() / "pipe.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = m_sources.path() / "large.pem";
    WriteFileBytes(large, "");
    fs::resize_file(large, kMaxReadFileSize + 1);
    const fs::path link = m_sources.path() / "link.pem";
    fs::create_symlink(Source("target.der", CertDer(1)), link);

    const struct {
        fs::path path;
        const char16_t* reason;
    } cases[] = {
        {fifo, u"is not a regular file"},
        {"/dev/zero", u"is not a regular file"},
        {m_sources.path(), u"is a folder"},
        {large, u"is larger than 4 MiB"},
        {m_sources.path() / "missing.pem", u"cannot be opened (No such file or directory)"},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        const ImportClassification result = ReadImportFile(c.path);
        EXPECT_TRUE(result.refused()) << c.path;
        EXPECT_EQ(result.refusal, c.reason) << c.path;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // A link to a certificate is read through: /etc/ssl/certs is made of such links.
    const ImportClassification linked = ReadImportFile(link);
    ASSERT_EQ(linked.objects.size(), 1u);
    EXPECT_EQ(linked.objects[0].bytes, CertDer(1));
}

// A key is created with mode 0600 whatever the umask; the others get the usual mode. Nothing
// but the outputs is left in the folder.
TEST_F(ImportFolderTest, WritesEveryOutputWithItsMode) {
    const mode_t previous = ::umask(0);
    const ImportOutcome outcome = ImportFilesAsking(
        std::vector<fs::path>{
            Source("web.pem", DerToPem(CertDer(1)) + PrivateKeyPem(kRsa)),
            Source("web.csr", Pem("CERTIFICATE REQUEST", CsrDer(kRsa, kRequestSubject)))},
        Folder(), [](const fs::path&) -> bool { throw std::logic_error("asked"); });
    ::umask(previous);
    EXPECT_TRUE(outcome.refusals.empty());
    EXPECT_EQ(outcome.written, (std::vector<fs::path>{Folder() / "web.crt", Folder() / "web.key",
                                                      Folder() / "web.csr"}));
    EXPECT_EQ(FolderEntries(), (std::vector<fs::path>{"web.crt", "web.csr", "web.key"}));
    EXPECT_EQ(ReadFileBytes(Folder() / "web.crt"), CertDer(1));
    EXPECT_EQ(ReadFileBytes(Folder() / "web.key"), PrivateKeyPem(kRsa));
    const auto mode = [this](const char* name) {
        struct stat status {};
        EXPECT_EQ(::lstat((Folder() / name).c_str(), &status), 0);
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode("web.key"), 0600u);
    EXPECT_EQ(mode("web.crt"), 0666u);
    EXPECT_EQ(mode("web.csr"), 0666u);
}

// A taken name is asked about; the answer decides, per output. A link of that name is replaced by
// the file, never written through; a folder of that name is refused without a question.
TEST_F(ImportFolderTest, AsksBeforeReplacingAndNeverWritesThroughALink) {
    TempFolder outside;
    const fs::path victim = outside.path() / "victim";
    WriteFileBytes(victim, "outside");
    WriteFileBytes(Folder() / "kept.crt", "old kept");
    WriteFileBytes(Folder() / "replaced.crt", "old replaced");
    fs::create_symlink(victim, Folder() / "linked.crt");
    fs::create_symlink(outside.path() / "nothing", Folder() / "dangling.crt");
    fs::create_directory(Folder() / "folder.crt");

    std::vector<fs::path> asked;
    const ImportOutcome outcome =
        ImportFilesAsking(std::vector<fs::path>{Source("kept.pem", DerToPem(CertDer(1))),
                                                Source("replaced.pem", DerToPem(CertDer(2))),
                                                Source("linked.pem", DerToPem(CertDer(3))),
                                                Source("dangling.pem", DerToPem(CertDer(4))),
                                                Source("folder.pem", DerToPem(CertDer(5)))},
                          Folder(), [&](const fs::path& target) {
                              asked.push_back(target.filename());
                              return target.filename() != "kept.crt";
                          });
    EXPECT_EQ(asked,
              (std::vector<fs::path>{"kept.crt", "replaced.crt", "linked.crt", "dangling.crt"}));
    EXPECT_EQ(ReadFileBytes(Folder() / "kept.crt"), "old kept");
    EXPECT_EQ(ReadFileBytes(Folder() / "replaced.crt"), CertDer(2));
    for (const char* name : {"linked.crt", "dangling.crt"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Folder() / name))) << name;
    EXPECT_EQ(ReadFileBytes(Folder() / "linked.crt"), CertDer(3));
    EXPECT_EQ(ReadFileBytes(victim), "outside");
    EXPECT_FALSE(fs::exists(outside.path() / "nothing"));
    EXPECT_TRUE(fs::is_empty(Folder() / "folder.crt"));
    ASSERT_EQ(outcome.refusals.size(), 1u);
    EXPECT_EQ(outcome.refusals[0].source.filename(), "folder.pem");
    EXPECT_EQ(outcome.refusals[0].reason,
              u"cannot be written as folder.crt: a folder has that name");
}

// An object that the folder holds already, in whatever encoding and under whatever name, is
// neither written again nor asked about; other contents, a link, or an encrypted key written
// anew (its salt differs) are not taken for it.
TEST_F(ImportFolderTest, WhatTheFolderHoldsAlreadyIsNotWrittenAgain) {
    const std::string request = CsrDer(kRsa, kRequestSubject);
    const struct {
        const char* name; // in the folder
        std::string inFolder;
        std::string dropped;
        bool same;
    } cases[] = {
        {"ca.crt", CertDer(1), Pem("CERTIFICATE", CertDer(1)), true},
        {"pem.crt", Pem("CERTIFICATE", CertDer(2)), CertDer(2), true},
        {"web.csr", Pem("CERTIFICATE REQUEST", request), request, true},
        {"rsa.key", TraditionalPem(kRsa), PrivateKeyPem(kRsa), true},
        {"ec.key", TraditionalPem(kEc), PrivateKeyDer(kEc), true},
        {"ed.key", PrivateKeyPem(kEd), PrivateKeyDer(kEd), true},
        {"locked.key", EncryptedPkcs8(), EncryptedPkcs8(), true},
        {"other.crt", CertDer(3), DerToPem(CertDer(4)), false},
        {"other.key", PrivateKeyPem(kRsa), PrivateKeyPem(kEc), false},
        {"relocked.key", EncryptedPkcs8(), EncryptedPrivateKeyPem(kEc), false},
        {"cert.key", CertDer(5), CertDer(5), false}, // not a key: the kind is the extension's
    };
    for (const auto& c : cases) {
        TempFolder folder;
        WriteFileBytes(folder.path() / c.name, c.inFolder);
        int asked = 0;
        ImportOptions options;
        options.decide = [&](std::span<const ImportConflict> conflicts,
                             std::span<const ImportDuplicate>) {
            ++asked;
            return std::vector<ConflictAnswer>(conflicts.size(), ConflictAnswer::Skip);
        };
        const ImportOutcome outcome = ImportFiles(
            std::vector<fs::path>{Source("dropped", c.dropped)}, folder.path(), options);
        EXPECT_EQ(asked, 0) << c.name;
        EXPECT_TRUE(outcome.refusals.empty()) << c.name;
        EXPECT_EQ(ReadFileBytes(folder.path() / c.name), c.inFolder) << c.name;
        if (c.same) {
            EXPECT_TRUE(outcome.written.empty()) << c.name;
            ASSERT_EQ(outcome.duplicates.size(), 1u) << c.name;
            EXPECT_EQ(outcome.duplicates[0].existing, c.name);
            EXPECT_EQ(ImportDuplicateText(outcome.duplicates[0]),
                      u"already in the folder as " + Utf8ToUtf16(c.name));
            EXPECT_EQ(SortedEntryNames(folder.path()), std::vector<fs::path>{c.name});
        } else {
            EXPECT_EQ(outcome.written.size(), 1u) << c.name;
            EXPECT_TRUE(outcome.duplicates.empty()) << c.name;
        }
    }

    // A link is never followed to find an object: the import writes it as a file of its own.
    TempFolder outside;
    WriteFileBytes(outside.path() / "target.crt", CertDer(6));
    fs::create_symlink(outside.path() / "target.crt", Folder() / "linked.crt");
    const ImportOutcome linked = ImportFiles(std::vector<fs::path>{Source("six.der", CertDer(6))},
                                             Folder(), ImportOptions{});
    EXPECT_TRUE(linked.duplicates.empty());
    EXPECT_EQ(linked.written, std::vector<fs::path>{Folder() / "six.crt"});
}

// An object that the drop holds twice (a file dropped twice, a bundle that repeats a
// certificate) is one output.
TEST_F(ImportFolderTest, AnObjectDroppedTwiceIsOneOutput) {
    const fs::path bundle =
        Source("bundle.pem", DerToPem(CertDer(1)) + DerToPem(CertDer(2)) + DerToPem(CertDer(1)));
    const fs::path copy = Source("copy.der", CertDer(2));
    const ImportPlan plan = PlanImport(std::vector<fs::path>{bundle, copy, bundle});
    std::vector<std::string> names;
    for (const ImportItem& item : plan.items)
        names.push_back(item.fileName.native());
    EXPECT_EQ(names, (std::vector<std::string>{"cert 1.crt", "cert 2.crt"}));
}

TEST(ImportSummaryTest, SaysWhatTheImportDidInOneLine) {
    const auto outcome = [](std::vector<fs::path> written, std::vector<fs::path> skipped,
                            std::size_t duplicates, std::size_t refusals) {
        ImportOutcome o;
        o.written = std::move(written);
        o.skipped = std::move(skipped);
        for (std::size_t i = 0; i < duplicates; ++i)
            o.duplicates.push_back({"/tmp/a.pem", "a.crt", ImportKind::Certificate, "web.crt"});
        for (std::size_t i = 0; i < refusals; ++i)
            o.refusals.push_back({"/tmp/notes.txt", u"is empty"});
        return o;
    };
    std::vector<fs::path> certificates;
    for (int i = 0; i < 144; ++i)
        certificates.push_back("/f/c" + std::to_string(i) + ".crt");
    ImportOutcome cancelled = outcome({"/f/a.key"}, {}, 0, 0);
    cancelled.unwritten = 5;
    cancelled.cancelled = true;
    const struct {
        ImportOutcome outcome;
        std::u16string text;
    } cases[] = {
        {outcome(certificates, {}, 0, 0), u"Imported 144 certificates"},
        {outcome({"/f/a.crt", "/f/a.key", "/f/a.csr"}, {"/f/b.crt"}, 2, 0),
         u"Imported 3 files; 2 already in the folder; 1 skipped"},
        {outcome({"/f/a.key"}, {}, 0, 0), u"Imported 1 private key"},
        {outcome({"/f/a.csr", "/f/b.csr"}, {}, 0, 0), u"Imported 2 certificate requests"},
        {outcome({}, {}, 1, 0), u"Imported 0 certificates; 1 already in the folder as web.crt"},
        {outcome({}, {}, 0, 2), u"Imported 0 files; 2 refused"},
        {std::move(cancelled), u"Imported 1 private key; 5 not written; cancelled"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportSummary(c.outcome), c.text);
}

// The one sentence about a key whose certificate or request would lose it, which the window's
// question and the command line both say.
TEST(ImportConflictWarningTest, NamesThePairsAReplacedKeyWouldBreak) {
    const struct {
        std::vector<fs::path> partners;
        std::u16string_view source;
        std::u16string text;
    } cases[] = {
        {{}, u"drop", u""},
        {{"web.crt"},
         u"drop",
         u"web.crt stays in the folder and does not hold the key of this drop: once web.key is "
         u"replaced, they will no longer belong together."},
        {{"web.crt", "web.csr"},
         u"import",
         u"web.crt and web.csr stay in the folder and do not hold the key of this import: once "
         u"web.key is replaced, they will no longer belong together."},
    };
    for (const auto& c : cases) {
        const ImportConflict conflict{"/tmp/chain.pem", "web.key", ImportKind::PrivateKey,
                                      c.partners};
        EXPECT_EQ(ImportConflictWarning(conflict, c.source), c.text);
    }
}

// A write that fails at the last step leaves nothing behind: the name keeps what it had and no
// private file remains in the folder.
TEST_F(ImportFolderTest, AFailedWriteLeavesNothingBehind) {
    fs::create_directory(Folder() / "busy.crt");
    WriteFileBytes(Folder() / "busy.crt" / "inside", "x");
    const std::error_code error = WriteFileAtomically(Folder(), "busy.crt", CertDer(1), 0666);
    EXPECT_TRUE(error);
    EXPECT_EQ(FolderEntries(), std::vector<fs::path>{"busy.crt"});
    EXPECT_EQ(ReadFileBytes(Folder() / "busy.crt" / "inside"), "x");
}

TEST_F(ImportFolderTest, RefusesEverythingWhenTheFolderIsMissing) {
    const std::vector<fs::path> sources = {Source("a.pem", DerToPem(CertDer(1))),
                                           Source("b.txt", "notes")};
    const ImportOutcome outcome =
        ImportFilesAsking(sources, Folder() / "missing", [](const fs::path&) { return true; });
    EXPECT_TRUE(outcome.written.empty());
    ASSERT_EQ(outcome.refusals.size(), 2u);
    EXPECT_EQ(outcome.refusals[0].reason, u"the certificate folder is not available");
    EXPECT_FALSE(fs::exists(Folder() / "missing"));
}

TEST(ImportRefusalLineTest, NamesEachFileWithItsReason) {
    EXPECT_EQ(ImportRefusalLine({"/tmp/notes.txt", u"is empty"}), u"/tmp/notes.txt: is empty.");
    EXPECT_EQ(ImportRefusalLine({"/tmp/\xff.pem", u"is a folder"}),
              u"/tmp/\uFFFD.pem: is a folder.");
}

} // namespace
