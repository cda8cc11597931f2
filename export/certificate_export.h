// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Export of a certificate, alone or with its private key, in the forms other systems read:
// - "pkcs12": PKCS #12 with key and certificate encrypted with AES-256-CBC under PBES2 (PBKDF2
//   with HMAC-SHA-256, kPbkdf2Iterations), and a SHA-256 MAC whose key derivation runs
//   kPkcs12MacIterations;
// - "pkcs12-legacy": PKCS #12 with the key and certificate bags under
//   pbeWithSHA1And3-KeyTripleDES-CBC and a SHA-1 MAC, kLegacyPkcs12Iterations each, which
//   Windows Server 2016/2019, Android before 12 and Java 8 read;
// - "pem": the certificate in PEM; "der": the certificate alone, in DER;
// - "pem-with-key": the certificate in PEM followed by its key as PKCS #8 PEM, encrypted with
//   AES-256-CBC under PBES2 (PBKDF2 with HMAC-SHA-256, kPbkdf2Iterations) unless there is no
//   password;
// - "fullchain": the certificate and the certificates that issued it, in PEM, as web servers read
//   their certificate file.
// Every format but DER holds the issuing certificates it is given after the certificate, in their
// order (the certificate's issuer first), before the key.
// Without a password a PKCS #12 file is neither encrypted nor MACed. Passwords and key bytes are
// held in SecretBytes, which cleanses its storage when it goes.
#pragma once

#include "fileio/secret_bytes.h"
#include "inspect/openssl_ptr.h"

#ifdef QUILLET_FUZZ_KEY_DERIVATION_ROUNDS
// The fuzz build alone (fuzz/CMakeLists.txt, a clang build with AddressSanitizer that makes the
// fuzz targets and no program) derives keys from passwords with this few rounds, so that the
// export fuzzer tries thousands of password-protected exports a minute rather than a handful. The
// formats and the code are the product's; only the two counts below differ. Any other build that
// sees the definition stops here.
#if !defined(__clang__) || !defined(__has_feature)
#error "QUILLET_FUZZ_KEY_DERIVATION_ROUNDS is for the fuzz build alone"
#elif !__has_feature(address_sanitizer)
#error "QUILLET_FUZZ_KEY_DERIVATION_ROUNDS is for the fuzz build alone"
#endif
inline constexpr int kPbkdf2Iterations = QUILLET_FUZZ_KEY_DERIVATION_ROUNDS;
inline constexpr int kPkcs12MacIterations = QUILLET_FUZZ_KEY_DERIVATION_ROUNDS;
#else
// The rounds of PBKDF2-HMAC-SHA-256 that turn a password into the key that encrypts a private key
// (and, in PKCS #12, the certificates): OWASP's figure for PBKDF2-HMAC-SHA-256. Each guess at the
// password costs an attacker as many.
inline constexpr int kPbkdf2Iterations = 600'000;

// The rounds of the PKCS #12 key derivation (RFC 7292, appendix B, with SHA-256) that make the
// MAC key. A guess can be tried against the MAC instead of the encryption, so the MAC must cost at
// least as much per guess. A round of PBKDF2-HMAC-SHA-256 takes two SHA-256 compressions (HMAC's
// inner and outer hash), a round of the PKCS #12 derivation one (it hashes the 32-byte result of
// the round before): 1,200,000 rounds would match the compressions, yet OpenSSL runs them in
// about 0.7 of the PBKDF2's time. 2,000,000 rounds are dearer both ways: 1.67 times the
// compressions, and about 1.2 times the time (quillet_bench_export shows it).
inline constexpr int kPkcs12MacIterations = 2'000'000;
#endif

// The legacy PKCS #12: the iterations of its bags' and its MAC's key derivations (SHA-1), the
// 2,048 of OpenSSL's default, which the old readers it is made for accept.
inline constexpr int kLegacyPkcs12Iterations = 2'048;

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

enum class ExportFormat { Pkcs12, Pkcs12Legacy, Pem, Der, PemWithKey, FullChain };

// The format with this name ("pkcs12", "pkcs12-legacy", "pem", "der", "pem-with-key",
// "fullchain").
std::optional<ExportFormat> ExportFormatNamed(std::string_view name);
std::string_view ExportFormatName(ExportFormat format);

// Whether the output holds the private key (and so needs one, and a password unless the
// operator asks for none).
bool ExportHoldsKey(ExportFormat format);

// Whether the output holds the issuing certificates it is given (every format but DER).
bool ExportTakesChain(ExportFormat format);

// Whether a password holds a NUL byte, which every export refuses (kPasswordNulText says why).
inline bool PasswordHoldsNul(std::string_view password) {
    return password.find('\0') != std::string_view::npos;
}
inline constexpr std::u16string_view kPasswordNulText =
    u"the password holds a NUL byte, which tools read differently; choose one without";

// The certificate in `bytes`: one DER certificate, or the first certificate of PEM text.
UniqueX509 LoadCertificate(std::string_view bytes);

enum class KeyLoadStatus {
    Loaded,
    NeedsPassword, // the key is encrypted and no password was given
    WrongPassword, // the key is encrypted and the password does not open it
    NotAKey,       // the bytes hold no private key that OpenSSL reads
};

struct LoadedKey {
    KeyLoadStatus status = KeyLoadStatus::NotAKey;
    UniqueEvpPkey key;
};

// The private key in `bytes` (PEM of any key form, encrypted or not; DER PKCS #8, encrypted
// PKCS #8, or the traditional form of its type). `password` opens an encrypted key; without one
// an encrypted key is not opened.
LoadedKey LoadPrivateKey(std::string_view bytes, const SecretBytes* password);

struct ExportInput {
    ExportFormat format = ExportFormat::Pem;
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;               // for the formats that hold it
    const SecretBytes* password = nullptr; // nothing: the key and the file are not protected
    std::string friendlyName;              // UTF-8: the name a PKCS #12 file gives its entries
    // The certificates that issued `certificate`, its issuer first, for the formats that take
    // them (ExportTakesChain); nothing or an empty stack: the certificate alone.
    STACK_OF(X509) * chain = nullptr;
};

struct ExportOutput {
    SecretBytes bytes;
    std::u16string error; // empty on success
};

// The contents of the exported file. A format that holds the key needs `key`, and that key must
// be the certificate's (the same public key); a password, when given, must not be empty nor hold
// a NUL byte (a PKCS #12 library reads the password as a C string, and would encrypt with the
// part before the NUL while the MAC covers the whole).
ExportOutput BuildExport(const ExportInput& input);

// Whether the output is binary (PKCS #12, DER) rather than text a terminal can show.
bool ExportIsBinary(ExportFormat format);

// What stands at `output` when an export must never replace it, in words that name it ("a FIFO",
// "a character device", "a folder", "a link into /proc", "a link to a folder", "a link that leads
// nowhere", ...). Empty when nothing stands there, or a regular file, or a symbolic link that
// leads to one through links none of which points into /proc, /dev or /sys (or a file system of
// their kinds): only these are replaced, and only when forced.
std::u16string ExportOutputRefusal(const std::filesystem::path& output);

// Writes `bytes` as the file `output` all or nothing, mode 0600 when `holdsKey` (else 0644 less
// the umask), never through a link: an existing file or link at `output` is refused with EEXIST
// unless `force`, in which case it is replaced (a link itself, never what it points at). What
// ExportOutputRefusal names is never replaced, forced or not: EPERM.
std::error_code WriteExportFile(const std::filesystem::path& output, std::string_view bytes,
                                bool holdsKey, bool force);
