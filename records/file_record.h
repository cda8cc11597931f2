// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// What one file of the certificate folder holds, read once: a typed record made from the file's
// bytes and kept for as long as the file's stamp (device, inode, size, last-write and
// status-change times) stays the same. Every view of a file (the window's rows, tints and
// tooltips, the details window, quillet-cli's text and JSON) and every job (pairing, check,
// export) reads records; none reads the file again or reads another view's labels.
//
// The kind of a file is its exact extension. A certificate is read from DER or PEM (of a PEM file,
// its first certificate, with the number of certificates the file holds); a private key from any
// form OpenSSL reads, never opened when it is encrypted; a signing request from PEM or DER. A file
// that cannot be read, or whose bytes are not what its name says, has a typed fault with one text
// from one table. Values are exact: whoever shows them escapes them for their medium.
//
// A record holds what can be known cheaply and exactly; views derive the rest from it on demand
// (the texts of the extensions from their DER values, a certificate's public key details from its
// SubjectPublicKeyInfo), so that reading a folder of certificates costs a fraction of decoding
// each with d2i_X509.
#pragma once

#include "fileio/file_io.h"
#include "inspect/certificate_validity.h"
#include "inspect/file_details.h"
#include "inspect/file_fault.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kind a file name's exact extension gives (".crt", ".key", ".csr", case-sensitive; the
// extension runs from the last dot, and a dot in first position starts none); nothing for any
// other name. Only the final component counts, never the folders above it.
std::optional<FileKind> FileKindOfName(const std::filesystem::path& path);

using Sha256Digest = std::array<unsigned char, 32>;
using Sha1Digest = std::array<unsigned char, 20>;

// One extension as the certificate or request holds it: its identifier, whether it is critical,
// and the DER of its value (the contents of its OCTET STRING).
struct RecordExtension {
    std::string oid; // dotted
    bool critical = false;
    std::string value;

    friend bool operator==(const RecordExtension&, const RecordExtension&) = default;
};

struct CertificateRecord {
    std::string der;                      // the certificate; of a PEM file, its first
    bool pem = false;                     // the file holds PEM text
    std::uint32_t certificatesInFile = 1; // of a PEM bundle: how many certificates it holds

    std::u16string subject; // RFC 4514 string, most significant attribute last
    std::u16string issuer;
    std::string subjectDer; // the names as the certificate encodes them
    std::string issuerDer;
    // OpenSSL's hash of each name (X509_NAME_hash_ex, over its canonical form), by which
    // `openssl rehash` names the files of a trust store folder: equal names have equal hashes.
    std::uint32_t subjectHash = 0;
    std::uint32_t issuerHash = 0;
    std::u16string subjectCommonName; // the last common name attribute; empty when none
    std::u16string issuerCommonName;
    std::string serial; // upper-case hex of the content bytes, "-" in front when negative
    std::optional<CertificateValidity> validity;
    std::string signatureAlgorithm; // OpenSSL's long name, or the dotted identifier

    std::string spkiDer; // the SubjectPublicKeyInfo: what pairs files by key
    Sha256Digest spkiSha256{};
    Sha256Digest sha256{}; // fingerprints of `der`
    Sha1Digest sha1{};
    std::vector<RecordExtension> extensions; // in order

    friend bool operator==(const CertificateRecord&, const CertificateRecord&) = default;
};

enum class KeyState : std::uint8_t {
    Readable,  // its public key is known
    Encrypted, // a passphrase protects it; its public key is not known without it
};

struct KeyRecord {
    KeyState state = KeyState::Readable;
    std::string spkiDer; // empty when encrypted
    Sha256Digest spkiSha256{};
    PublicKeyDetails publicKey;

    friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
};

struct RequestRecord {
    std::string der;        // the request
    std::u16string subject; // RFC 4514 string
    std::u16string subjectCommonName;
    std::string signatureAlgorithm;
    std::string spkiDer; // as the request encodes it, whether its key decodes or not
    Sha256Digest spkiSha256{};
    std::optional<PublicKeyDetails> publicKey;
    std::optional<bool> signatureValid;      // nothing when the request's key does not decode
    std::vector<RecordExtension> extensions; // the extensions it asks for

    friend bool operator==(const RequestRecord&, const RequestRecord&) = default;
};

// The record of one file. Exactly one of certificate, key and request is set when the fault is
// None; none is when it is not.
struct FileRecord {
    FileKind kind = FileKind::Certificate;
    FileFault fault = FileFault::None;
    int errorNumber = 0;     // the errno value of a fault of reading that has one
    FileStamp stamp;         // of the file as it was read (its opened descriptor's status)
    std::string faultDetail; // the PEM label, or what a file of the wrong kind holds
    std::unique_ptr<const CertificateRecord> certificate;
    std::unique_ptr<const KeyRecord> key;
    std::unique_ptr<const RequestRecord> request;

    bool ok() const { return fault == FileFault::None; }
    // FileFaultText of this record's fault; empty when there is none.
    std::u16string FaultText() const;
    // The SubjectPublicKeyInfo DER of whatever the file holds, as it encodes it; empty when it is
    // not known (a fault, an encrypted key).
    std::string_view PublicKeyInfo() const;
    // Its SHA-256, when PublicKeyInfo is not empty.
    const Sha256Digest* PublicKeyInfoSha256() const;

    friend bool operator==(const FileRecord& a, const FileRecord& b);
};

// True when both records tell the same of their files, whatever their stamps: the same kind and
// fault, and the same certificate, key or request.
bool HoldTheSame(const FileRecord& a, const FileRecord& b);

// The record of `bytes` as a file of kind `kind`, or of the kind of the first object they hold.
// Never throws other than std::bad_alloc; the stamp is left empty.
FileRecord RecordOfBytes(std::string_view bytes, std::optional<FileKind> kind);

// Every certificate that `bytes` hold, in order: the one DER certificate they are, or the
// certificates of their PEM blocks ("CERTIFICATE", "X509 CERTIFICATE" and "TRUSTED CERTIFICATE",
// the last without OpenSSL's trust settings). Blocks of other kinds (keys, requests) are passed
// over without being decoded. `damaged` tells that a certificate block does not decode (its
// base64 or its contents); the reading goes on past it. Each record is made as a file's is; of PEM
// text, with `pem` set and `certificatesInFile` the number of certificates read. Never throws other
// than std::bad_alloc.
struct CertificatesRead {
    std::vector<std::shared_ptr<const CertificateRecord>> certificates;
    bool damaged = false;
};
CertificatesRead CertificatesOfBytes(std::string_view bytes);
// The same of PEM text alone: bytes that are one DER certificate hold none.
CertificatesRead CertificatesOfPemText(std::string_view text);

// Calls `take` with the DER of each certificate block of PEM text, in order: "CERTIFICATE",
// "X509 CERTIFICATE", and the certificate of a "TRUSTED CERTIFICATE" block without OpenSSL's trust
// settings (empty when it holds no whole certificate); std::nullopt for a block whose base64 does
// not decode. Blocks of other kinds are passed over; nothing is decoded beyond the base64. The
// bytes given live until `take` returns.
void ForEachPemCertificateDer(std::string_view text,
                              const std::function<void(std::optional<std::string_view>)>& take);

// Reads the file at `path` once (links followed; never more than kMaxReadFileSize bytes, never
// blocking on a FIFO or a device) and makes its record as a file of kind `kind` (by default the
// kind its name gives, or, for a name of no listed kind, the kind of the first object its bytes
// hold), with the stamp of the descriptor it read. When `alsoFromBytes` is given, it is called with
// the bytes and the result of the read (before a key's bytes are cleansed), so that a caller can
// make a view of its own from the very same bytes. Never throws other than std::bad_alloc.
using RecordBytesVisitor = std::function<void(std::string_view bytes, const FileReadResult& read)>;
FileRecord ReadFileRecord(const std::filesystem::path& path, std::optional<FileKind> kind,
                          const RecordBytesVisitor& alsoFromBytes = {});

// Reads the file at `path` once as ReadFileRecord does, into a buffer the thread keeps, and calls
// `visit` with the bytes and the result of the read; the bytes are cleansed when it returns (they
// may hold a private key).
void ReadFileBytes(const std::filesystem::path& path, const RecordBytesVisitor& visit);
FileRecord ReadFileRecord(const std::filesystem::path& path);

// The full details of a record, for the views that show everything (the details window,
// quillet-cli show and JSON): the record's fields, and what is derived from them (the texts of
// the extensions, the public key's type and size). `path` is the file's. Never reads the file.
FileDetails DetailsOfRecord(const FileRecord& record, const std::filesystem::path& path);

// "AB:01:FF" of a digest.
template <std::size_t N> std::string DigestText(const std::array<unsigned char, N>& digest) {
    return ColonHex(std::string_view(reinterpret_cast<const char*>(digest.data()), N));
}
