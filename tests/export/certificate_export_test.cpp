// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "export/certificate_export.h"

#include "support/cert_builder.h"
#include "support/temp_folder.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

namespace {

const KeyParams kKey = KeyParams::Ec("P-256");

UniqueX509 TestCertificate(const KeyParams& key = kKey) {
    return CertBuilder().Key(key).Subject({Attr("2.5.4.3", "web")}).Build();
}

ExportOutput Export(ExportFormat format, X509* certificate, const SecretBytes* password,
                    EVP_PKEY* key = TestKey(kKey)) {
    ExportInput input;
    input.format = format;
    input.certificate = certificate;
    input.key = key;
    input.password = password;
    input.friendlyName = "web";
    return BuildExport(input);
}

struct Pkcs12Algorithms {
    int certificates = NID_undef; // the encrypted-data content's scheme
    int keyBag = NID_undef;       // the shrouded key bag's scheme
    int mac = NID_undef;
};

Pkcs12Algorithms AlgorithmsOf(PKCS12* pkcs12) {
    Pkcs12Algorithms found;
    const X509_ALGOR* macAlgorithm = nullptr;
    PKCS12_get0_mac(nullptr, &macAlgorithm, nullptr, nullptr, pkcs12);
    if (macAlgorithm != nullptr)
        found.mac = OBJ_obj2nid(macAlgorithm->algorithm);
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(pkcs12);
    for (int i = 0; safes && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
        if (OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted) {
            found.certificates = OBJ_obj2nid(safe->d.encrypted->enc_data->algorithm->algorithm);
        } else {
            bags = PKCS12_unpack_p7data(safe);
        }
        for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
            if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
                const X509_ALGOR* algorithm = nullptr;
                X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
                found.keyBag = OBJ_obj2nid(algorithm->algorithm);
            }
        }
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return found;
}

TEST(CertificateExport, Pkcs12FormatsReadBackWithTheirAlgorithms) {
    const UniqueX509 certificate = TestCertificate();
    const SecretBytes password("correct horse");
    struct Case {
        ExportFormat format;
        Pkcs12Algorithms algorithms;
    } cases[] = {
        {ExportFormat::Pkcs12, {NID_pbes2, NID_pbes2, NID_sha256}},
        {ExportFormat::Pkcs12Legacy,
         {NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
          NID_sha1}},
    };
    for (const Case& c : cases) {
        const ExportOutput output = Export(c.format, certificate.get(), &password);
        ASSERT_EQ(output.error, u"");
        const unsigned char* p = reinterpret_cast<const unsigned char*>(output.bytes.view().data());
        const UniquePkcs12 pkcs12(d2i_PKCS12(nullptr, &p, static_cast<long>(output.bytes.size())));
        ASSERT_TRUE(pkcs12);
        const Pkcs12Algorithms algorithms = AlgorithmsOf(pkcs12.get());
        EXPECT_EQ(algorithms.certificates, c.algorithms.certificates);
        EXPECT_EQ(algorithms.keyBag, c.algorithms.keyBag);
        EXPECT_EQ(algorithms.mac, c.algorithms.mac);
        EXPECT_EQ(PKCS12_verify_mac(pkcs12.get(), "wrong", 5), 0);
        EVP_PKEY* key = nullptr;
        X509* read = nullptr;
        ASSERT_EQ(PKCS12_parse(pkcs12.get(), password.c_str(), &key, &read, nullptr), 1);
        const UniqueEvpPkey keyOwner(key);
        const UniqueX509 readOwner(read);
        EXPECT_EQ(EVP_PKEY_eq(key, TestKey(kKey)), 1);
        EXPECT_EQ(X509_cmp(read, certificate.get()), 0);
    }
}

TEST(CertificateExport, Pkcs12WithoutPasswordIsNeitherEncryptedNorMaced) {
    const UniqueX509 certificate = TestCertificate();
    const ExportOutput output = Export(ExportFormat::Pkcs12, certificate.get(), nullptr);
    ASSERT_EQ(output.error, u"");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(output.bytes.view().data());
    const UniquePkcs12 pkcs12(d2i_PKCS12(nullptr, &p, static_cast<long>(output.bytes.size())));
    ASSERT_TRUE(pkcs12);
    EXPECT_EQ(PKCS12_mac_present(pkcs12.get()), 0);
    EVP_PKEY* key = nullptr;
    X509* read = nullptr;
    ASSERT_EQ(PKCS12_parse(pkcs12.get(), nullptr, &key, &read, nullptr), 1);
    const UniqueEvpPkey keyOwner(key);
    const UniqueX509 readOwner(read);
    EXPECT_EQ(EVP_PKEY_eq(key, TestKey(kKey)), 1);
}

TEST(CertificateExport, PemDerAndPemWithKey) {
    const UniqueX509 certificate = TestCertificate();
    const std::string der = CertificateDer(certificate.get());

    const ExportOutput asDer = Export(ExportFormat::Der, certificate.get(), nullptr, nullptr);
    ASSERT_EQ(asDer.error, u"");
    EXPECT_EQ(asDer.bytes.view(), der);
    const ExportOutput asPem = Export(ExportFormat::Pem, certificate.get(), nullptr, nullptr);
    ASSERT_EQ(asPem.error, u"");
    EXPECT_EQ(asPem.bytes.view(), DerToPem(der));

    const SecretBytes password("pem password");
    const ExportOutput withKey = Export(ExportFormat::PemWithKey, certificate.get(), &password);
    ASSERT_EQ(withKey.error, u"");
    const std::string_view text = withKey.bytes.view();
    EXPECT_EQ(text.substr(0, DerToPem(der).size()), DerToPem(der));
    EXPECT_NE(text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string_view::npos);
    const LoadedKey locked = LoadPrivateKey(text, nullptr);
    EXPECT_EQ(locked.status, KeyLoadStatus::NeedsPassword);
    const SecretBytes wrong("wrong");
    EXPECT_EQ(LoadPrivateKey(text, &wrong).status, KeyLoadStatus::WrongPassword);
    const LoadedKey opened = LoadPrivateKey(text, &password);
    ASSERT_EQ(opened.status, KeyLoadStatus::Loaded);
    EXPECT_EQ(EVP_PKEY_eq(opened.key.get(), TestKey(kKey)), 1);
    // PBES2 with AES-256-CBC.
    const UniqueBio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    const UniqueX509Sig sig(PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(sig);
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(sig.get(), &algorithm, nullptr);
    EXPECT_EQ(OBJ_obj2nid(algorithm->algorithm), NID_pbes2);

    const ExportOutput open = Export(ExportFormat::PemWithKey, certificate.get(), nullptr);
    ASSERT_EQ(open.error, u"");
    EXPECT_NE(open.bytes.view().find("-----BEGIN PRIVATE KEY-----"), std::string_view::npos);
    EXPECT_EQ(LoadPrivateKey(open.bytes.view(), nullptr).status, KeyLoadStatus::Loaded);
}

namespace {

// The DER of each certificate of PEM text, in order.
std::vector<std::string> PemCertificates(std::string_view text) {
    std::vector<std::string> found;
    const UniqueBio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    while (const UniqueX509 certificate{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)})
        found.push_back(CertificateDer(certificate.get()));
    ERR_clear_error();
    return found;
}

} // namespace

TEST(CertificateExport, EveryFormatButDerHoldsTheIssuersInOrderAfterTheCertificate) {
    const CertAuthority root =
        CertBuilder().Key(KeyParams::Rsa(2048)).Subject({Attr("2.5.4.3", "Root")}).BuildAuthority();
    const CertAuthority intermediate = CertBuilder()
                                           .Key(KeyParams::Ec("P-384"))
                                           .Subject({Attr("2.5.4.3", "Intermediate")})
                                           .SignedBy(root)
                                           .BuildAuthority();
    const UniqueX509 certificate =
        CertBuilder().Key(kKey).Subject({Attr("2.5.4.3", "web")}).SignedBy(intermediate).Build();
    const UniqueX509Stack chain(sk_X509_new_null());
    for (const CertAuthority* issuer : {&intermediate, &root})
        sk_X509_push(chain.get(), X509_dup(issuer->cert.get()));
    const std::vector<std::string> inOrder{CertificateDer(certificate.get()),
                                           CertificateDer(intermediate.cert.get()),
                                           CertificateDer(root.cert.get())};
    const SecretBytes password("chain password");
    for (const ExportFormat format :
         {ExportFormat::Pkcs12, ExportFormat::Pkcs12Legacy, ExportFormat::Pem, ExportFormat::Der,
          ExportFormat::PemWithKey, ExportFormat::FullChain}) {
        SCOPED_TRACE(ExportFormatName(format));
        ExportInput input;
        input.format = format;
        input.certificate = certificate.get();
        input.key = TestKey(kKey);
        input.password = ExportHoldsKey(format) ? &password : nullptr;
        input.chain = chain.get();
        const ExportOutput output = BuildExport(input);
        ASSERT_EQ(output.error, u"");
        const std::string_view bytes = output.bytes.view();
        std::vector<std::string> held;
        if (format == ExportFormat::Der) {
            held.push_back(std::string(bytes));
        } else if (format == ExportFormat::Pkcs12 || format == ExportFormat::Pkcs12Legacy) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
            const UniquePkcs12 pkcs12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
            ASSERT_TRUE(pkcs12);
            EVP_PKEY* key = nullptr;
            X509* read = nullptr;
            STACK_OF(X509)* others = nullptr;
            ASSERT_EQ(PKCS12_parse(pkcs12.get(), password.c_str(), &key, &read, &others), 1);
            const UniqueEvpPkey keyOwner(key);
            const UniqueX509 readOwner(read);
            const UniqueX509Stack othersOwner(others);
            EXPECT_EQ(EVP_PKEY_eq(key, TestKey(kKey)), 1);
            held.push_back(CertificateDer(read));
            for (int i = 0; i < sk_X509_num(others); ++i)
                held.push_back(CertificateDer(sk_X509_value(others, i)));
        } else {
            held = PemCertificates(bytes);
            // The key, when there is one, comes after every certificate.
            if (format == ExportFormat::PemWithKey)
                EXPECT_GT(bytes.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"),
                          bytes.rfind("-----END CERTIFICATE-----"));
            else
                EXPECT_EQ(bytes.find("PRIVATE KEY"), std::string_view::npos);
        }
        EXPECT_EQ(held,
                  format == ExportFormat::Der ? std::vector<std::string>{inOrder[0]} : inOrder);
        EXPECT_EQ(ExportTakesChain(format), format != ExportFormat::Der);
    }
    EXPECT_EQ(ExportFormatNamed("fullchain"), ExportFormat::FullChain);
    EXPECT_FALSE(ExportHoldsKey(ExportFormat::FullChain));
}

TEST(CertificateExport, RefusesAMissingOrForeignKeyAndAnEmptyPassword) {
    const UniqueX509 certificate = TestCertificate();
    const SecretBytes password("pw");
    const SecretBytes empty;
    // A PKCS #12 library reads the password up to a NUL and the MAC over its whole length: the
    // file would open with the empty password and not with the operator's.
    for (const std::string_view withNul :
         {std::string_view("\0secret", 7), std::string_view("sec\0ret", 7)}) {
        const SecretBytes nul(withNul);
        for (const ExportFormat format :
             {ExportFormat::Pkcs12, ExportFormat::Pkcs12Legacy, ExportFormat::PemWithKey})
            EXPECT_EQ(Export(format, certificate.get(), &nul).error, kPasswordNulText);
    }
    for (const ExportFormat format :
         {ExportFormat::Pkcs12, ExportFormat::Pkcs12Legacy, ExportFormat::PemWithKey}) {
        EXPECT_NE(Export(format, certificate.get(), &password, nullptr).error, u"");
        EXPECT_EQ(Export(format, certificate.get(), &password, TestKey(KeyParams::Rsa(2048))).error,
                  u"the private key does not belong to the certificate");
        EXPECT_EQ(Export(format, certificate.get(), &empty).error, u"the password is empty");
    }
}

TEST(CertificateExport, LoadsKeysInEveryFormAndCertificatesInDerAndPem) {
    const std::string der = CertBuilder().BuildDer();
    EXPECT_TRUE(LoadCertificate(der));
    EXPECT_TRUE(LoadCertificate("text before\n" + DerToPem(der)));
    EXPECT_FALSE(LoadCertificate("junk"));
    for (const std::string& bytes : {PrivateKeyPem(kKey), PrivateKeyDer(kKey)}) {
        const LoadedKey loaded = LoadPrivateKey(bytes, nullptr);
        ASSERT_EQ(loaded.status, KeyLoadStatus::Loaded);
        EXPECT_EQ(EVP_PKEY_eq(loaded.key.get(), TestKey(kKey)), 1);
    }
    EXPECT_EQ(LoadPrivateKey("junk", nullptr).status, KeyLoadStatus::NotAKey);
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

TEST(CertificateExport, WritesAllOrNothingWithoutFollowingLinks) {
    TempFolder folder;
    const std::filesystem::path withKey = folder.path() / "web.pfx";
    ASSERT_FALSE(WriteExportFile(withKey, "secret", true, false));
    EXPECT_EQ(ReadFileBytes(withKey), "secret");
    EXPECT_EQ(ModeOf(withKey), 0600u);

    // An existing output is refused unless forced.
    EXPECT_EQ(WriteExportFile(withKey, "other", true, false),
              std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(ReadFileBytes(withKey), "secret");
    ASSERT_FALSE(WriteExportFile(withKey, "other", true, true));
    EXPECT_EQ(ReadFileBytes(withKey), "other");

    // A link at the name is refused; forced, the link itself is replaced and what it points at
    // is never written. A dangling one leads to no file, and is never replaced.
    const std::filesystem::path target = folder.path() / "target";
    WriteFileBytes(target, "untouched");
    const std::filesystem::path link = folder.path() / "link.pem";
    std::filesystem::create_symlink(target, link);
    const std::filesystem::path dangling = folder.path() / "dangling.pem";
    std::filesystem::create_symlink(folder.path() / "nowhere", dangling);
    EXPECT_EQ(WriteExportFile(link, "cert", false, false),
              std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(WriteExportFile(dangling, "cert", false, false),
              std::make_error_code(std::errc::operation_not_permitted));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere"));
    ASSERT_FALSE(WriteExportFile(link, "cert", false, true));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(link), "cert");
    EXPECT_EQ(ReadFileBytes(target), "untouched");

    // Nothing is left behind by a refused write.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 4u);
}

// --force replaces a regular file, or a link that leads to one, and nothing else: not a FIFO, a
// device, a folder or a socket, and no link into /proc, /dev or /sys, where a "file" is a
// terminal, a pipe or a device (as root, /dev/stdout is such a link). Each is refused by name,
// forced or not, and stays as it was.
TEST(CertificateExport, ForceReplacesOnlyARegularFileOrALinkToOne) {
    TempFolder temp;
    const std::filesystem::path folder = temp.path();
    const auto at = [&](const char* name) { return folder / name; };
    const auto link = [&](const char* name, const std::filesystem::path& target) {
        std::filesystem::create_symlink(target, at(name));
    };
    WriteFileBytes(at("file"), "old");
    WriteFileBytes(at("target"), "untouched");
    std::filesystem::create_directory(at("folder"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = at("socket").native();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Only root makes device nodes: a copy of /dev/null's, here.
    const bool devices = ::mknod(at("device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    link("to-file", "target");
    link("to-to-file", folder / "to-file");
    link("to-folder", "folder");
    link("to-fifo", folder / "fifo");
    link("dangling", "nowhere");
    link("loop", "loop");
    link("stdout", "/proc/self/fd/1");
    link("null", "/dev/null");
    link("to-stdout", folder / "stdout");
    link("proc-by-dots", "../../../../../../../../../../../proc/self/fd/1");
    link("sys", "/sys/kernel/notes");
    link("through-proc", "/proc/self/cwd/target");
    const struct {
        const char* name;
        std::u16string refusal; // empty: replaced when forced
    } cases[] = {
        {"new", u""},
        {"file", u""},
        {"to-file", u""},
        {"to-to-file", u""},
        {"folder", u"a folder"},
        {"fifo", u"a FIFO"},
        {"socket", u"a socket"},
        {"device", u"a character device"},
        {"to-folder", u"a link to a folder"},
        {"to-fifo", u"a link to a FIFO"},
        {"dangling", u"a link that leads nowhere"},
        {"loop", u"a link in a loop"},
        {"stdout", u"a link into /proc"},
        {"null", u"a link into /dev"},
        {"to-stdout", u"a link into /proc"},
        {"proc-by-dots", u"a link into /proc"},
        {"sys", u"a link into /sys"},
        {"through-proc", u"a link into /proc"},
    };
    for (const auto& c : cases) {
        if (std::string_view(c.name) == "device" && !devices)
            continue;
        const std::filesystem::path output = at(c.name);
        EXPECT_EQ(ExportOutputRefusal(output), c.refusal) << c.name;
        struct stat before {};
        const bool existed = ::lstat(output.c_str(), &before) == 0;
        for (const bool force : {false, true}) {
            const std::error_code written = WriteExportFile(output, "new", false, force);
            if (!c.refusal.empty()) {
                EXPECT_EQ(written, std::make_error_code(std::errc::operation_not_permitted))
                    << c.name;
            } else if (existed && !force) {
                EXPECT_EQ(written, std::make_error_code(std::errc::file_exists)) << c.name;
            } else {
                EXPECT_FALSE(written) << c.name << ": " << written.message();
            }
        }
        struct stat after {};
        ASSERT_EQ(::lstat(output.c_str(), &after), 0) << c.name;
        if (c.refusal.empty()) {
            EXPECT_TRUE(S_ISREG(after.st_mode)) << c.name;
            EXPECT_EQ(ReadFileBytes(output), "new") << c.name;
        } else {
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name << " was replaced";
            EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        }
    }
    EXPECT_EQ(ReadFileBytes(at("target")), "untouched");
    ::close(listening);
}

} // namespace
