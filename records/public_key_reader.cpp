// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/public_key_reader.h"

#include "fileio/secret_bytes.h"
#include "inspect/der_reader.h"
#include "inspect/pem_blocks.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <optional>

namespace {

using namespace std::string_view_literals;

// The contents octets of the object identifiers the light path knows.
constexpr std::string_view kRsaEncryption = "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01"sv;
constexpr std::string_view kEcPublicKey = "\x2a\x86\x48\xce\x3d\x02\x01"sv;
constexpr std::string_view kEd25519 = "\x2b\x65\x70"sv;
constexpr std::string_view kEd448 = "\x2b\x65\x71"sv;

constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kNull = 0x05;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kSequence = 0x30;

// A DER element of `tag` around `contents`.
std::string Element(unsigned char tag, std::string_view contents) {
    // The tag octet comes first; the length follows in DER's definite form, short for under 128
    // contents octets and long otherwise.
    std::string element(1, static_cast<char>(tag));
    const std::size_t length = contents.size();
    if (length < 0x80) {
        element += static_cast<char>(length);
    } else {
        std::string octets;
        // Octets are prepended from the lowest, so the most significant one ends up first and no
        // leading zero octet is ever written.
        for (std::size_t rest = length; rest > 0; rest >>= 8)
            octets.insert(octets.begin(), static_cast<char>(rest & 0xff));
        element += static_cast<char>(0x80 | octets.size());
        element += octets;
    }
    element += contents;
    return element;
}

std::string SubjectPublicKeyInfo(std::string_view algorithm, std::string_view bitString) {
    // `algorithm` and `bitString` are whole DER elements, placed side by side inside one SEQUENCE.
    return Element(kSequence, std::string(algorithm) + std::string(bitString));
}

// The SubjectPublicKeyInfo of a two-prime RSAPrivateKey (version 0 and its nine INTEGERs, as
// OpenSSL reads it): its modulus and public exponent.
std::optional<std::string> RsaPublicKeyInfo(std::string_view rsaPrivateKey) {
    StrictDerReader outer(rsaPrivateKey);
    std::string_view fields, version, modulus, exponent, value;
    // Each level must be exactly one element with nothing after it, so trailing bytes make the key
    // unreadable here and leave it to the whole record.
    if (!outer.Read(kSequence, fields) || !outer.AtEnd())
        return std::nullopt;
    StrictDerReader reader(fields);
    // The third argument of Read receives the whole element, tag and length included, which is
    // what the public key is rebuilt from; only version 0 is accepted.
    if (!reader.Read(kInteger, version) || version != "\x00"sv ||
        !reader.Read(kInteger, value, &modulus) || !reader.Read(kInteger, value, &exponent))
        return std::nullopt;
    // The private exponent, the primes, their exponents and the coefficient.
    for (int field = 0; field < 6; ++field) {
        if (!reader.Read(kInteger, value))
            return std::nullopt;
    }
    // Any field after the ninth INTEGER means a form this path does not read.
    if (!reader.AtEnd())
        return std::nullopt;
    // Built once: the algorithm of every RSA key is the same SEQUENCE of its OBJECT IDENTIFIER and
    // an empty NULL.
    static const std::string kAlgorithm =
        Element(kSequence, Element(kOid, kRsaEncryption) + Element(kNull, {}));
    // The RSAPublicKey is the SEQUENCE of the two INTEGER elements exactly as the private key
    // holds them.
    const std::string publicKey = Element(kSequence, std::string(modulus) + std::string(exponent));
    // The leading zero octet of the BIT STRING says no bits of its last octet are unused.
    return SubjectPublicKeyInfo(kAlgorithm, Element(kBitString, std::string(1, '\0') + publicKey));
}

// The SubjectPublicKeyInfo of an ECPrivateKey on a named curve, from the public point it holds;
// `curve` is the curve's OBJECT IDENTIFIER element when the algorithm gave it.
std::optional<std::string> EcPublicKeyInfo(std::string_view ecPrivateKey,
                                           std::optional<std::string_view> curve) {
    StrictDerReader outer(ecPrivateKey);
    std::string_view fields, value;
    if (!outer.Read(kSequence, fields) || !outer.AtEnd())
        return std::nullopt;
    StrictDerReader reader(fields);
    // Version must be 1; the OCTET STRING is the private scalar, read only to step past it.
    if (!reader.Read(kInteger, value) || value != "\x01"sv || !reader.Read(kOctetString, value))
        return std::nullopt;
    // The optional context-specific [0] element holds the curve's parameters; only a named curve,
    // one OBJECT IDENTIFIER, is read here.
    if (reader.PeekTag() == 0xa0) {
        std::string_view parameters, named;
        if (!reader.Read(0xa0, parameters))
            return std::nullopt;
        StrictDerReader inside(parameters);
        std::string_view oid;
        // An explicit-parameters curve fails the OID read, and a curve that differs from the one
        // the PKCS #8 algorithm named fails the comparison.
        if (!inside.Read(kOid, oid, &named) || !inside.AtEnd() || (curve && *curve != named))
            return std::nullopt;
        curve = named;
    }
    std::string_view wrapped, bitString;
    // Without a curve from either place, or without the [1] public key, nothing can be built, so
    // the whole record is left to decide.
    if (!curve || !reader.Read(0xa1, wrapped))
        return std::nullopt;
    StrictDerReader inside(wrapped);
    // The public point needs at least the unused-bits octet, which must be zero, and one octet of
    // point.
    if (!inside.Read(kBitString, value, &bitString) || !inside.AtEnd() || value.size() < 2 ||
        value[0] != '\0')
        return std::nullopt;
    // The key's BIT STRING element is reused unchanged as the SubjectPublicKeyInfo's
    // subjectPublicKey.
    return SubjectPublicKeyInfo(
        Element(kSequence, Element(kOid, kEcPublicKey) + std::string(*curve)), bitString);
}

// The SubjectPublicKeyInfo of a PKCS #8 PrivateKeyInfo of an RSA key or an EC key on a named
// curve.
std::optional<std::string> Pkcs8PublicKeyInfo(std::string_view der) {
    StrictDerReader outer(der);
    std::string_view fields, value, algorithm, privateKey;
    if (!outer.Read(kSequence, fields) || !outer.AtEnd())
        return std::nullopt;
    StrictDerReader reader(fields);
    // The version INTEGER is read only to step past it; any attributes after the private key are
    // not looked at.
    if (!reader.Read(kInteger, value) || !reader.Read(kSequence, algorithm) ||
        !reader.Read(kOctetString, privateKey))
        return std::nullopt;
    StrictDerReader algorithmReader(algorithm);
    std::string_view oid, parameter, parameterWhole;
    if (!algorithmReader.Read(kOid, oid))
        return std::nullopt;
    if (oid == kRsaEncryption)
        return RsaPublicKeyInfo(privateKey);
    // For EC the algorithm's parameter must be exactly one named-curve OBJECT IDENTIFIER; its
    // whole element is passed on so it can be compared with the one inside the key.
    if (oid == kEcPublicKey && algorithmReader.Read(kOid, parameter, &parameterWhole) &&
        algorithmReader.AtEnd())
        return EcPublicKeyInfo(privateKey, parameterWhole);
    return std::nullopt;
}

// True when `der` is exactly an EncryptedPrivateKeyInfo.
bool IsEncryptedPkcs8(std::string_view der) {
    StrictDerReader outer(der);
    std::string_view fields, value;
    if (!outer.Read(kSequence, fields) || !outer.AtEnd())
        return false;
    StrictDerReader reader(fields);
    // Only the shape is checked, an algorithm SEQUENCE then an OCTET STRING and nothing more; the
    // contents are never decrypted.
    return reader.Read(kSequence, value) && reader.Read(kOctetString, value) && reader.AtEnd();
}

// The SubjectPublicKeyInfo of a CertificationRequest as it stands, when its algorithm is one that
// OpenSSL encodes the same way (RSA, EC on a named curve, Ed25519, Ed448).
std::optional<std::string> RequestPublicKeyInfo(std::string_view der) {
    StrictDerReader outer(der);
    std::string_view request, info, value, spki, spkiWhole, algorithm, oid;
    if (!outer.Read(kSequence, request) || !outer.AtEnd())
        return std::nullopt;
    StrictDerReader requestReader(request);
    // A CertificationRequest is its info, the signature algorithm and the signature, none of them
    // beyond the info checked further.
    if (!requestReader.Read(kSequence, info) || !requestReader.Read(kSequence, value) ||
        !requestReader.Read(kBitString, value) || !requestReader.AtEnd())
        return std::nullopt;
    StrictDerReader infoReader(info);
    // The info holds a version and the subject name before the SubjectPublicKeyInfo, whose whole
    // element is kept for returning.
    if (!infoReader.Read(kInteger, value) || !infoReader.Read(kSequence, value) ||
        !infoReader.Read(kSequence, spki, &spkiWhole))
        return std::nullopt;
    StrictDerReader spkiReader(spki);
    if (!spkiReader.Read(kSequence, algorithm) || !spkiReader.Read(kBitString, value) ||
        !spkiReader.AtEnd())
        return std::nullopt;
    StrictDerReader algorithmReader(algorithm);
    if (!algorithmReader.Read(kOid, oid))
        return std::nullopt;
    // Only encodings OpenSSL would write back unchanged are taken as they stand: RSA with an empty
    // NULL, EC with a named curve, the Edwards curves with no parameters at all.
    bool canonical = false;
    if (oid == kRsaEncryption)
        canonical = algorithmReader.Read(kNull, value) && value.empty() && algorithmReader.AtEnd();
    else if (oid == kEcPublicKey)
        canonical = algorithmReader.Read(kOid, value) && algorithmReader.AtEnd();
    else if (oid == kEd25519 || oid == kEd448)
        canonical = algorithmReader.AtEnd();
    if (!canonical)
        return std::nullopt;
    return std::string(spkiWhole);
}

// The public key of `der`, a key or a request, where the light path reads it.
std::optional<FilePublicKey> LightPublicKeyOfDer(std::string_view der, FileKind kind,
                                                 std::string_view label) {
    std::optional<std::string> spki;
    if (kind == FileKind::Request) {
        // A request's bytes are only read as a request under one of these labels, or as DER with
        // no label.
        if (label.empty() || label == "CERTIFICATE REQUEST" || label == "NEW CERTIFICATE REQUEST")
            spki = RequestPublicKeyInfo(der);
    } else if (label == "ENCRYPTED PRIVATE KEY" || (label.empty() && IsEncryptedPkcs8(der))) {
        // An encrypted key reports itself as encrypted with no public key; a block labelled
        // encrypted whose DER has another shape gets nothing.
        if (IsEncryptedPkcs8(der))
            return FilePublicKey{FileFault::None, true, {}, {}};
    } else if (label.empty() || label == "PRIVATE KEY") {
        spki = Pkcs8PublicKeyInfo(der);
        // Unlabelled DER that is not PKCS #8 is tried as a traditional RSA key; a traditional EC
        // key in DER is left to the whole record.
        if (!spki && label.empty())
            spki = RsaPublicKeyInfo(der);
    } else if (label == "RSA PRIVATE KEY") {
        spki = RsaPublicKeyInfo(der);
    } else if (label == "EC PRIVATE KEY") {
        spki = EcPublicKeyInfo(der, std::nullopt);
    }
    if (!spki)
        return std::nullopt;
    return FilePublicKey{FileFault::None, false, std::move(*spki), {}};
}

} // namespace

std::optional<FilePublicKey> LightPublicKeyOfBytes(std::string_view bytes, FileKind kind) {
    // Certificates always go the whole way; empty or oversized input gets nothing, so the whole
    // record reports it.
    if (kind == FileKind::Certificate || bytes.empty() || bytes.size() > kMaxReadFileSize)
        return std::nullopt;
    // A leading SEQUENCE tag is taken as DER; anything else is read as PEM.
    if (static_cast<unsigned char>(bytes.front()) == kSequence)
        return LightPublicKeyOfDer(bytes, kind, {});
    // Only the first PEM block is looked at, whatever follows it.
    const std::optional<PemBlockView> block = NextPemBlock(bytes);
    if (!block)
        return std::nullopt;
    // Any block with headers is left to the whole record, except the traditional encryption of a
    // key, whose public key is not known either way.
    if (block->headers) {
        // Traditional PEM encryption ("Proc-Type: 4,ENCRYPTED") of a key.
        if (kind == FileKind::Key &&
            (block->label == "RSA PRIVATE KEY" || block->label == "EC PRIVATE KEY") &&
            block->body.starts_with("Proc-Type: 4,ENCRYPTED"))
            return FilePublicKey{FileFault::None, true, {}, {}};
        return std::nullopt;
    }
    std::string der; // a key's: cleansed below
    std::optional<FilePublicKey> light;
    if (DecodePemBody(block->body, der))
        light = LightPublicKeyOfDer(der, kind, block->label);
    // The decoded DER may hold a private key, so it is wiped whether or not it was read.
    OPENSSL_cleanse(der.data(), der.size());
    return light;
}

FilePublicKey PublicKeyOfBytes(std::string_view bytes, FileKind kind) {
    // The light result is used whenever it has one; otherwise the bytes are decoded in full.
    if (std::optional<FilePublicKey> light = LightPublicKeyOfBytes(bytes, kind))
        return std::move(*light);
    const FileRecord record = RecordOfBytes(bytes, kind);
    FilePublicKey whole;
    whole.fault = record.fault;
    // A key in any state other than encrypted counts as not encrypted, and a file with no key
    // record as well.
    whole.encrypted = record.key && record.key->state == KeyState::Encrypted;
    whole.spkiDer = std::string(record.PublicKeyInfo());
    return whole;
}

FilePublicKey ReadFilePublicKey(const std::filesystem::path& path, FileKind kind) {
    if (kind == FileKind::Certificate) {
        // A certificate's public key is only taken from its whole record, with the record's stamp.
        const FileRecord record = ReadFileRecord(path, kind);
        return FilePublicKey{record.fault, false, std::string(record.PublicKeyInfo()),
                             record.stamp};
    }
    // One buffer per thread, reused so its storage need not be allocated again for each key file.
    thread_local SecretBytes bytes; // a key's; its storage is kept for the next file
    const FileReadResult read = ReadSecretFile(path, kMaxReadFileSize, bytes);
    // A read that fails gives its fault and stamp with no key and does not touch the bytes
    // further.
    if (const FileFault fault = FaultOfRead(read); fault != FileFault::None)
        return FilePublicKey{fault, false, {}, read.stamp};
    FilePublicKey publicKey = PublicKeyOfBytes(bytes.view(), kind);
    publicKey.stamp = read.stamp;
    // Cleared once the public key has been copied out, so the key's bytes do not stay in the
    // buffer until the next file.
    bytes.Clear();
    return publicKey;
}
