// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli's commands called in process, on real folders of certificates, keys and requests
// made by OpenSSL: what each reads, the one days-left rule, the one key rule, and the secrets.

#include "cli/arguments.h"
#include "cli/commands.h"
#include "fileio/secret_bytes.h"
#include "pseudo_terminal.h"
#include "records/file_record.h"

#include "support/cert_builder.h"
#include "support/temp_folder.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Seconds in a day. Validity times are offsets from Now() in whole multiples of this, so the
// expected day counts below are exact numbers.
constexpr long long kDay = 86400;

// Seconds since the Unix epoch on the system clock, the same scale that CertTime::Utc takes.
long long Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// kKey is the key of most certificates and of the .key files written beside them. kOtherKey is a
// different curve, so a certificate made with it never pairs with a kKey file by public key.
const KeyParams kKey = KeyParams::Ec("P-256");
const KeyParams kOtherKey = KeyParams::Ec("P-384");

std::string Certificate(long long notBefore, long long notAfter, const KeyParams& key = kKey,
                        const std::string& commonName = "web") {
    return CertBuilder()
        .Key(key)
        .Subject({Attr("2.5.4.3", commonName)})
        .NotBefore(CertTime::Utc(notBefore))
        .NotAfter(CertTime::Utc(notAfter))
        .BuildDer();
}

// std::getline drops each '\n', so text ending in a newline gives no trailing empty line, and
// empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The tab-separated fields of a line.
std::vector<std::string> Fields(const std::string& line) {
    // Consecutive tabs yield empty fields, but a trailing tab adds no empty last field, so a size
    // check such as 5u counts only filled-in columns up to the last one.
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

// The line of `lines` that starts with `start`; empty when there is none.
std::string LineStarting(const std::string& text, const std::string& start) {
    // Returns the first matching line. An empty result fails the later starts_with checks, and it
    // gives Fields nothing to split, so a missing line shows up as a failed expectation rather
    // than a crash.
    for (const std::string& line : Lines(text)) {
        if (line.starts_with(start))
            return line;
    }
    return {};
}

// The key and certificate of the PKCS #12 file at `path`, opened with `password`; none when it
// does not open.
struct Pkcs12Contents {
    // Both members own what PKCS12_parse hands back and are null when the file did not open.
    UniqueEvpPkey key;
    UniqueX509 certificate;
};
// Returns two null members when the bytes do not decode or when PKCS12_parse fails, for example on
// a wrong password. Extra certificates are not asked for, since the last argument is nullptr.
Pkcs12Contents OpenPkcs12(const fs::path& path, const char* password) {
    const std::string bytes = ReadFileBytes(path);
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    // d2i_PKCS12 advances the cursor over the bytes it reads, which is why a copy of the data
    // pointer is passed rather than the string itself.
    const UniquePkcs12 pkcs12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(bytes.size())));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    if (!pkcs12 || PKCS12_parse(pkcs12.get(), password, &key, &certificate, nullptr) != 1)
        return {};
    // The raw pointers from PKCS12_parse are handed to owners only on success, so the early return
    // above has nothing to free.
    return {UniqueEvpPkey(key), UniqueX509(certificate)};
}

// What one command produced: its exit status, left at -1 only if it never ran, and everything
// written to standard output and standard error.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets a fresh temporary tree with the certificate folder at data/Certificates, made
// owner-only so that the folder-permission warnings stay silent unless a test loosens them itself.
class CliCommandsTest : public ::testing::Test {
protected:
    // m_temp is declared before m_folder, so it is constructed first and its path is ready when
    // m_folder is initialised here.
    CliCommandsTest() : m_folder(m_temp.path() / "data" / "Certificates") {
        fs::create_directories(m_folder);
        fs::permissions(m_folder, fs::perms::owner_all);
    }

    const fs::path& folder() const { return m_folder; }
    // A path beside the certificate folder, for sources, outputs and password files that must not
    // be listed.
    fs::path Temp(const std::string& name) const { return m_temp.path() / name; }

    // Writes the bytes into the certificate folder under a bare name, the way the commands find
    // files by default.
    void Put(const std::string& name, std::string_view bytes) const {
        WriteFileBytes(m_folder / name, bytes);
    }

    // Runs the command line `arguments` in process on `folder` (given, as --folder gives it,
    // unless `given` is false), with `input` as its terminal and standard input (none: an empty
    // input that is no terminal).
    // A wrong command line is answered as the program answers it.
    Result Run(const std::vector<std::string>& arguments, int input = -1, bool given = true,
               const fs::path* otherFolder = nullptr, std::FILE* output = nullptr) const {
        // The same parser the program uses, so usage errors and their statuses match a real run.
        const ParsedArguments parsed = ParseArguments(arguments);
        char* outText = nullptr;
        char* errText = nullptr;
        std::size_t outSize = 0;
        std::size_t errSize = 0;
        // open_memstream grows its own malloc'd buffers, but the text and size it reports are
        // settled only after fclose, which is why both streams are closed before anything is
        // copied out.
        std::FILE* out = open_memstream(&outText, &outSize);
        std::FILE* err = open_memstream(&errText, &errSize);
        // /dev/null stands in as an input that is empty and is no terminal, used when the caller
        // passes a negative input.
        const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        CliContext context;
        // otherFolder replaces the fixture's folder, and given says whether it counts as named
        // with --folder; several tests rely on the two behaving differently.
        context.folder = otherFolder ? *otherFolder : m_folder;
        context.folderGiven = given;
        // A caller's output stream, such as a pseudo-terminal, replaces the memory stream; out
        // then stays empty, since nothing writes to the memory stream.
        context.out = output != nullptr ? output : out;
        context.err = err;
        context.input = input >= 0 ? input : empty;
        Result result;
        // Any action other than Run, including Help and Version, is passed to RunUsageError, which
        // receives the whole ParsedArguments.
        result.status = parsed.action == ParsedArguments::Action::Run
                            ? RunCommand(context, parsed.line)
                            : RunUsageError(context, parsed);
        std::fclose(out);
        std::fclose(err);
        ::close(empty);
        result.out.assign(outText, outSize);
        result.err.assign(errText, errSize);
        // The buffers came from open_memstream's own allocation and are freed with free once
        // copied.
        std::free(outText);
        std::free(errText);
        return result;
    }

private:
    TempFolder m_temp;
    fs::path m_folder;
};

// soon.crt is stored as PEM and fine.crt as DER, so every reader must accept both forms. Only
// soon.crt, with 10 days left, falls in check's default window, giving status 1 and a single line.
TEST_F(CliCommandsTest, PemCertificatesAreReadByListAndCheckAsByShow) {
    const long long now = Now();
    Put("soon.crt", DerToPem(Certificate(now - kDay, now + 10 * kDay)));
    Put("fine.crt", Certificate(now - kDay, now + 400 * kDay));

    const Result check = Run({"check"});
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_EQ(Lines(check.out).size(), 1u) << check.out;
    EXPECT_TRUE(check.out.starts_with("soon.crt: expires in 10 days, on ")) << check.out;

    // list prints tab-separated rows, with the kind and the file name as the first two fields.
    // Field 2 must hold a value rather than the "-" placeholder, field 3 is the days left, and
    // field 4 reads web, the common name given to Certificate.
    const std::vector<std::string> fields =
        Fields(LineStarting(Run({"list"}).out, "certificate\tsoon.crt"));
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_NE(fields[2], "-");
    EXPECT_EQ(fields[3], "10");
    EXPECT_EQ(fields[4], "web");
    EXPECT_TRUE(Run({"show", "soon.crt"}).out.find("Days left: 10\n") != std::string::npos);
}

// Two certificates signed by the same authority, one with a DNS subject alternative name and one
// without. Both must show the authority's common name in field 4, so the issuer does not depend on
// whether alternative names are present.
TEST_F(CliCommandsTest, ListGivesTheIssuerOfEveryCertificateAlternativeNamesOrNot) {
    const long long now = Now();
    const CertAuthority authority = CertBuilder()
                                        .Key(kOtherKey)
                                        .Subject({Attr("2.5.4.3", "Morvel Issuing CA")})
                                        .BuildAuthority();
    Put("plain.crt", CertBuilder()
                         .Key(kKey)
                         .Subject({Attr("2.5.4.3", "plain")})
                         .SignedBy(authority)
                         .NotBefore(CertTime::Utc(now - kDay))
                         .NotAfter(CertTime::Utc(now + 90 * kDay))
                         .BuildDer());
    Put("named.crt", CertBuilder()
                         .Key(kKey)
                         .Subject({Attr("2.5.4.3", "named")})
                         .SignedBy(authority)
                         .San({{SanEntry::Kind::Dns, "named.example"}})
                         .BuildDer());
    const std::string list = Run({"list"}).out;
    for (const char* name : {"plain.crt", "named.crt"}) {
        const std::vector<std::string> fields =
            Fields(LineStarting(list, std::string("certificate\t") + name));
        ASSERT_EQ(fields.size(), 5u) << list;
        EXPECT_EQ(fields[4], "Morvel Issuing CA") << name;
        EXPECT_NE(fields[2], "-") << name;
    }
}

// The folder itself is called store.crt, yet it is read as a folder, and each file's kind comes
// from its exact final extension: notes.crt.txt is not listed.
TEST_F(CliCommandsTest, TheKindIsTheExactExtensionWhateverTheFolderIsCalled) {
    const fs::path store = Temp("store.crt");
    fs::create_directory(store);
    const long long now = Now();
    WriteFileBytes(store / "web.crt", Certificate(now - kDay, now + 400 * kDay));
    WriteFileBytes(store / "web.key", PrivateKeyPem(kKey));
    WriteFileBytes(store / "web.csr", CsrDer(kKey, {Attr("2.5.4.3", "web")}));
    WriteFileBytes(store / "notes.crt.txt", "not listed");
    // Only regular files are listed, and nothing blocks on a FIFO.
    fs::create_directory(store / "folder.crt");
    // Opening a FIFO for reading waits for a writer, so this entry only lets list finish if the
    // listing passes over non-regular files without opening them.
    ASSERT_EQ(::mkfifo((store / "pipe.key").c_str(), 0600), 0);

    // Three lines: the certificate, the key and the request. The folder named folder.crt, the FIFO
    // and the .txt file are all left out.
    const std::vector<std::string> lines = Lines(Run({"list"}, -1, true, &store).out);
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> kinds;
    for (const std::string& line : lines)
        kinds.push_back(Fields(line)[0] + " " + Fields(line)[1]);
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"certificate web.crt", "key web.key", "request web.csr"}));
    EXPECT_EQ(Run({"check"}, -1, true, &store).status, 0);
    // pem-with-key needs a key, and web.key is found beside web.crt in the same folder, so the
    // export succeeds with status 0.
    const Result exported = Run({"export", "web.crt", "--format", "pem-with-key", "--output",
                                 Temp("web.pem").native(), "--no-password"},
                                -1, true, &store);
    EXPECT_EQ(exported.status, 0) << exported.err;
}

// old.crt expired 579 days and five hours ago. Its days left still reads -579 and not -580 in
// list, show --json and check, so a part day past expiry is not counted as a further whole day in
// any output.
TEST_F(CliCommandsTest, DaysLeftAreOneNumberInEveryOutput) {
    const long long now = Now();
    Put("new.crt", Certificate(now, now + 397 * kDay));
    Put("old.crt", Certificate(now - 1000 * kDay, now - 579 * kDay - 5 * 3600));
    Put("ten.crt", Certificate(now, now + 10 * kDay));

    const std::string list = Run({"list"}).out;
    EXPECT_EQ(Fields(LineStarting(list, "certificate\tnew.crt"))[3], "397");
    EXPECT_EQ(Fields(LineStarting(list, "certificate\told.crt"))[3], "-579");
    EXPECT_EQ(Fields(LineStarting(list, "certificate\tten.crt"))[3], "10");
    EXPECT_NE(Run({"show", "new.crt"}).out.find("Days left: 397\n"), std::string::npos);
    EXPECT_NE(Run({"show", "--json", "old.crt"}).out.find("\"daysLeft\":-579,"), std::string::npos);

    // With a 400-day window, new.crt (397 days) and ten.crt are warnings, and old.crt has expired,
    // which makes the status 2. Each line is found by its prefix, because the order is tested
    // elsewhere.
    const Result check = Run({"check", "--days", "400"});
    EXPECT_EQ(check.status, 2);
    EXPECT_TRUE(
        LineStarting(check.out, "new.crt: ").starts_with("new.crt: expires in 397 days, on"))
        << check.out;
    EXPECT_TRUE(
        LineStarting(check.out, "old.crt: ").starts_with("old.crt: expired 579 days ago, on"))
        << check.out;
    EXPECT_TRUE(LineStarting(check.out, "ten.crt: ").starts_with("ten.crt: expires in 10 days, on"))
        << check.out;
}

// far.crt lies 150000 days ahead and device.crt at the end of the year 9999. Neither falls in the
// default window, so only soon.crt raises the status to 1.
TEST_F(CliCommandsTest, CheckDaysUpToTheLimitWithoutOverflow) {
    const long long now = Now();
    Put("soon.crt", Certificate(now - kDay, now + 10 * kDay));
    Put("far.crt", Certificate(now - kDay, now + 150000 * kDay)); // in the 25th century
    // RFC 5280's "no well-defined expiration" date, as device certificates carry it.
    Put("device.crt", CertBuilder()
                          .Key(kKey)
                          .NotBefore(CertTime::Utc(now - kDay))
                          .NotAfter(CertTime::GeneralizedTime("99991231235959Z"))
                          .BuildDer());
    EXPECT_EQ(Run({"check"}).status, 1);
    // Windows of 106751 and 106752 days still take in only soon.crt. far.crt enters only at
    // 1000000, and device.crt only at the top limit, 3652425, so large windows neither wrap round
    // nor catch everything.
    const struct {
        const char* days;
        std::vector<std::string> expiring;
    } cases[] = {
        {"106751", {"soon.crt"}},
        {"106752", {"soon.crt"}},
        {"1000000", {"far.crt", "soon.crt"}},
        {"3652425", {"device.crt", "far.crt", "soon.crt"}},
    };
    for (const auto& row : cases) {
        const Result check = Run({"check", "--days", row.days});
        EXPECT_EQ(check.status, 1) << row.days << ": " << check.out << check.err;
        std::vector<std::string> expiring;
        // Every line of output must be an "expires in" line, and the file name is the text before
        // its first ':'. The names are sorted before the comparison, since ordering is not what
        // this loop checks.
        for (const std::string& line : Lines(check.out)) {
            EXPECT_NE(line.find(": expires in "), std::string::npos) << line;
            expiring.push_back(line.substr(0, line.find(':')));
        }
        std::sort(expiring.begin(), expiring.end());
        EXPECT_EQ(expiring, row.expiring) << row.days;
    }
    // One day past the limit is a usage error: status 3, with a message that names the allowed
    // maximum.
    const Result beyond = Run({"check", "--days", "3652426"});
    EXPECT_EQ(beyond.status, 3);
    EXPECT_NE(beyond.err.find("3652425"), std::string::npos) << beyond.err;
}

// With given false, the folder counts as the default one, and its absence is a new user's normal
// state: status 0 and no output at all, even with --notify.
TEST_F(CliCommandsTest, CheckIsSilentWhileTheCertificateFolderDoesNotExistYet) {
    const fs::path missing = Temp("new-user") / "Morvel" / "Certificates";
    const Result check = Run({"check", "--notify"}, -1, false, &missing);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, "");
    // A folder named on the command line is expected to exist.
    EXPECT_EQ(Run({"check"}, -1, true, &missing).status, 3);
}

// A self-signed certification authority valid until `notAfter`, with `key`.
std::string RootCertificate(long long notAfter, const KeyParams& key, const std::string& name) {
    return CertificateDer(CertBuilder()
                              .Key(key)
                              .Subject({Attr("2.5.4.3", name)})
                              .NotBefore(CertTime::Utc(notAfter - 4000 * kDay))
                              .NotAfter(CertTime::Utc(notAfter))
                              .BuildAuthority()
                              .cert.get());
}

// A wrong command line of check is a monitoring plugin's UNKNOWN, whatever the output asked for,
// with check's usage on standard error; other commands keep their status 2.
TEST_F(CliCommandsTest, UsageErrorsOfCheckAreUnknownWithTheUsage) {
    // For check, every wrong line gives status 3. Standard output stays empty unless --plugin was
    // seen, and then it holds a single UNKNOWN line with the error. list keeps status 2. When the
    // unknown option comes before check, no command is known, so the status is 2 too.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out;
    } cases[] = {
        {{"check", "--dayz", "3"}, 3, ""},
        {{"check", "--days", "abc", "--json"}, 3, ""},
        {{"check", "--json", "--prometheus", "x.prom"}, 3, ""},
        {{"check", "--dayz", "3", "--plugin"},
         3,
         "QUILLET UNKNOWN - check: unknown option --dayz\n"},
        {{"check", "--plugin", "--days", "-1"},
         3,
         "QUILLET UNKNOWN - check: --days needs a number of days from 0 to 3652425\n"},
        {{"list", "--dayz"}, 2, ""},
        {{"--dayz", "check", "--plugin"}, 2, ""},
    };
    for (const auto& c : cases) {
        const Result result = Run(c.arguments);
        // Every case has at least two arguments, so index 1 always exists; it names the row in
        // failure output.
        SCOPED_TRACE(c.arguments[1]);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        const std::vector<std::string> err = Lines(result.err);
        ASSERT_FALSE(err.empty());
        EXPECT_TRUE(err.front().starts_with("quillet-cli: ")) << result.err;
        EXPECT_EQ(err.back(), "Try 'quillet-cli --help'.");
        // check's own usage text is printed only for the status-3 cases, that is, only when the
        // wrong line belonged to check.
        const bool usage =
            result.err.find("\nUsage:\n  quillet-cli [--folder DIR] check [--days N] "
                            "[--critical-days M]") != std::string::npos;
        EXPECT_EQ(usage, c.status == 3) << result.err;
    }
}

// Files and folders where certificates are deployed: any name read as DER or PEM, every
// certificate of a bundle named FILE#N, keys, requests and other files passed over, subfolders
// only with --recursive, damaged certificate blocks unreadable; lines soonest first.
TEST_F(CliCommandsTest, CheckReadsDeployedFilesOfAnyNameAndEveryCertificateOfABundle) {
    // A deployed layout: a two-certificate bundle, a DER file with an unusual extension, a key, a
    // request, a plain text file, and in a subfolder an expired certificate and a PEM block whose
    // contents cannot be decoded.
    const long long now = Now();
    const fs::path etc = Temp("etc");
    fs::create_directories(etc / "nginx" / "old");
    const std::string leaf = Certificate(now - kDay, now + 10 * kDay, kKey, "www");
    const std::string second = Certificate(now - kDay, now + 400 * kDay, kOtherKey, "second");
    WriteFileBytes(etc / "nginx" / "fullchain.pem", DerToPem(leaf) + DerToPem(second));
    WriteFileBytes(etc / "nginx" / "privkey.pem", PrivateKeyPem(kKey));
    WriteFileBytes(etc / "nginx" / "api.der", Certificate(now - kDay, now + 5 * kDay));
    WriteFileBytes(etc / "nginx" / "web.csr", CsrDer(kKey, {Attr("2.5.4.3", "web")}));
    WriteFileBytes(etc / "nginx" / "README", "certificates for nginx\n");
    WriteFileBytes(etc / "nginx" / "old" / "old.cer", Certificate(now - 90 * kDay, now - 3 * kDay));
    WriteFileBytes(etc / "nginx" / "old" / "broken.crt",
                   "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    const std::string nginx = (etc / "nginx").native();

    // Without --recursive, the old subfolder is not read. The bundle's second certificate has 400
    // days left and stays silent, so two lines remain, soonest first: api.der with 5 days, then
    // fullchain.pem#1 with 10. The key, the request and README give no error output.
    const Result one = Run({"check", nginx});
    EXPECT_EQ(one.status, 1) << one.err;
    const std::vector<std::string> lines = Lines(one.out);
    ASSERT_EQ(lines.size(), 2u) << one.out;
    EXPECT_TRUE(lines[0].starts_with(nginx + "/api.der: expires in 5 days, on ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(nginx + "/fullchain.pem#1: expires in 10 days, on "))
        << lines[1];
    EXPECT_EQ(one.err, "");

    // With --recursive, old.cer (expired) raises the status to 2. Paths are reported in full
    // beside the bare file name, a bundle entry carries its index, and broken.crt appears as an
    // error record instead of being skipped.
    const Result every = Run({"check", "--recursive", "--json", nginx});
    EXPECT_EQ(every.status, 2);
    const std::string json = every.out;
    EXPECT_NE(json.find("{\"file\":\"old.cer\",\"path\":\"" + nginx +
                        "/old/old.cer\",\"kind\":\"certificate\","),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"file\":\"fullchain.pem\",\"path\":\"" + nginx +
                        "/fullchain.pem\",\"index\":1,\"kind\":\"certificate\","),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"file\":\"broken.crt\",\"path\":\"" + nginx +
                        "/old/broken.crt\",\"kind\":\"certificate\",\"error\":\"holds a PEM "
                        "block \\\"CERTIFICATE\\\" that cannot be read\"}"),
              std::string::npos)
        << json;
    // old.cer, expired three days ago, comes before api.der, which has five days left, because
    // records are sorted by days left.
    EXPECT_LT(json.find("old.cer"), json.find("api.der"));
    EXPECT_EQ(json.find("privkey"), std::string::npos);
    EXPECT_EQ(json.find("web.csr"), std::string::npos);
    EXPECT_EQ(json.find("README"), std::string::npos);

    // One file named, one missing: the missing one is unreadable.
    const Result named = Run({"check", nginx + "/fullchain.pem", nginx + "/missing.pem"});
    EXPECT_EQ(named.status, 3);
    EXPECT_EQ(Lines(named.out).back(),
              nginx + "/missing.pem: cannot be read: No such file or directory");
}

// Lines soonest first; a trust root (a self-signed authority without its key among the checked
// files) on lines of its own, raising nothing unless counted or its key is there.
TEST_F(CliCommandsTest, CheckReportsTrustRootsOnTheirOwnLinesAndSoonestFirst) {
    // root.crt is a self-signed authority that expired two days ago with no key in the folder. It
    // goes last on a line of its own and does not lift the status above the 1 given by the two
    // expiring certificates, although soonest-first ordering would put it first.
    const long long now = Now();
    Put("soon.crt", Certificate(now - kDay, now + 10 * kDay));
    Put("root.crt", RootCertificate(now - 2 * kDay, kOtherKey, "Example Root"));
    Put("later.crt", Certificate(now - kDay, now + 20 * kDay));
    const Result check = Run({"check"});
    EXPECT_EQ(check.status, 1);
    const std::vector<std::string> lines = Lines(check.out);
    ASSERT_EQ(lines.size(), 3u) << check.out;
    EXPECT_TRUE(lines[0].starts_with("soon.crt: expires in 10 days, on ")) << check.out;
    EXPECT_TRUE(lines[1].starts_with("later.crt: expires in 20 days, on ")) << check.out;
    EXPECT_TRUE(lines[2].starts_with("root.crt: trust root, not counted: expired 2 days ago, on "))
        << check.out;
    EXPECT_NE(Run({"check", "--json"}).out.find("\"daysLeft\":-2,\"state\":\"root\"}"),
              std::string::npos);

    // With a 5-day window, nothing else is due. The status then depends only on the root: 0 when
    // it is left out, 2 when --include-roots counts it, and 2 once its key sits beside it, so it
    // is no longer treated as a trust root.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        bool withKey;
        int status;
    } cases[] = {
        {"left out", {"check", "--days", "5"}, false, 0},
        {"counted", {"check", "--days", "5", "--include-roots"}, false, 2},
        {"its key in the folder", {"check", "--days", "5"}, true, 2},
    };
    for (const auto& c : cases) {
        // The key, once written, stays in the folder for every later row, so the row that needs it
        // must remain last.
        if (c.withKey)
            Put("root.key", PrivateKeyPem(kOtherKey));
        EXPECT_EQ(Run(c.arguments).status, c.status) << c.what;
    }
}

// The metrics file lies in a folder that does not exist. With all certificates fine, the failed
// write alone makes the check UNKNOWN, and its message starts with the path.
TEST_F(CliCommandsTest, MetricsThatCannotBeWrittenMakeTheCheckUnknown) {
    const long long now = Now();
    Put("web.crt", Certificate(now - kDay, now + 400 * kDay));
    const std::string nowhere = Temp("missing").native() + "/quillet.prom";
    const Result fine = Run({"check", "--prometheus", nowhere});
    EXPECT_EQ(fine.status, 3);
    EXPECT_TRUE(fine.err.starts_with("quillet-cli: " + nowhere + ": cannot be written ("))
        << fine.err;
    // Once a certificate has expired, the status is 2 even though the metrics still cannot be
    // written, so CRITICAL is returned ahead of the write failure.
    Put("old.crt", Certificate(now - 9 * kDay, now - kDay));
    EXPECT_EQ(Run({"check", "--prometheus", nowhere}).status, 2);
    // When the file can be written, the lines still go to standard output, and the metrics file
    // carries an expired-certificate series.
    const Result written = Run({"check", "--prometheus", Temp("quillet.prom").native()});
    EXPECT_EQ(written.status, 2);
    EXPECT_TRUE(written.out.starts_with("old.crt: expired 1 day ago, on ")) << written.out;
    EXPECT_NE(ReadFileBytes(Temp("quillet.prom")).find("x509_cert_expired{"), std::string::npos);
}

// The import creates three missing levels, fresh, Morvel and Certificates. The source web.pem is
// stored as web.crt.
TEST_F(CliCommandsTest, ImportMakesAMissingFolderPrivateLikeTheWindow) {
    const fs::path missing = Temp("fresh") / "Morvel" / "Certificates";
    const fs::path source = Temp("web.pem");
    WriteFileBytes(source, DerToPem(Certificate(Now() - kDay, Now() + 400 * kDay)));
    // A umask of 022 would normally leave new folders at 0755. Each created folder must
    // nevertheless end up 0700. The old mask is put back straight after the run, because the umask
    // belongs to the whole process.
    const mode_t umask = ::umask(022);
    const Result imported = Run({"import", source.native()}, -1, false, &missing);
    ::umask(umask);
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_TRUE(fs::is_regular_file(missing / "web.crt"));
    for (const fs::path& made :
         {missing, missing.parent_path(), missing.parent_path().parent_path()}) {
        struct stat status {};
        ASSERT_EQ(::stat(made.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u) << made;
    }
}

// A folder that other users can write to may hold their certificates and keys in place of the
// user's: the commands that read it say so in one line, check as critical, and export and
// import refuse with the window's message.
TEST_F(CliCommandsTest, AFolderOthersCanChangeIsWarnedOfByReadersAndRefusedByWriters) {
    // The folder is opened to every user (0777), so the trust message names it three times.
    const long long now = Now();
    Put("web.crt", Certificate(now - kDay, now + 400 * kDay));
    Put("web.key", PrivateKeyPem(kKey));
    fs::permissions(folder(), fs::perms::all);
    const std::string message =
        "The folder " + folder().native() + " cannot be trusted with private keys: the folder " +
        folder().native() + " is writable by other users. Make it private: chmod 700 " +
        folder().native() + ".";
    const fs::path output = Temp("web.pem");
    const fs::path source = Temp("other.crt");
    WriteFileBytes(source, Certificate(now - kDay, now + 400 * kDay, kOtherKey, "other"));
    // The readers run with a single warning line on standard error and still print their normal
    // output; check turns this into status 2. The writers stop with kExitFailure before writing
    // anything, print the message without the warning prefix, and leave standard output empty.
    const struct {
        std::vector<std::string> arguments;
        int status;
        bool refused; // else warned, and it ran
    } cases[] = {
        {{"list"}, kExitSuccess, false},
        {{"list", "--json"}, kExitSuccess, false},
        {{"show", "web.crt"}, kExitSuccess, false},
        {{"check"}, 2, false},
        {{"check", "--json"}, 2, false},
        {{"export", "web.crt", "--format", "pem-with-key", "--output", output.native(),
          "--no-password"},
         kExitFailure,
         true},
        {{"export", "web.crt", "--format", "der", "--output", output.native()}, kExitFailure, true},
        {{"import", source.native()}, kExitFailure, true},
    };
    for (const auto& row : cases) {
        const Result result = Run(row.arguments);
        const std::string what = row.arguments.front();
        EXPECT_EQ(result.status, row.status) << what << ": " << result.err;
        if (row.refused) {
            EXPECT_EQ(result.err, "quillet-cli: " + message + "\n") << what;
            EXPECT_EQ(result.out, "") << what;
        } else {
            EXPECT_EQ(Lines(result.err),
                      std::vector<std::string>{"quillet-cli: warning: " + message})
                << what;
            // check is left out here, because its output holds only certificates that need
            // attention, and web.crt has 400 days left.
            if (what != "check") {
                EXPECT_NE(result.out.find("web"), std::string::npos) << what;
            }
        }
    }
    // Neither refused writer left anything behind: there is no export output and no imported copy
    // in the folder.
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(folder() / "other.crt"));
    // Made private again, the folder is trusted without a word.
    fs::permissions(folder(), fs::perms::owner_all);
    const Result check = Run({"check"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");
}

// The current folder for the life of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder) : m_before(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(m_before); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    fs::path m_before;
};

// A bare name is the certificate folder's file alone: one that another user planted under that
// name in a shared current folder is never read. A file elsewhere is named with a "/".
TEST_F(CliCommandsTest, ABareNameIsLookedUpInTheCertificateFolderAlone) {
    // The current folder holds files whose certificates carry the common name planted. A
    // successful run must never show or write that name, which proves that only the certificate
    // folder's files were read.
    const long long now = Now();
    Put("web.crt", Certificate(now - kDay, now + 400 * kDay));
    Put("web.key", PrivateKeyPem(kKey));
    const fs::path shared = Temp("shared");
    fs::create_directory(shared);
    const std::string planted = Certificate(now - kDay, now + 400 * kDay, kOtherKey, "planted");
    WriteFileBytes(shared / "payroll.crt", planted);
    WriteFileBytes(shared / "web.crt", planted);
    WriteFileBytes(shared / "other.key", PrivateKeyPem(kOtherKey));
    const CurrentFolder here(shared);
    const std::string notInFolder = ": not in the certificate folder " + folder().native();
    const std::string output = Temp("out.pem").native();
    // A hint about ./NAME is added only when a file of that name exists in the current folder:
    // missing.crt exists nowhere, and its message has no hint. --key takes a bare name in the same
    // way, so other.key from the current folder is refused as well.
    const struct {
        std::vector<std::string> arguments;
        std::string error; // empty: it succeeds, and reads the folder's web.crt
    } cases[] = {
        {{"show", "payroll.crt"},
         "payroll.crt" + notInFolder + " (for the file in the current folder, give ./payroll.crt)"},
        {{"show", "--json", "missing.crt"}, "missing.crt" + notInFolder},
        {{"export", "payroll.crt", "--format", "pem", "--output", output},
         "payroll.crt" + notInFolder + " (for the file in the current folder, give ./payroll.crt)"},
        {{"export", "web.crt", "--format", "pem-with-key", "--key", "other.key", "--output", output,
          "--no-password"},
         "other.key" + notInFolder + " (for the file in the current folder, give ./other.key)"},
        {{"show", "web.crt"}, ""},
        {{"export", "web.crt", "--format", "pem-with-key", "--key", "web.key", "--output", output,
          "--no-password"},
         ""},
    };
    for (const auto& row : cases) {
        // The output is removed before each row, so a file left by an earlier success cannot pass
        // a later row's check that no output exists.
        fs::remove(output);
        const Result result = Run(row.arguments);
        if (row.error.empty()) {
            EXPECT_EQ(result.status, 0) << row.arguments[1] << ": " << result.err;
            const std::string written = fs::exists(output) ? ReadFileBytes(output) : "";
            EXPECT_EQ((result.out + written).find("planted"), std::string::npos);
            continue;
        }
        EXPECT_EQ(result.status, kExitFailure) << row.error;
        EXPECT_EQ(result.err, "quillet-cli: " + row.error + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(output)) << row.error;
    }
    // Named with a "/", the file of the current folder is read.
    const Result mine = Run({"show", "./payroll.crt"});
    EXPECT_EQ(mine.status, 0) << mine.err;
    EXPECT_NE(mine.out.find("planted"), std::string::npos) << mine.out;
    // Without a certificate folder, a bare name names nothing.
    const fs::path none;
    const Result unknown = Run({"show", "payroll.crt"}, -1, false, &none);
    EXPECT_EQ(unknown.err, "quillet-cli: payroll.crt: the certificate folder is unknown (for the "
                           "file in the current folder, give ./payroll.crt)\n");
}

// "--output -" is standard output: a pipe takes any format, a terminal only text, so that no
// binary output reaches a terminal as escape sequences and nothing is made of a file named "-".
TEST_F(CliCommandsTest, StandardOutputTakesAnExportButATerminalNoBinaryOne) {
    const long long now = Now();
    const std::string der = Certificate(now - kDay, now + 400 * kDay);
    Put("web.crt", der);
    Put("web.key", PrivateKeyPem(kKey));
    // A memory stream is no terminal, so der goes out byte for byte. The pkcs12 export proves that
    // binary output with a key is allowed too, and no file literally named "-" is created in the
    // working folder.
    const Result piped = Run({"export", "web.crt", "--format", "der", "--output", "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, der);
    const Result withKey =
        Run({"export", "web.crt", "--format", "pkcs12", "--output", "-", "--no-password"});
    EXPECT_EQ(withKey.status, 0) << withKey.err;
    EXPECT_FALSE(withKey.out.empty());
    EXPECT_FALSE(fs::exists("-"));

    const Pty pty;
    ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
    // A duplicate of the pseudo-terminal's descriptor is wrapped, so the fclose further down
    // closes only the copy and the pseudo-terminal object keeps its own.
    std::FILE* terminal = ::fdopen(::dup(pty.slave), "w");
    ASSERT_NE(terminal, nullptr);
    // Each binary format is refused on a terminal with the same message, which names the format.
    for (const char* format : {"der", "pkcs12", "pkcs12-legacy"}) {
        const Result refused =
            Run({"export", "web.crt", "--format", format, "--output", "-", "--no-password"}, -1,
                true, nullptr, terminal);
        EXPECT_EQ(refused.status, kExitFailure) << format;
        EXPECT_EQ(refused.err, "quillet-cli: standard output is a terminal, and " +
                                   std::string(format) +
                                   " is binary: give --output FILE, or send standard output to "
                                   "a file or a pipe\n");
    }
    const Result shown =
        Run({"export", "web.crt", "--format", "pem", "--output", "-"}, -1, true, nullptr, terminal);
    EXPECT_EQ(shown.status, 0) << shown.err;
    // Closing the stream flushes the PEM export onto the pseudo-terminal before WaitFor reads it
    // back.
    std::fclose(terminal);
    std::string text;
    // The captured text must begin with the PEM header, which proves that none of the refused
    // exports wrote any bytes to the terminal first.
    ASSERT_TRUE(pty.WaitFor("-----END CERTIFICATE-----", &text));
    EXPECT_TRUE(text.starts_with("-----BEGIN CERTIFICATE-----")) << "the refusals wrote: " << text;
}

// The one rule for encrypted keys: offered by name when nothing pairs by public key, opened with
// its passphrase, refused when it is not the certificate's key.
TEST_F(CliCommandsTest, ExportOffersTheEncryptedKeyOfTheCertificatesName) {
    // other.key is encrypted like web.key but holds kKey, while other.crt was made with kOtherKey.
    // It is still offered by its name, and must then be refused once it is open and its public key
    // does not match.
    const long long now = Now();
    Put("web.crt", Certificate(now - kDay, now + 400 * kDay));
    Put("web.key", EncryptedPrivateKeyPem(kKey, "key pass"));
    Put("other.crt", Certificate(now - kDay, now + 400 * kDay, kOtherKey, "other"));
    Put("other.key", EncryptedPrivateKeyPem(kKey, "key pass")); // not other.crt's key
    // Each password file ends in a newline that is not part of the password: the PKCS #12 file is
    // opened with "export pass" alone.
    WriteFileBytes(Temp("pw"), "export pass\n");
    WriteFileBytes(Temp("keypw"), "key pass\n");

    const fs::path output = Temp("web.p12");
    const Result exported = Run({"export", "web.crt", "--format", "pkcs12", "--output",
                                 output.native(), "--password-file", Temp("pw").native(),
                                 "--key-password-file", Temp("keypw").native()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const Pkcs12Contents contents = OpenPkcs12(output, "export pass");
    ASSERT_NE(contents.key, nullptr);
    // The key inside the export equals kKey, so the encrypted web.key was decrypted with the key
    // passphrase and re-packed under the export password.
    EXPECT_EQ(EVP_PKEY_eq(contents.key.get(), TestKey(kKey)), 1);

    // other.crt must fail with status 1, with other.key named as not the certificate's key, and
    // with no output file left behind.
    const Result refused = Run({"export", "other.crt", "--format", "pkcs12", "--output",
                                Temp("other.p12").native(), "--password-file", Temp("pw").native(),
                                "--key-password-file", Temp("keypw").native()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("other.key: is not the key of "), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(Temp("other.p12")));
}

// A PKCS #12 library takes the password as a C string: with a NUL in it, the bags would be
// encrypted with the part before the NUL and the MAC made with the whole. A password is one line.
TEST_F(CliCommandsTest, PasswordFilesWithANulOrAStrayCarriageReturnAreRefused) {
    const long long now = Now();
    Put("web.crt", Certificate(now - kDay, now + 400 * kDay));
    Put("web.key", PrivateKeyPem(kKey));
    // std::string(pointer, length) keeps an embedded NUL that a plain literal would end at. A NUL
    // anywhere, or a carriage return inside the line, is refused. A carriage return just before
    // the newline, or at the very end, is dropped, and only the first line is used, so each of the
    // last three rows gives the password "secret".
    const struct {
        std::string bytes;
        std::optional<std::string> password; // nothing: refused
        std::string message;
    } cases[] = {
        {std::string("\0secret\n", 8), std::nullopt, "NUL"},
        {std::string("sec\0ret", 7), std::nullopt, "NUL"},
        {"sec\rret\n", std::nullopt, "carriage return"},
        {"secret\r\n", "secret", ""},
        {"secret\r", "secret", ""},
        {"secret\nsecond line\r\n", "secret", ""},
    };
    int i = 0;
    for (const auto& row : cases) {
        // Each row has its own password file and output path, named by a counter that is increased
        // when the output name is made.
        const fs::path passwordFile = Temp("pw" + std::to_string(i));
        const fs::path output = Temp("out" + std::to_string(i++) + ".p12");
        WriteFileBytes(passwordFile, row.bytes);
        // Both formats that carry an encrypted key read the same password file, so the rule must
        // hold for each of them.
        for (const char* format : {"pkcs12", "pem-with-key"}) {
            fs::remove(output);
            const Result result = Run({"export", "web.crt", "--format", format, "--output",
                                       output.native(), "--password-file", passwordFile.native()});
            if (!row.password) {
                EXPECT_EQ(result.status, 1) << format << " " << i;
                EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
                EXPECT_FALSE(fs::exists(output)) << format << " " << i;
                continue;
            }
            ASSERT_EQ(result.status, 0) << result.err;
            const std::string bytes = ReadFileBytes(output);
            if (std::string_view(format) == "pkcs12") {
                EXPECT_NE(OpenPkcs12(output, row.password->c_str()).key, nullptr);
            } else {
                const UniqueBio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
                // The certificate block is read past first, and the private key is then decrypted
                // with the expected password; a null key would mean that the export used some
                // other password.
                PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
                const UniqueEvpPkey key(PEM_read_bio_PrivateKey(
                    bio.get(), nullptr, nullptr, const_cast<char*>(row.password->c_str())));
                EXPECT_NE(key, nullptr);
            }
        }
    }
}

// The file name holds a byte that is not valid UTF-8. The certificate's friendly name inside the
// PKCS #12 must show it as the replacement character, the same display text the window uses,
// instead of the raw byte.
TEST_F(CliCommandsTest, APkcs12NamesItsEntriesWithTheDisplayTextOfANameThatIsNotUtf8) {
    const long long now = Now();
    const std::string name = "caf\xe9 web"; // Latin-1, not UTF-8
    Put(name + ".crt", Certificate(now - kDay, now + 400 * kDay));
    Put(name + ".key", PrivateKeyPem(kKey));
    WriteFileBytes(Temp("pw"), "export pass\n");
    const fs::path output = Temp("web.p12");
    const Result exported = Run({"export", name + ".crt", "--format", "pkcs12", "--output",
                                 output.native(), "--password-file", Temp("pw").native()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const Pkcs12Contents contents = OpenPkcs12(output, "export pass");
    ASSERT_NE(contents.certificate, nullptr);
    int length = 0;
    const unsigned char* alias = X509_alias_get0(contents.certificate.get(), &length);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(alias), static_cast<std::size_t>(length)),
              "caf\xef\xbf\xbd web");
}

// The system call a thread of this process is blocked in, and its first argument.
bool BlockedInRead(pid_t thread, int fd) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    std::string first;
    in >> number >> first;
    return number == SYS_read && first == "0x" + [&] {
        std::ostringstream hex;
        hex << std::hex << fd;
        return hex.str();
    }();
}

// The export password is read before any key is opened, and from then on the process cannot be
// dumped; afterwards it can again.
TEST_F(CliCommandsTest, ThePasswordIsReadBeforeTheKeyAndNothingCanBeDumpedMeanwhile) {
    const long long now = Now();
    Put("web.crt", Certificate(now - kDay, now + 400 * kDay));
    Put("web.key", EncryptedPrivateKeyPem(kKey, "key pass"));
    const fs::path keyPassword = Temp("keypw");
    WriteFileBytes(keyPassword, "key pass\n");
    ASSERT_TRUE(ProcessDumpable());

    // The watch is non-blocking, so a read returns -1 at once when the key password file has not
    // yet been opened, and returns an event once it has.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, keyPassword.c_str(), IN_OPEN), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);

    // Written by the worker thread and read by the waiting loop, so it must be atomic.
    std::atomic<pid_t> worker{0};
    Result result;
    // The export reads its password from standard input, here the pipe's read end, and blocks
    // there until the main thread writes.
    std::thread run([&] {
        worker = static_cast<pid_t>(::syscall(SYS_gettid));
        result =
            Run({"export", "web.crt", "--format", "pkcs12", "--output", Temp("web.p12").native(),
                 "--password-file", "-", "--key-password-file", keyPassword.native()},
                pipeEnds[0]);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Spins until the worker is known and sits in read() on the pipe, or until 30 seconds pass, so
    // that a hung export fails the test instead of stalling it.
    while ((worker == 0 || !BlockedInRead(worker, pipeEnds[0])) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(BlockedInRead(worker, pipeEnds[0])) << "the export never waited for its password";
    // While the export waits for the password, the process must already be non-dumpable, and the
    // key password file must not have been opened yet.
    EXPECT_FALSE(ProcessDumpable());
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_LT(::read(watch, event, sizeof event), 0) << "the key's passphrase was read first";

    // Twelve bytes are written: the eleven characters of the password and its newline.
    ASSERT_EQ(::write(pipeEnds[1], "export pass\n", 12), 12);
    // After the join, result is safe to read, and the key password file must have been opened at
    // last, with the process dumpable again.
    run.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_GT(::read(watch, event, sizeof event), 0);
    EXPECT_TRUE(ProcessDumpable());
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::close(watch);
}

// A folder of certificate authorities of its own: a root, an intermediate (in PEM) and the leaf
// web.crt it issued, with its key; a leaf whose intermediate is missing; an intermediate that has
// expired and a leaf it issued.
class CliChainTest : public CliCommandsTest {
protected:
    // Three intermediates share one root. The missing one's certificate is never written, so
    // orphan.crt cannot be chained. The expired one ended two days ago, and legacy.crt depends on
    // it. All leaves use kKey, so web.key matches the public key of every leaf.
    CliChainTest() {
        const long long now = Now();
        const CertAuthority root = CertBuilder()
                                       .Key(KeyParams::Rsa(2048).Instance("root"))
                                       .Subject(Name("Example Root"))
                                       .KeyIdentifiers()
                                       .BuildAuthority();
        const CertAuthority intermediate = Issuer(root, "Example Intermediate", now + 900 * kDay);
        const CertAuthority expired = Issuer(root, "Old Intermediate", now - 2 * kDay);
        const CertAuthority missing = Issuer(root, "Missing Intermediate", now + 900 * kDay);
        m_root = CertificateDer(root.cert.get());
        m_intermediate = CertificateDer(intermediate.cert.get());
        m_web = Leaf("web", intermediate);
        Put("root.crt", m_root);
        Put("intermediate.crt", DerToPem(m_intermediate));
        Put("web.crt", m_web);
        Put("web.key", PrivateKeyPem(kKey));
        Put("orphan.crt", Leaf("orphan", missing));
        Put("old-intermediate.crt", CertificateDer(expired.cert.get()));
        Put("legacy.crt", Leaf("legacy", expired));
    }

    // The organisation comes before the common name here, whereas show and JSON print subjects as
    // CN=...,O=Example.
    static NameList Name(const std::string& commonName) {
        return {Attr("2.5.4.10", "Example"), Attr("2.5.4.3", commonName)};
    }
    static CertAuthority Issuer(const CertAuthority& root, const std::string& name,
                                long long notAfter) {
        return CertBuilder()
            .Key(KeyParams::Rsa(2048).Instance("intermediate"))
            .Subject(Name(name))
            .SignedBy(root)
            .NotBefore(CertTime::Utc(Now() - 400 * kDay))
            .NotAfter(CertTime::Utc(notAfter))
            .KeyIdentifiers()
            .BuildAuthority();
    }
    static std::string Leaf(const std::string& name, const CertAuthority& issuer) {
        return CertBuilder()
            .Key(kKey)
            .Subject(Name(name))
            .SignedBy(issuer)
            .NotBefore(CertTime::Utc(Now() - kDay))
            .NotAfter(CertTime::Utc(Now() + 300 * kDay))
            .KeyIdentifiers()
            .BuildDer();
    }

    // The lines of show's text that start with "Chain".
    std::vector<std::string> ChainLines(const std::string& file) const {
        std::vector<std::string> lines;
        for (const std::string& line : Lines(Run({"show", file}).out)) {
            if (line.starts_with("Chain"))
                lines.push_back(line);
        }
        return lines;
    }

    // DER of the root, the intermediate and web.crt, compared byte for byte with what the exports
    // hold.
    std::string m_root;
    std::string m_intermediate;
    std::string m_web;
};

// The DER of each certificate of the PEM file at `path`, in order.
std::vector<std::string> PemCertificatesOf(const fs::path& path) {
    const std::string text = ReadFileBytes(path);
    std::vector<std::string> found;
    // Reads certificates until PEM_read_bio_X509 fails. That final failure leaves an error on
    // OpenSSL's error queue, which ERR_clear_error removes so that later calls do not see it.
    const UniqueBio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    while (const UniqueX509 certificate{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)})
        found.push_back(CertificateDer(certificate.get()));
    ERR_clear_error();
    return found;
}

// The certificate of the PKCS #12 file at `path` (no password), then the others it holds.
std::vector<std::string> Pkcs12CertificatesOf(const fs::path& path) {
    // Parsed with a null password, which suits exports made with --no-password. Any failure gives
    // an empty vector, which cannot match the expected lists.
    const std::string bytes = ReadFileBytes(path);
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    const UniquePkcs12 pkcs12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(bytes.size())));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    std::vector<std::string> found;
    if (!pkcs12 || PKCS12_parse(pkcs12.get(), nullptr, &key, &certificate, &others) != 1)
        return found;
    // The owners take the key, the certificate and the stack at once, so the early return above is
    // the only path that leaves nothing to free.
    const UniqueEvpPkey keyOwner(key);
    const UniqueX509 certificateOwner(certificate);
    const UniqueX509Stack othersOwner(others);
    found.push_back(CertificateDer(certificate));
    for (int i = 0; i < sk_X509_num(others); ++i)
        found.push_back(CertificateDer(sk_X509_value(others, i)));
    return found;
}

TEST_F(CliChainTest, ShowGivesEachLinkAndTheStatusInWords) {
    // The chain runs from web.crt through intermediate.crt to root.crt, each shown with its
    // subject and expiry date. The root is the fixture's own, not one of the system's, so the
    // status is untrusted-root.
    const std::vector<std::string> web = ChainLines("web.crt");
    ASSERT_EQ(web.size(), 4u);
    EXPECT_TRUE(web[0].starts_with("Chain: web.crt: CN=web,O=Example (until 20")) << web[0];
    EXPECT_TRUE(web[1].starts_with("Chain: intermediate.crt: CN=Example Intermediate,O=Example "
                                   "(until 20"))
        << web[1];
    EXPECT_TRUE(web[2].starts_with("Chain: root.crt: CN=Example Root,O=Example (until 20"))
        << web[2];
    EXPECT_EQ(web[3],
              "Chain status: untrusted-root (it ends at a root that this system does not trust)");

    // orphan.crt stops after its own link, and the status names the issuer that could be found in
    // neither the folder nor the system trust store.
    EXPECT_EQ(ChainLines("orphan.crt"),
              (std::vector<std::string>{
                  LineStarting(Run({"show", "orphan.crt"}).out, "Chain: orphan.crt: "),
                  "Chain status: incomplete (the issuer of orphan.crt (CN=Missing "
                  "Intermediate,O=Example) is in neither the folder nor this system's trust "
                  "store)"}));
    // The expiry of a link beside the status.
    const std::vector<std::string> legacy = ChainLines("legacy.crt");
    // A link that has expired is added to the status after a semicolon, without changing the
    // status word itself.
    ASSERT_EQ(legacy.size(), 4u);
    EXPECT_TRUE(legacy[3].starts_with("Chain status: untrusted-root (it ends at a root that this "
                                      "system does not trust); old-intermediate.crt expired 2 "
                                      "days ago, on "))
        << legacy[3];
    EXPECT_EQ(ChainLines("root.crt").back(),
              "Chain status: self-signed (the certificate is its own issuer)");
    // Names are shown with the window's escapes.
    Put("odd.crt", CertBuilder().Key(kKey).Subject({Attr("2.5.4.3", "odd\x1b[2J")}).BuildDer());
    EXPECT_TRUE(ChainLines("odd.crt").front().starts_with("Chain: odd.crt: CN=odd<U+001B>[2J"));
    // Keys have no chain.
    EXPECT_TRUE(ChainLines("web.key").empty());
}

TEST_F(CliChainTest, JsonGivesTheChainAndItsStatusInShowAndList) {
    const std::string web = Run({"show", "--json", "web.crt"}).out;
    // The expected SHA-256 is computed through the program's own record reader, so the test never
    // has to hard-code the digest of a certificate that is generated on each run.
    const std::string sha256 =
        DigestText(RecordOfBytes(m_root, FileKind::Certificate).certificate->sha256);
    EXPECT_NE(web.find("\"chain\":[{\"file\":\"web.crt\",\"subject\":\"CN=web,O=Example\","
                       "\"sha256\":\""),
              std::string::npos)
        << web;
    EXPECT_NE(web.find("{\"file\":\"root.crt\",\"subject\":\"CN=Example Root,O=Example\","
                       "\"sha256\":\"" +
                       sha256 + "\",\"notAfter\":\"2034-01-01T00:00:00Z\",\"source\":\"folder\"}]"),
              std::string::npos)
        << web;
    EXPECT_NE(web.find("\"chainStatus\":\"untrusted-root\""), std::string::npos) << web;
    EXPECT_NE(Run({"show", "--json", "orphan.crt"}).out.find("\"chainStatus\":\"incomplete\""),
              std::string::npos);

    const std::string list = Run({"list", "--json"}).out;
    // Counts every "chainStatus" key in the JSON of list: six certificate files carry one, and
    // web.key does not.
    std::size_t statuses = 0;
    for (std::size_t at = list.find("\"chainStatus\""); at != std::string::npos;
         at = list.find("\"chainStatus\"", at + 1))
        ++statuses;
    EXPECT_EQ(statuses, 6u) << list; // every certificate, not the key
    EXPECT_NE(list.find("\"file\":\"legacy.crt\""), std::string::npos);
}

TEST_F(CliChainTest, ExportsHoldTheIntermediatesTheRootOnlyWithWithRootNoneWithNoChain) {
    // The exports are compared against three expectations: the leaf alone, the leaf with its
    // intermediate, and the whole chain up to the root.
    const std::vector<std::string> leaf{m_web};
    const std::vector<std::string> chain{m_web, m_intermediate};
    const std::vector<std::string> withRoot{m_web, m_intermediate, m_root};
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> held;
    } cases[] = {
        {{"--format", "pem"}, chain},
        {{"--format", "pem", "--with-root"}, withRoot},
        {{"--format", "pem", "--no-chain"}, leaf},
        {{"--format", "fullchain"}, chain},
        {{"--format", "der"}, leaf},
        {{"--format", "pem-with-key", "--no-password"}, chain},
        {{"--format", "pkcs12", "--no-password"}, chain},
        {{"--format", "pkcs12-legacy", "--no-password", "--with-root"}, withRoot},
        {{"--format", "pkcs12", "--no-password", "--no-chain"}, leaf},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path output = Temp("out" + std::to_string(++n));
        std::vector<std::string> arguments{"export", "web.crt", "--output", output.native()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // Names the row by its format, plus the last option when there is more than one, for
        // example "pem --with-root".
        SCOPED_TRACE(c.options[1] + (c.options.size() > 2 ? " " + c.options.back() : ""));
        const Result result = Run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::string& format = c.options[1];
        // A der export is a single certificate, so the whole file is compared as it is; the PKCS
        // #12 and PEM forms are split into certificates first.
        const std::vector<std::string> held =
            format == "der"                ? std::vector<std::string>{ReadFileBytes(output)}
            : format.starts_with("pkcs12") ? Pkcs12CertificatesOf(output)
                                           : PemCertificatesOf(output);
        EXPECT_EQ(held, c.held);
    }
}

TEST_F(CliChainTest, AnExportOfAnIncompleteOrOutOfDateChainSaysSo) {
    // With no issuer available, fullchain still succeeds with status 0, but warns on standard
    // error that the chain is incomplete and that the file holds 0 issuing certificates. The file
    // then holds the leaf alone.
    const Result orphan =
        Run({"export", "orphan.crt", "--format", "fullchain", "--output", Temp("o.pem").native()});
    EXPECT_EQ(orphan.status, 0) << orphan.err;
    EXPECT_EQ(orphan.err, "quillet-cli: " + (folder() / "orphan.crt").string() +
                              ": its chain is incomplete (the issuer of orphan.crt (CN=Missing "
                              "Intermediate,O=Example) is in neither the folder nor this "
                              "system's trust store); the file holds 0 issuing certificates\n");
    EXPECT_EQ(PemCertificatesOf(Temp("o.pem")).size(), 1u);

    // An expired intermediate is still exported, leaf and intermediate together in 2 certificates,
    // with a warning that names it and how long ago it expired.
    const Result legacy =
        Run({"export", "legacy.crt", "--format", "pem", "--output", Temp("l.pem").native()});
    EXPECT_EQ(legacy.status, 0) << legacy.err;
    EXPECT_TRUE(legacy.err.starts_with("quillet-cli: " + (folder() / "legacy.crt").string() +
                                       ": old-intermediate.crt, in its chain, expired 2 days "
                                       "ago, on "))
        << legacy.err;
    EXPECT_EQ(PemCertificatesOf(Temp("l.pem")).size(), 2u);
}

} // namespace
