// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Everything there is to tell about one file of the certificate folder (or any other file holding
// a certificate, a private key or a signing request), as plain values. The values are exact: a
// name holding control or bidirectional characters holds them here too, and whoever shows a value
// escapes it for its medium (EscapeForDisplay for a list or a terminal, JSON escapes for JSON).
#pragma once

#include "inspect/certificate_validity.h"

#include <openssl/types.h>
#include <openssl/x509.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a file holds: a certificate, a private key or a certificate signing request.
enum class FileKind : std::uint8_t { Certificate, Key, Request };

// "certificate", "key" or "request".
std::string_view FileKindName(FileKind kind);

struct PublicKeyDetails {
    std::string type;  // "RSA", "RSA-PSS", "EC", "Ed25519", "Ed448", "DSA", else OpenSSL's name
    int bits = 0;      // 0 when the key does not decode
    std::string curve; // for EC: the NIST name ("P-256") where there is one, else OpenSSL's
                       // short name ("brainpoolP256r1"); empty for other keys

    friend bool operator==(const PublicKeyDetails&, const PublicKeyDetails&) = default;
};

// One subject alternative name. `type` is "DNS", "IP", "URI", "email", "dirName" or "other"
// (other names, registered identifiers, X.400 and EDI party names). The value of an IP address
// is its dotted (IPv4) or RFC 5952 (IPv6) text, of a dirName its RFC 4514 string, of an "other"
// entry OpenSSL's text for it.
struct AltName {
    std::string type;
    std::u16string value;

    friend bool operator==(const AltName&, const AltName&) = default;
};

struct BasicConstraintsDetails {
    bool ca = false;
    std::optional<long> pathLength;

    friend bool operator==(const BasicConstraintsDetails&,
                           const BasicConstraintsDetails&) = default;
};

// One extension as it stands in the certificate or request, whatever its type.
struct ExtensionDetails {
    std::string oid;  // dotted identifier
    std::string name; // OpenSSL's long name, or the dotted identifier when it has none
    bool critical = false;
    std::u16string value; // OpenSSL's text of the value (X509V3_EXT_print), else its bytes in hex

    friend bool operator==(const ExtensionDetails&, const ExtensionDetails&) = default;
};

// The extensions of a certificate, or those a request asks for, decoded by kind.
struct ExtensionsDetails {
    std::vector<AltName> subjectAltNames; // certificate order; every entry of every SAN extension
    std::vector<std::string> keyUsage;    // "digitalSignature", "keyCertSign", ... (RFC 5280 order)
    std::vector<std::string> extendedKeyUsage; // long names ("TLS Web Server Authentication"),
                                               // dotted identifiers for unknown purposes
    std::optional<BasicConstraintsDetails> basicConstraints;
    std::string subjectKeyId;          // upper-case hex pairs joined by colons; empty when absent
    std::string authorityKeyId;        // the key identifier of the authority key identifier
    std::vector<ExtensionDetails> all; // every extension, in order, the ones above included

    friend bool operator==(const ExtensionsDetails&, const ExtensionsDetails&) = default;
};

struct FileDetails {
    std::filesystem::path path;
    FileKind kind = FileKind::Certificate;
    // Why the file cannot be read or decoded ("cannot be opened (No such file or directory)",
    // "is not a certificate"); empty when it was. Fields the failure left unknown stay empty.
    std::u16string error;

    // Certificates and requests.
    std::u16string subject;         // RFC 4514 string, most significant attribute last
    std::string signatureAlgorithm; // OpenSSL's long name, or the dotted identifier
    ExtensionsDetails extensions;   // a request's: the extensions it asks for

    // Certificates.
    std::u16string issuer; // RFC 4514 string
    std::string serial;    // upper-case hex of the content bytes, "-" in front when negative
    std::optional<CertificateValidity> validity;
    std::string sha256; // fingerprint of the DER: upper-case hex pairs joined by colons
    std::string sha1;

    // All kinds, where the public key is known (not for an encrypted key).
    std::optional<PublicKeyDetails> publicKey;
    std::string spkiDer;    // the SubjectPublicKeyInfo, DER: what pairs files by key
    std::string spkiSha256; // base64 of the SHA-256 of spkiDer; empty when spkiDer is

    // Keys.
    bool encrypted = false; // a passphrase protects it; its public key is then not known

    // Requests.
    std::optional<bool> signatureValid; // nothing when the request's key does not decode
};

// Details of the object in `bytes`, recognised as a drop on the window recognises it
// (ClassifyImportBytes): a certificate (DER, or PEM), a private key (PEM, or DER) or a signing
// request (PEM or DER); of a PEM bundle, its first object. `expected` is what the file's name
// says it holds: the bytes decide what the details are of, and bytes the import would refuse
// give `expected` as the kind and the import's reason as the error. Never opens an encrypted
// key; never throws other than std::bad_alloc.
FileDetails DetailsOfBytes(std::string_view bytes, FileKind expected);

// Reads the file at `path` (links followed; never more than a few MiB, never blocking on a FIFO
// or a device) and gives its details. The expected kind follows the file's extension as the
// window's list decides it (".crt" certificate, ".key" key, anything else a request).
FileDetails ReadFileDetails(const std::filesystem::path& path);

// The details of a decoded certificate; `der` are its bytes (for the fingerprints).
FileDetails DetailsOfCertificate(X509* certificate, std::string_view der);

// The details of a decoded certificate signing request.
FileDetails DetailsOfRequest(X509_REQ* request);

// The public key's type, size and curve.
PublicKeyDetails DetailsOfPublicKey(const EVP_PKEY* key);

// The SubjectPublicKeyInfo DER of `key`; empty when it cannot be encoded.
std::string SubjectPublicKeyInfoDer(const EVP_PKEY* key);

// Base64 (with padding, no line breaks) of `bytes`.
std::string Base64(std::string_view bytes);

// Base64 of the SHA-256 of `bytes`.
std::string Sha256Base64(std::string_view bytes);

// Upper-case hex pairs of `bytes` joined by colons ("AB:01:FF").
std::string ColonHex(std::string_view bytes);

// The RFC 4514 string of `name`, values as UTF-8 text converted to UTF-16 and otherwise exact
// (the characters RFC 4514 requires are escaped with a backslash; nothing else is).
std::u16string Rfc4514Name(const X509_NAME* name);
