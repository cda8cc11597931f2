// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// Successful runs of the generator script: what it writes, and that every value ends up verbatim
// where it belongs.
#include "script_fixture.h"

#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"
#include "records/certificate_chain.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

class GeneratorScriptTest : public ScriptFixture, public ::testing::Test {};

TEST_F(GeneratorScriptTest, WritesKeyRequestAndCertificateQuietly) {
    const ProgramResult result = RunGenerator(Valid());
    EXPECT_SCRIPT_SUCCEEDED(result);
    EXPECT_EQ(FolderEntries(m_out), Generated("web"));
    EXPECT_TRUE(FolderEntries(m_work).empty());

    const auto key = Output("web.key");
    const auto csr = Output("web.csr");
    const auto crt = Output("web.crt");
    // Unencrypted PKCS#8, a PEM request and a DER certificate.
    EXPECT_EQ(ReadFileBytes(key).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(ReadFileBytes(csr).rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
    const std::string der = ReadFileBytes(crt);
    ASSERT_FALSE(der.empty());
    EXPECT_EQ(static_cast<unsigned char>(der[0]), 0x30);

    // Self-signed: issuer is the subject, and the certificate's key is the key file's.
    EXPECT_EQ(SubjectText(crt), ExpectedNameText("subject", {{"CN", "web"}}));
    EXPECT_EQ(IssuerText(crt), ExpectedNameText("issuer", {{"CN", "web"}}));
    EXPECT_EQ(Openssl({"pkey", "-in", key.string(), "-pubout"}),
              Openssl({"x509", "-inform", "DER", "-in", crt.string(), "-noout", "-pubkey"}));
    EXPECT_NE(Openssl({"x509", "-inform", "DER", "-in", crt.string(), "-noout", "-text"})
                  .find("Signature Algorithm: sha256WithRSAEncryption"),
              std::string::npos);

    // The request is signed by the same key and asks for the same names.
    Openssl({"req", "-in", csr.string(), "-noout", "-verify"});
    EXPECT_EQ(Openssl({"req", "-in", csr.string(), "-noout", "-subject", "-nameopt",
                       "sep_multiline,sname,utf8,-esc_2253,-esc_ctrl,-esc_msb"}),
              ExpectedNameText("subject", {{"CN", "web"}}));
    EXPECT_NE(Openssl({"req", "-in", csr.string(), "-noout", "-text"})
                  .find("IP Address:10.0.0.1, URI:urn:0123ABCD:quillet.morvel.example"),
              std::string::npos);

    EXPECT_EQ(PermissionBits(key), 0600u);
    EXPECT_EQ(PermissionBits(csr), 0644u);
    EXPECT_EQ(PermissionBits(crt), 0644u);

    // What the application shows for it.
    const auto [notBefore, notAfter] = Validity(crt);
    EXPECT_EQ(DecodedProperties(crt),
              (Attributes{{"Signature Algorithm", "SHA256RSA"},
                          {"Alternative Name(IP Address)", "10.0.0.1"},
                          {"Alternative Name(URL)", "urn:0123ABCD:quillet.morvel.example"},
                          {"Common Name", "web"},
                          {"Key Size", "1024"},
                          {"Valid Date From", DecoderTimeText(notBefore)},
                          {"Valid Date To", DecoderTimeText(notAfter)}}));
}

// A caller's own openssl configuration, however odd, changes nothing.
class GeneratorScriptConfiguration
    : public ScriptFixture,
      public ::testing::TestWithParam<std::pair<const char*, std::string>> {};

TEST_P(GeneratorScriptConfiguration, IsNotUsed) {
    const auto config = m_root.path() / "caller.cnf";
    WriteFileBytes(config, GetParam().second);
    ProgramOptions options;
    options.environment = {{"OPENSSL_CONF", config.string()}};
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid().Set("-o", "Ünï"), options));
    const auto crt = Output("web.crt");
    EXPECT_EQ(SubjectText(crt), ExpectedNameText("subject", {{"O", "Ünï"}, {"CN", "web"}}));
    const std::string text =
        Openssl({"x509", "-inform", "DER", "-in", crt.string(), "-noout", "-text"});
    EXPECT_EQ(text.find("Basic Constraints"), std::string::npos) << text;
    EXPECT_NE(Openssl({"asn1parse", "-inform", "DER", "-in", crt.string()}).find("UTF8STRING"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, GeneratorScriptConfiguration,
    ::testing::Values(std::pair<const char*, std::string>{"broken", "[[[ not a configuration\n"},
                      std::pair<const char*, std::string>{
                          "fips_only", "openssl_conf = init\n[init]\nalg_section = algorithms\n"
                                       "[algorithms]\ndefault_properties = fips=yes\n"},
                      std::pair<const char*, std::string>{
                          "request_settings",
                          "[req]\nreq_extensions = extra\nx509_extensions = extra\n"
                          "string_mask = nombstr\nprompt = no\n"
                          "[extra]\nbasicConstraints = critical,CA:TRUE\n"}),
    [](const auto& info) { return std::string(info.param.first); });

TEST_F(GeneratorScriptTest, KeyIsPrivateEvenUnderUmaskZero) {
    ProgramOptions options;
    options.umask = 0;
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid(), options));
    EXPECT_EQ(PermissionBits(Output("web.key")), 0600u);
    // The request and the certificate are public and follow the caller's umask.
    EXPECT_EQ(PermissionBits(Output("web.csr")), 0666u);
    EXPECT_EQ(PermissionBits(Output("web.crt")), 0666u);
}

TEST_F(GeneratorScriptTest, ReplacesReadableKeyWithPrivateOne) {
    WriteFileBytes(Output("web.key"), "old key\n");
    WriteFileBytes(Output("web.csr"), "old request\n");
    WriteFileBytes(Output("web.crt"), "old certificate\n");
    std::filesystem::permissions(Output("web.key"), std::filesystem::perms(0644));

    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid()));
    EXPECT_EQ(FolderEntries(m_out), Generated("web"));
    EXPECT_EQ(PermissionBits(Output("web.key")), 0600u);
    EXPECT_EQ(PrivateKeyBits(Output("web.key")), 1024);
    EXPECT_EQ(Openssl({"pkey", "-in", Output("web.key").string(), "-pubout"}),
              Openssl({"x509", "-inform", "DER", "-in", Output("web.crt").string(), "-noout",
                       "-pubkey"}));
    Openssl({"req", "-in", Output("web.csr").string(), "-noout", "-verify"});
}

TEST_F(GeneratorScriptTest, LaterValueOfARepeatedSwitchCounts) {
    EXPECT_SCRIPT_SUCCEEDED(
        RunGenerator(Valid().Append({"-cn", "second", "-o", "first", "-o", "last"})));
    EXPECT_EQ(SubjectText(Output("web.crt")),
              ExpectedNameText("subject", {{"O", "last"}, {"CN", "second"}}));
}

TEST_F(GeneratorScriptTest, EncryptsKeyWithPassphraseKeptOffCommandLines) {
    const std::string passphrase = "pa ss $(touch PWNED) 'q' \"d\" `x` %s\nsecond line";
    const std::string log = (m_root.path() / "openssl-args.log").string();
    const ToolWrappers wrappers(m_root.path() / "bin");
    wrappers.Write("openssl", "for arg do printf '%s\\n' \"$arg\" >>" + ShellQuote(log) +
                                  "; done\nexec " + ShellQuote(OpensslTool().string()) +
                                  " \"$@\"\n");
    ProgramOptions options;
    options.environment = {wrappers.PathVariable()};

    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid().Set("-p", passphrase), options));
    const auto key = Output("web.key");
    EXPECT_EQ(ReadFileBytes(key).rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u);
    EXPECT_NE(Openssl({"asn1parse", "-in", key.string()}).find(":aes-256-cbc"), std::string::npos);
    EXPECT_EQ(PermissionBits(key), 0600u);

    // Only the right passphrase opens the key, and it is the certificate's key.
    const std::vector<std::string> passArgs = {"-passin", "env:QUILLET_TEST_PASSPHRASE"};
    EXPECT_EQ(PrivateKeyBits(key, {{"QUILLET_TEST_PASSPHRASE", passphrase}}, passArgs), 1024);
    ProgramOptions wrong;
    wrong.environment = {{"QUILLET_TEST_PASSPHRASE", "pa ss"}};
    const ProgramResult refused = RunProgram(
        OpensslTool(),
        {"pkey", "-in", key.string(), "-noout", "-passin", "env:QUILLET_TEST_PASSPHRASE"}, wrong);
    EXPECT_NE(refused.exitStatus, 0);
    ProgramOptions right;
    right.environment = {{"QUILLET_TEST_PASSPHRASE", passphrase}};
    EXPECT_EQ(
        Openssl({"pkey", "-in", key.string(), "-pubout", "-passin", "env:QUILLET_TEST_PASSPHRASE"},
                right),
        Openssl(
            {"x509", "-inform", "DER", "-in", Output("web.crt").string(), "-noout", "-pubkey"}));

    // openssl saw the passphrase in no argument, and nothing was run from it.
    const std::string seen = ReadFileBytes(log);
    EXPECT_NE(seen.find("genpkey"), std::string::npos);
    EXPECT_EQ(seen.find("pa ss"), std::string::npos);
    EXPECT_EQ(seen.find("second line"), std::string::npos);
    EXPECT_FALSE(ExistsBelow(m_root.path(), "PWNED"));
}

// ---- Subject values ------------------------------------------------------------------------

struct SubjectCase {
    const char* name;
    // Switch and value pairs on top of the valid command line (CN "web" unless set here).
    std::vector<std::pair<std::string, std::string>> fields;
};

void PrintTo(const SubjectCase& c, std::ostream* os) {
    *os << c.name;
}

class GeneratorScriptSubject : public ScriptFixture,
                               public ::testing::TestWithParam<SubjectCase> {};

TEST_P(GeneratorScriptSubject, EndsUpVerbatimAndRunsNothing) {
    // A file that a glob in a value would match if the value were ever expanded unquoted.
    WriteFileBytes(m_work / "aaa", "");

    ScriptArgs args = Valid();
    std::map<std::string, std::string> values = {{"-cn", "web"}};
    for (const auto& [name, value] : GetParam().fields) {
        args.Set(name, value);
        values[name] = value;
    }
    const ProgramResult result = RunGenerator(args);
    EXPECT_SCRIPT_SUCCEEDED(result);

    static const std::vector<std::pair<std::string, std::string>> kOrder = {
        {"-c", "C"},   {"-st", "ST"}, {"-l", "L"},           {"-o", "O"},
        {"-ou", "OU"}, {"-cn", "CN"}, {"-m", "emailAddress"}};
    Attributes expected;
    for (const auto& [name, shortName] : kOrder) {
        const auto it = values.find(name);
        if (it != values.end() && !it->second.empty())
            expected.emplace_back(shortName, it->second);
    }
    const auto crt = Output("web.crt");
    EXPECT_EQ(SubjectText(crt), ExpectedNameText("subject", expected));
    EXPECT_EQ(IssuerText(crt), ExpectedNameText("issuer", expected));
    EXPECT_EQ(Openssl({"req", "-in", Output("web.csr").string(), "-noout", "-subject", "-nameopt",
                       "sep_multiline,sname,utf8,-esc_2253,-esc_ctrl,-esc_msb"}),
              ExpectedNameText("subject", expected));

    EXPECT_EQ(FolderEntries(m_out), Generated("web"));
    EXPECT_EQ(FolderEntries(m_work), std::vector<std::string>{"aaa"});
    EXPECT_FALSE(ExistsBelow(m_root.path(), "PWNED"));

    // The application shows the issuer's attributes, which are these.
    static const std::map<std::string, std::string> kDecoderNames = {
        {"C", "Country Name"},
        {"ST", "State or Province Name"},
        {"L", "Locality Name"},
        {"O", "Organization Name"},
        {"OU", "Organizational Unit"},
        {"CN", "Common Name"},
        {"emailAddress", "E-mail Address"}};
    Attributes decoded;
    for (const auto& [shortName, value] : expected)
        decoded.emplace_back(kDecoderNames.at(shortName), value);
    EXPECT_EQ(DecodedNameAttributes(crt), decoded);
}

INSTANTIATE_TEST_SUITE_P(
    HostileValues, GeneratorScriptSubject,
    ::testing::Values(
        SubjectCase{"cn_command_substitution", {{"-cn", "$(touch PWNED)"}}},
        SubjectCase{"cn_backquotes", {{"-cn", "`touch PWNED`"}}},
        SubjectCase{"o_command_substitution", {{"-o", "x$(touch PWNED)y`touch PWNED`"}}},
        SubjectCase{"cn_command_separators", {{"-cn", "; touch PWNED & touch PWNED | cat"}}},
        SubjectCase{"ou_redirections", {{"-ou", "> PWNED < /dev/null 2>&1"}}},
        SubjectCase{"cn_variables", {{"-cn", "$HOME ${PATH} $$ $1 $@ ${x:-y}"}}},
        SubjectCase{"cn_glob", {{"-cn", "* ? [a-z]*"}}},
        SubjectCase{"st_quotes", {{"-st", "'single' \"double\" it's"}}},
        SubjectCase{"l_percent_signs", {{"-l", "%s %n %% %x %1$s"}}},
        SubjectCase{"o_plus", {{"-o", "A+B"}}}, SubjectCase{"ou_slash", {{"-ou", "R/D"}}},
        SubjectCase{"l_backslashes", {{"-l", "C:\\dir\\"}}},
        SubjectCase{"cn_escapes_kept", {{"-cn", "a\\/b\\+c\\\\d\\x"}}},
        SubjectCase{"cn_lone_slash", {{"-cn", "/"}}}, SubjectCase{"cn_lone_plus", {{"-cn", "+"}}},
        SubjectCase{"cn_lone_backslash", {{"-cn", "\\"}}},
        SubjectCase{"o_name_syntax", {{"-o", "O=Evil/CN=evil+OU=x, C=ZZ"}}},
        SubjectCase{"cn_equals_and_commas", {{"-cn", "key=value, a=b; c"}}},
        SubjectCase{"cn_blanks_kept", {{"-cn", "  leading and trailing  "}}},
        SubjectCase{"cn_leading_dash", {{"-cn", "-subj"}}},
        SubjectCase{"ou_leading_dashes", {{"-ou", "--help"}}},
        SubjectCase{"cn_hash", {{"-cn", "#302E"}}},
        SubjectCase{"ou_newlines", {{"-ou", "line one\nline two\n"}}},
        SubjectCase{"l_tab", {{"-l", "tab\there"}}},
        SubjectCase{"cn_control_characters",
                    {{"-cn", "a\x01"
                             "b\x7f"}}},
        SubjectCase{"cn_non_ascii", {{"-cn", "Ünïcødé 日本語 😀"}}},
        SubjectCase{"m_ascii_specials", {{"-m", "a+b/c\\d=e'$(x)@x.example"}}},
        SubjectCase{"all_fields_in_order",
                    {{"-m", "admin@morvel.example"},
                     {"-cn", "web"},
                     {"-ou", "Dev"},
                     {"-o", "Morvel"},
                     {"-l", "Chiyoda"},
                     {"-st", "Tōkyō"},
                     {"-c", "JP"}}},
        SubjectCase{"empty_optional_values_left_out",
                    {{"-c", ""}, {"-st", ""}, {"-l", ""}, {"-o", ""}, {"-ou", ""}, {"-m", ""}}},
        SubjectCase{"cn_64_units", {{"-cn", Repeat("x", 64)}}},
        SubjectCase{"cn_32_surrogate_pairs", {{"-cn", Repeat("😀", 32)}}},
        SubjectCase{"cn_64_two_byte_letters", {{"-cn", Repeat("ü", 64)}}},
        SubjectCase{"st_l_128_units", {{"-st", Repeat("s", 128)}, {"-l", Repeat("日", 128)}}},
        SubjectCase{"o_ou_64_units", {{"-o", Repeat("o", 64)}, {"-ou", Repeat("é", 64)}}},
        SubjectCase{"m_128", {{"-m", Repeat("m", 116) + "@x.example"}}}),
    [](const ::testing::TestParamInfo<SubjectCase>& info) { return info.param.name; });

// ---- Alternative names and serial number ----------------------------------------------------

struct AddressCase {
    const char* name;
    std::string ip;
    std::string urn;
    std::string expectedIp;
    std::string expectedSerial;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class GeneratorScriptAddresses : public ScriptFixture,
                                 public ::testing::TestWithParam<AddressCase> {};

TEST_P(GeneratorScriptAddresses, GoIntoSerialAndAlternativeNames) {
    const AddressCase& c = GetParam();
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid().Set("-ip", c.ip).Set("-sn", c.urn)));
    const auto crt = Output("web.crt");
    EXPECT_EQ(SerialText(crt), c.expectedSerial);
    EXPECT_EQ(AltNamesText(crt), "DNS:web, IP Address:" + c.expectedIp + ", URI:" + c.urn);
    EXPECT_EQ(DecodedValues(crt, "Alternative Name(IP Address)"),
              std::vector<std::string>{c.expectedIp});
    EXPECT_EQ(DecodedValues(crt, "Alternative Name(URL)"), std::vector<std::string>{c.urn});
}

INSTANTIATE_TEST_SUITE_P(
    Forms, GeneratorScriptAddresses,
    ::testing::Values(
        AddressCase{"plain", "10.0.0.1", "urn:0123ABCD:quillet.morvel.example", "10.0.0.1",
                    "0123ABCD"},
        AddressCase{"leading_zeros_are_decimal", "010.000.001.009", "urn:0123ABCD:h", "10.0.1.9",
                    "0123ABCD"},
        AddressCase{"largest", "255.255.255.255", "urn:FFFFFFFF:h", "255.255.255.255", "FFFFFFFF"},
        AddressCase{"smallest", "0.0.0.1", "urn:00000001:h", "0.0.0.1", "01"},
        AddressCase{"lower_case_hex", "192.168.1.20", "urn:0a1b2c3d:h", "192.168.1.20", "0A1B2C3D"},
        AddressCase{"lower_prefix", "1.2.3.4", "urn:0x12abcd:h", "1.2.3.4", "12ABCD"},
        AddressCase{"upper_prefix_leading_zeros", "1.2.3.4", "urn:0X00ABCD:h", "1.2.3.4", "ABCD"},
        AddressCase{"host_with_digits_and_hyphens", "1.2.3.4", "urn:89ABCDEF:a-1.B-2.example",
                    "1.2.3.4", "89ABCDEF"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// ---- What the certificate is for ------------------------------------------------------------

// The common name is a DNS name too when it is a strict host name, so that clients that match
// the host name against the alternative names alone accept the certificate; anything else stays
// out of the alternative names, and the application's list of the certificate is the same.
struct CommonNameCase {
    const char* name;
    std::string commonName;
    bool dnsName;
};

void PrintTo(const CommonNameCase& c, std::ostream* os) {
    *os << c.name;
}

class GeneratorScriptCommonName : public ScriptFixture,
                                  public ::testing::TestWithParam<CommonNameCase> {};

TEST_P(GeneratorScriptCommonName, IsADnsNameWhenItIsAHostName) {
    const CommonNameCase& c = GetParam();
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid().Set("-cn", c.commonName)));
    const auto crt = Output("web.crt");
    const std::string addresses = "IP Address:10.0.0.1, URI:urn:0123ABCD:quillet.morvel.example";
    EXPECT_EQ(AltNamesText(crt), c.dnsName ? "DNS:" + c.commonName + ", " + addresses : addresses);
    EXPECT_EQ(DecodedValues(crt, "Common Name"), std::vector<std::string>{c.commonName});
    EXPECT_EQ(DecodedValues(crt, "Alternative Name(IP Address)"),
              std::vector<std::string>{"10.0.0.1"});
    EXPECT_EQ(DecodedValues(crt, "Alternative Name(URL)"),
              std::vector<std::string>{"urn:0123ABCD:quillet.morvel.example"});
    // The request asks for the same names.
    const std::string request =
        Openssl({"req", "-in", Output("web.csr").string(), "-noout", "-text"});
    const std::string marker = "X509v3 Subject Alternative Name: \n";
    const auto names = request.find(marker);
    ASSERT_NE(names, std::string::npos) << request;
    const auto start = request.find_first_not_of(' ', names + marker.size());
    EXPECT_EQ(request.substr(start, request.find('\n', start) - start), AltNamesText(crt));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, GeneratorScriptCommonName,
    ::testing::Values(CommonNameCase{"fully_qualified", "web01.example.com", true},
                      CommonNameCase{"one_label", "intranet", true},
                      CommonNameCase{"letter_case_kept", "WEB01.Example.COM", true},
                      CommonNameCase{"digits_and_hyphens", "1-web-2.example", true},
                      CommonNameCase{"punycode", "xn--bcher-kva.example", true},
                      CommonNameCase{"label_of_63", Repeat("a", 63), true},
                      CommonNameCase{"last_label_hex_like", "a.0xg", true},
                      CommonNameCase{"ip_address", "10.0.0.1", false},
                      CommonNameCase{"short_ip_address", "127.1", false},
                      CommonNameCase{"decimal_ip_address", "2130706433", false},
                      CommonNameCase{"hex_ip_address", "0x7f000001", false},
                      CommonNameCase{"hex_prefix_alone", "web.0x", false},
                      CommonNameCase{"label_of_64", Repeat("a", 64), false},
                      CommonNameCase{"underscore", "web_01.example", false},
                      CommonNameCase{"leading_hyphen", "-web.example", false},
                      CommonNameCase{"trailing_hyphen", "web-.example", false},
                      CommonNameCase{"trailing_dot", "example.com.", false},
                      CommonNameCase{"leading_dot", ".example.com", false},
                      CommonNameCase{"empty_label", "a..example", false},
                      CommonNameCase{"blank", "web server", false},
                      CommonNameCase{"wildcard", "*.example.com", false},
                      CommonNameCase{"non_ascii", "bücher.example", false},
                      // What openssl's configuration syntax would read as more names or sections.
                      CommonNameCase{"comma_and_another_name", "web,DNS:evil.example", false},
                      CommonNameCase{"colon", "DNS:evil.example", false},
                      CommonNameCase{"section_reference", "@evil", false},
                      CommonNameCase{"variable", "$ENV::HOME", false},
                      CommonNameCase{"newline", "web\nsubjectAltName=DNS:evil.example", false}),
    [](const ::testing::TestParamInfo<CommonNameCase>& info) { return info.param.name; });

TEST_F(GeneratorScriptTest, CertifiesATlsServerOrClientWithKeyIdentifiers) {
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid().Set("-cn", "web01.example.com")));
    const auto crt = Output("web.crt");
    EXPECT_EQ(Openssl({"x509", "-inform", "DER", "-in", crt.string(), "-noout", "-ext",
                       "keyUsage,extendedKeyUsage"}),
              "X509v3 Key Usage: critical\n"
              "    Digital Signature, Key Encipherment\n"
              "X509v3 Extended Key Usage: \n"
              "    TLS Web Server Authentication, TLS Web Client Authentication\n");
    // The request asks for the same uses.
    const std::string request =
        Openssl({"req", "-in", Output("web.csr").string(), "-noout", "-text"});
    EXPECT_NE(request.find("X509v3 Key Usage: critical\n"
                           "                    Digital Signature, Key Encipherment\n"
                           "                X509v3 Extended Key Usage: \n"
                           "                    TLS Web Server Authentication, TLS Web Client "
                           "Authentication\n"),
              std::string::npos)
        << request;

    // Both key identifiers are the SHA-1 of the certificate's own public key.
    const std::string der = ReadFileBytes(crt);
    const UniqueX509 certificate = ParseWhole<UniqueX509>(der, d2i_X509);
    ASSERT_TRUE(certificate);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_TRUE(X509_pubkey_digest(certificate.get(), EVP_sha1(), digest, &length));
    const std::string keyDigest(reinterpret_cast<const char*>(digest), length);
    const auto bytes = [](const ASN1_OCTET_STRING* id) {
        return id == nullptr ? std::string()
                             : std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)),
                                           static_cast<std::size_t>(ASN1_STRING_length(id)));
    };
    EXPECT_EQ(bytes(X509_get0_subject_key_id(certificate.get())), keyDigest);
    EXPECT_EQ(bytes(X509_get0_authority_key_id(certificate.get())), keyDigest);

    // Its own issuer, by name, key identifier and signature.
    FileRecord record = RecordOfBytes(der, FileKind::Certificate);
    ASSERT_TRUE(record.certificate);
    CertificateChains chains(std::make_shared<TrustStore>(TrustStoreLocations{}));
    chains.Put(1, crt, std::move(record.certificate));
    chains.Update();
    const auto chain = chains.ChainOf(1);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->status, ChainStatus::SelfSigned);
    EXPECT_EQ(chain->links.size(), 1u);
}

// ---- Validity ----------------------------------------------------------------------------

struct DaysCase {
    const char* name;
    std::string text;
    long days;
};

void PrintTo(const DaysCase& c, std::ostream* os) {
    *os << c.name;
}

class GeneratorScriptDays : public ScriptFixture, public ::testing::TestWithParam<DaysCase> {};

TEST_P(GeneratorScriptDays, ValidForExactlyThatManyDaysFromNow) {
    const std::time_t before = std::time(nullptr);
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid().Set("-d", GetParam().text)));
    const std::time_t after = std::time(nullptr);
    const auto [notBefore, notAfter] = Validity(Output("web.crt"));
    EXPECT_EQ(notAfter - notBefore, GetParam().days * 86400);
    EXPECT_GE(notBefore, before - 1);
    EXPECT_LE(notBefore, after + 1);
    EXPECT_EQ(DecodedValues(Output("web.crt"), "Valid Date From"),
              std::vector<std::string>{DecoderTimeText(notBefore)});
    EXPECT_EQ(DecodedValues(Output("web.crt"), "Valid Date To"),
              std::vector<std::string>{DecoderTimeText(notAfter)});
}

INSTANTIATE_TEST_SUITE_P(
    Counts, GeneratorScriptDays,
    ::testing::Values(DaysCase{"one", "1", 1}, DaysCase{"leading_zero", "0365", 365},
                      DaysCase{"octal_looking", "010", 10}, DaysCase{"most", "7300", 7300},
                      DaysCase{"most_zero_padded", "00000007300", 7300}),
    [](const ::testing::TestParamInfo<DaysCase>& info) { return info.param.name; });

// ---- Key size ----------------------------------------------------------------------------

class GeneratorScriptKeySize : public ScriptFixture, public ::testing::TestWithParam<int> {};

TEST_P(GeneratorScriptKeySize, KeyAndCertificateHaveThatSize) {
    const int bits = GetParam();
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid().Set("-b", std::to_string(bits))));
    EXPECT_EQ(PrivateKeyBits(Output("web.key")), bits);
    EXPECT_EQ(CertificateKeyBits(Output("web.crt")), bits);
    EXPECT_EQ(DecodedValues(Output("web.crt"), "Key Size"),
              std::vector<std::string>{std::to_string(bits)});
}

INSTANTIATE_TEST_SUITE_P(Sizes, GeneratorScriptKeySize, ::testing::Values(1024, 2048, 4096));

// ---- File and folder names -----------------------------------------------------------------

class GeneratorScriptFileName
    : public ScriptFixture,
      public ::testing::TestWithParam<std::pair<const char*, std::string>> {};

TEST_P(GeneratorScriptFileName, NamesTheThreeFiles) {
    const std::string& name = GetParam().second;
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid().Set("-f", name)));
    EXPECT_EQ(FolderEntries(m_out), Generated(name));
    EXPECT_EQ(SubjectText(Output(name + ".crt")), ExpectedNameText("subject", {{"CN", "web"}}));
    EXPECT_TRUE(FolderEntries(m_work).empty());
    EXPECT_FALSE(ExistsBelow(m_root.path(), "PWNED"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, GeneratorScriptFileName,
    ::testing::Values(std::pair<const char*, std::string>{"leading_dash", "-x"},
                      std::pair<const char*, std::string>{"double_dash", "--"},
                      std::pair<const char*, std::string>{"blanks", " web site "},
                      std::pair<const char*, std::string>{"command", "$(touch PWNED)"},
                      std::pair<const char*, std::string>{"backquotes", "`touch PWNED`"},
                      std::pair<const char*, std::string>{"quotes", "it's \"q\""},
                      std::pair<const char*, std::string>{"windows_specials", "a\\b:c*?<>|"},
                      std::pair<const char*, std::string>{"inner_dots", "web..crt"},
                      std::pair<const char*, std::string>{"non_ascii", "naïve 証明書"},
                      std::pair<const char*, std::string>{"newline", "two\nlines"},
                      std::pair<const char*, std::string>{"longest", Repeat("n", 251)}),
    [](const auto& info) { return std::string(info.param.first); });

TEST_F(GeneratorScriptTest, WritesIntoFolderWithHostileName) {
    const auto folder = m_root.path() / "out $(touch PWNED) `touch PWNED` 'q' %s";
    std::filesystem::create_directories(folder);
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(ScriptArgs::Valid(folder)));
    EXPECT_EQ(FolderEntries(folder), Generated("web"));
    EXPECT_FALSE(ExistsBelow(m_root.path(), "PWNED"));
}

TEST_F(GeneratorScriptTest, WritesIntoRelativeFolderStartingWithDash) {
    std::filesystem::create_directories(m_work / "-out");
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid().Set("-D", "-out")));
    EXPECT_EQ(FolderEntries(m_work / "-out"), Generated("web"));
    EXPECT_EQ(FolderEntries(m_work), std::vector<std::string>{"-out"});
}

TEST_F(GeneratorScriptTest, AcceptsFolderWithTrailingSlash) {
    EXPECT_SCRIPT_SUCCEEDED(RunGenerator(Valid().Set("-D", m_out.string() + "/")));
    EXPECT_EQ(FolderEntries(m_out), Generated("web"));
}

} // namespace
