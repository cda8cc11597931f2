// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "actions/certificate_import.h"

#include "inspect/openssl_ptr.h"
#include "platform/text_codec.h"
#include "platform/unique_fd.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

// The shared refusal fragment, used when no kind of content is recognised and also when PEM text
// holds only passed-over blocks such as "EC PARAMETERS".
constexpr std::u16string_view kNotImportable =
    u"is not a certificate, private key or certificate request";

// strerror's message for an errno value as UTF-16, giving reasons such as "cannot be opened (No
// such file or directory)".
std::u16string ErrnoText(int error) {
    return Utf8ToUtf16(std::strerror(error));
}

// Runs the d2i function over all of `der`: the object, or null when it fails or leaves bytes.
template <typename Unique, typename D2i> Unique ParseWhole(std::string_view der, D2i d2i) {
    if (der.empty() || der.size() > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    auto* start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* p = start;
    // d2i advances p past the bytes it consumed, and comparing that distance with the whole size
    // rejects trailing data: a valid certificate followed by 3 stray bytes counts as no object.
    // The size cap keeps the length within a long on every platform.
    Unique object(d2i(nullptr, &p, static_cast<long>(der.size())));
    if (object && static_cast<std::size_t>(p - start) != der.size())
        object.reset();
    return object;
}

bool IsCertificate(std::string_view der) {
    return ParseWhole<UniqueX509>(der, d2i_X509) != nullptr;
}

bool IsRequest(std::string_view der) {
    return ParseWhole<UniqueX509Req>(der, d2i_X509_REQ) != nullptr;
}

// An unencrypted PKCS #8 key whose key OpenSSL can load.
bool IsPkcs8Key(std::string_view der) {
    // The key inside must also convert to an EVP_PKEY, so a well-formed PKCS #8 wrapper around an
    // algorithm OpenSSL cannot load is not taken as a key.
    const UniquePkcs8 info = ParseWhole<UniquePkcs8>(der, d2i_PKCS8_PRIV_KEY_INFO);
    return info && UniqueEvpPkey(EVP_PKCS82PKEY(info.get())) != nullptr;
}

// An encrypted PKCS #8 key: the structure, under a password-based encryption scheme OpenSSL
// knows. Its contents cannot be checked without the passphrase.
bool IsEncryptedPkcs8Key(std::string_view der) {
    const UniqueX509Sig sig = ParseWhole<UniqueX509Sig>(der, d2i_X509_SIG);
    if (!sig)
        return false;
    // Only the outer algorithm identifier is examined: its OID must map to a known NID, and that
    // NID must be registered as an outer PBE algorithm. The encrypted octets are never touched.
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_get0(sig.get(), &algorithm, &data);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    const int nid = OBJ_obj2nid(oid);
    return nid != NID_undef &&
           EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr) == 1;
}

// A key in the traditional form of its type (PKCS #1 for RSA, SEC 1 for EC, DSA's own).
bool IsTraditionalKey(int type, std::string_view der) {
    // d2i_PrivateKey takes the key type as an extra first argument, so the lambda binds it to fit
    // the three-argument shape ParseWhole calls.
    return ParseWhole<UniqueEvpPkey>(der,
                                     [type](EVP_PKEY** out, const unsigned char** p, long length) {
                                         return d2i_PrivateKey(type, out, p, length);
                                     }) != nullptr;
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied out into a string
    // that outlives the BIO.
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// A PEM block with this label, headers and contents; empty when OpenSSL cannot write it.
std::string PemBlock(const char* label, const char* headers, std::string_view der) {
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio(bio.get(), label, headers, reinterpret_cast<const unsigned char*>(der.data()),
                      static_cast<long>(der.size())) <= 0)
        return {};
    return BioText(bio.get());
}

// A traditional or PKCS #8 DER key written as unencrypted PKCS #8 PEM; empty when it is none.
std::string KeyAsPkcs8Pem(std::string_view der) {
    // d2i_AutoPrivateKey works out the key type from the DER itself, so traditional RSA, EC or DSA
    // keys load here. PEM_write_bio_PKCS8PrivateKey with a null cipher then writes them
    // unencrypted under "PRIVATE KEY".
    const UniqueEvpPkey key = ParseWhole<UniqueEvpPkey>(der, d2i_AutoPrivateKey);
    if (!key)
        return {};
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                              nullptr) <= 0)
        return {};
    return BioText(bio.get());
}

// One DER object, or nothing when the bytes are none of the three kinds.
std::optional<ImportedObject> ClassifyDer(std::string_view der) {
    // Order matters. A certificate is tested first and kept as its raw DER; requests and keys are
    // wrapped in PEM. Unencrypted PKCS #8 is tested before the encrypted form and before the
    // catch-all key load, so bytes already in PKCS #8 are wrapped as read rather than re-encoded.
    if (IsCertificate(der))
        return ImportedObject{ImportKind::Certificate, std::string(der)};
    if (IsRequest(der))
        return ImportedObject{ImportKind::Request, PemBlock("CERTIFICATE REQUEST", "", der)};
    if (IsPkcs8Key(der))
        return ImportedObject{ImportKind::PrivateKey, PemBlock("PRIVATE KEY", "", der)};
    if (IsEncryptedPkcs8Key(der))
        return ImportedObject{ImportKind::PrivateKey, PemBlock("ENCRYPTED PRIVATE KEY", "", der)};
    if (std::string pem = KeyAsPkcs8Pem(der); !pem.empty())
        return ImportedObject{ImportKind::PrivateKey, std::move(pem)};
    return std::nullopt;
}

// How the contents of a PEM block are checked, chosen from its label through kBlockLabels.
enum class BlockKind {
    Certificate,
    TrustedCertificate,
    Request,
    Pkcs8,
    EncryptedPkcs8,
    Traditional,
    Ignored
};

struct BlockLabel {
    std::string_view label;
    BlockKind kind;
    // Passed to d2i_PrivateKey for Traditional rows; every other row leaves EVP_PKEY_NONE.
    int keyType = EVP_PKEY_NONE; // for BlockKind::Traditional
};

// The PEM labels that are taken; any other refuses the file.
constexpr BlockLabel kBlockLabels[] = {
    {"CERTIFICATE", BlockKind::Certificate},
    {"X509 CERTIFICATE", BlockKind::Certificate},
    {"TRUSTED CERTIFICATE", BlockKind::TrustedCertificate},
    {"CERTIFICATE REQUEST", BlockKind::Request},
    {"NEW CERTIFICATE REQUEST", BlockKind::Request},
    {"PRIVATE KEY", BlockKind::Pkcs8},
    {"ENCRYPTED PRIVATE KEY", BlockKind::EncryptedPkcs8},
    {"RSA PRIVATE KEY", BlockKind::Traditional, EVP_PKEY_RSA},
    {"EC PRIVATE KEY", BlockKind::Traditional, EVP_PKEY_EC},
    {"DSA PRIVATE KEY", BlockKind::Traditional, EVP_PKEY_DSA},
    {"EC PARAMETERS", BlockKind::Ignored},
};

const BlockLabel* FindLabel(std::string_view label) {
    // An exact, case-sensitive linear match over the eleven rows. A null result makes ClassifyPem
    // refuse the whole file.
    for (const BlockLabel& row : kBlockLabels) {
        if (row.label == label)
            return &row;
    }
    return nullptr;
}

// The bytes of the certificate that starts a "TRUSTED CERTIFICATE" block (the certificate is
// followed by OpenSSL's trust settings, which the folder has no use for); empty when the block
// does not parse whole.
std::string TrustedCertificateDer(std::string_view der) {
    // Two parses run over the same bytes. d2i_X509_AUX checks that the certificate plus trust
    // settings end exactly at the block's end. Plain d2i_X509 then stops after the certificate,
    // and p - start is its length. For a 1,230-byte block whose certificate takes 1,180 bytes, the
    // first 1,180 bytes are returned.
    if (!ParseWhole<UniqueX509>(der, d2i_X509_AUX))
        return {};
    auto* start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* p = start;
    const UniqueX509 certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!certificate)
        return {};
    return std::string(der.substr(0, static_cast<std::size_t>(p - start)));
}

// Traditional key blocks may be encrypted; then their headers say how, and the contents
// cannot be checked without the passphrase.
bool HasEncryptionHeader(const std::string& headers) {
    // No headers means nothing is encrypted, so the key must parse as it is.
    if (headers.empty())
        return false;
    std::string copy = headers; // PEM_get_EVP_CIPHER_INFO works on its argument in place
    EVP_CIPHER_INFO cipher{};
    // Only a header naming a cipher that OpenSSL knows counts. Such a block is kept unchecked,
    // since its bytes are ciphertext.
    return PEM_get_EVP_CIPHER_INFO(copy.data(), &cipher) == 1 && cipher.cipher != nullptr;
}

// The object of one PEM block with a known label, or nothing when its contents do not parse.
std::optional<ImportedObject> ClassifyBlock(const BlockLabel& row, const char* label,
                                            const std::string& headers, std::string_view der) {
    // keep re-encodes the block under its own label and headers, so a key or request is written
    // back as read. A PemBlock failure becomes no object and therefore a refusal.
    const auto keep = [&](ImportKind kind) -> std::optional<ImportedObject> {
        std::string pem = PemBlock(label, headers.c_str(), der);
        if (pem.empty())
            return std::nullopt;
        return ImportedObject{kind, std::move(pem)};
    };
    switch (row.kind) {
    // Certificates are kept as DER rather than PEM, and a certificate block carrying any headers
    // is refused.
    case BlockKind::Certificate:
        if (headers.empty() && IsCertificate(der))
            return ImportedObject{ImportKind::Certificate, std::string(der)};
        return std::nullopt;
    case BlockKind::TrustedCertificate:
        if (std::string certificate = TrustedCertificateDer(der);
            headers.empty() && !certificate.empty())
            return ImportedObject{ImportKind::Certificate, std::move(certificate)};
        return std::nullopt;
    case BlockKind::Request:
        // Every kind except Traditional refuses a block with headers, because only traditional
        // keys may carry encryption headers.
        return headers.empty() && IsRequest(der) ? keep(ImportKind::Request) : std::nullopt;
    case BlockKind::Pkcs8:
        return headers.empty() && IsPkcs8Key(der) ? keep(ImportKind::PrivateKey) : std::nullopt;
    case BlockKind::EncryptedPkcs8:
        return headers.empty() && IsEncryptedPkcs8Key(der) ? keep(ImportKind::PrivateKey)
                                                           : std::nullopt;
    case BlockKind::Traditional:
        // An encrypted traditional key is kept on its header alone. An unencrypted one must parse
        // as the labelled type, so an "RSA PRIVATE KEY" block holding an EC key is refused.
        // Headers that name no cipher fail both tests.
        if (HasEncryptionHeader(headers) || (headers.empty() && IsTraditionalKey(row.keyType, der)))
            return keep(ImportKind::PrivateKey);
        return std::nullopt;
    case BlockKind::Ignored:
        break;
    }
    return std::nullopt;
}

std::u16string Quoted(std::string_view label) {
    return u"\"" + Utf8ToUtf16(label) + u"\"";
}

// The blocks of PEM text, in order.
ImportClassification ClassifyPem(std::string_view text) {
    ImportClassification result;
    // The int cast stays in range because ClassifyPem is only reached after ClassifyImportBytes
    // has capped the text at kMaxImportFileSize.
    const UniqueBio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) {
        result.refusal = u"could not be read (out of memory)";
        return result;
    }
    std::vector<ImportedObject> objects;
    for (;;) {
        char* rawLabel = nullptr;
        char* rawHeaders = nullptr;
        unsigned char* rawData = nullptr;
        long length = 0;
        // Each call reads the next block and passes over any text before its BEGIN line. Label,
        // headers and data go into owning wrappers at once, so they are released on every return,
        // the failing read included.
        const int read = PEM_read_bio(bio.get(), &rawLabel, &rawHeaders, &rawData, &length);
        const UniqueOpenSslText label(rawLabel);
        const UniqueOpenSslText headers(rawHeaders);
        const UniqueOpenSslBytes data(rawData);
        if (read <= 0) {
            // Running out of BEGIN lines shows up as PEM_R_NO_START_LINE and is the normal end of
            // the loop. Any other error means a block was started but could not be read whole.
            const unsigned long error = ERR_peek_last_error();
            if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE)
                break; // no further block
            result.refusal = u"holds a damaged PEM block";
            return result;
        }
        const std::string_view labelText(label.get());
        // Headers may be null for a block without any. They become an empty string, so
        // ClassifyBlock can test for emptiness.
        const std::string headerText(headers ? headers.get() : "");
        const std::string_view der(reinterpret_cast<const char*>(data.get()),
                                   static_cast<std::size_t>(length));
        const BlockLabel* row = FindLabel(labelText);
        if (row == nullptr) {
            result.refusal = u"holds a PEM block " + Quoted(labelText) +
                             u", which is not a certificate, private key or certificate request";
            return result;
        }
        // Passed-over blocks add nothing, but they do not stop the blocks that follow from being
        // taken.
        if (row->kind == BlockKind::Ignored)
            continue;
        std::optional<ImportedObject> object = ClassifyBlock(*row, label.get(), headerText, der);
        if (!object) {
            result.refusal = u"holds a PEM block " + Quoted(labelText) + u" that cannot be read";
            return result;
        }
        objects.push_back(std::move(*object));
    }
    // A file whose only blocks were passed over ends with no objects and is refused like
    // unrecognised content.
    if (objects.empty())
        result.refusal = std::u16string(kNotImportable);
    else
        result.objects = std::move(objects);
    return result;
}

// This marker appearing anywhere in the bytes is what sends them to the PEM reader.
constexpr std::string_view kPemStart = "-----BEGIN ";

// The final component of `source` without its last extension.
std::string BaseName(const std::filesystem::path& source) {
    // For example, "/tmp/web.pem" gives "web" and "chain.tar.pem" gives "chain.tar".
    return source.filename().stem().native();
}

} // namespace

ImportClassification ClassifyImportBytes(std::string_view bytes) {
    const OpenSslErrorScope errors;
    ImportClassification result;
    if (bytes.empty()) {
        result.refusal = u"is empty";
        return result;
    }
    if (bytes.size() > kMaxImportFileSize) {
        result.refusal = u"is larger than 4 MiB";
        return result;
    }
    // A single DER object is tried first. Only bytes that are not one and that contain a BEGIN
    // marker go to the PEM reader; anything else is refused.
    if (std::optional<ImportedObject> object = ClassifyDer(bytes)) {
        result.objects.push_back(std::move(*object));
        return result;
    }
    if (bytes.find(kPemStart) != std::string_view::npos)
        return ClassifyPem(bytes);
    result.refusal = std::u16string(kNotImportable);
    return result;
}

ImportClassification ReadImportFile(const std::filesystem::path& source) {
    ImportClassification result;
    // A look before opening keeps a device from being opened at all; the check after opening is
    // the one that counts.
    struct stat status {};
    if (::stat(source.c_str(), &status) != 0) {
        result.refusal = u"cannot be opened (" + ErrnoText(errno) + u")";
        return result;
    }
    // A folder gets its own wording. FIFOs, devices and sockets are refused here without ever
    // being opened.
    if (!S_ISREG(status.st_mode)) {
        result.refusal = S_ISDIR(status.st_mode) ? u"is a folder" : u"is not a regular file";
        return result;
    }
    // O_NONBLOCK keeps open from waiting if a FIFO took the path's place after stat. O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const UniqueFd file(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        result.refusal = u"cannot be opened (" + ErrnoText(errno) + u")";
        return result;
    }
    // fstat on the descriptor checks the object actually being read, whatever the path points to
    // now.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        result.refusal = u"is not a regular file";
        return result;
    }
    // A negative size is refused rather than wrapped around by the unsigned cast.
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > kMaxImportFileSize) {
        result.refusal = u"is larger than 4 MiB";
        return result;
    }
    // Read to the end, but never more than the limit: the file may grow meanwhile.
    std::string bytes(kMaxImportFileSize + 1, '\0');
    std::size_t done = 0;
    // The buffer is one byte larger than the limit. A file that grew past the limit fills it, done
    // ends at kMaxImportFileSize + 1, and ClassifyImportBytes refuses it as too large. A file that
    // shrank simply stops early at n == 0.
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.refusal = u"cannot be read (" + ErrnoText(errno) + u")";
            return result;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // Trims the buffer to the bytes actually read, so no trailing zeros reach the classifier.
    bytes.resize(done);
    return ClassifyImportBytes(bytes);
}

std::string_view ImportExtension(ImportKind kind) {
    switch (kind) {
    case ImportKind::Certificate:
        return ".crt";
    case ImportKind::PrivateKey:
        return ".key";
    case ImportKind::Request:
        return ".csr";
    }
    // Reached only by a value outside the three enumerators, which gets an empty extension.
    return {};
}

ImportPlan PlanImport(std::span<const std::filesystem::path> sources) {
    ImportPlan plan;
    // Holds every name handed out in this plan, across all sources. Two drops web.pem and web.der
    // that each hold a certificate therefore give web.crt and web-2.crt. Names already in the
    // folder are not in this set; ImportTargetOf deals with those at write time.
    std::set<std::string> taken;
    for (const std::filesystem::path& source : sources) {
        ImportClassification classification = ReadImportFile(source);
        if (classification.refused()) {
            // A refused source adds one refusal and no items.
            plan.refusals.push_back({source, std::move(classification.refusal)});
            continue;
        }
        const std::string base = BaseName(source);
        for (ImportedObject& object : classification.objects) {
            const std::string_view extension = ImportExtension(object.kind);
            std::string name = base + std::string(extension);
            // Numbering starts at 2 and counts up until a name is free: with web.crt and web-2.crt
            // taken, the next is web-3.crt.
            for (int n = 2; taken.contains(name); ++n)
                name = base + "-" + std::to_string(n) + std::string(extension);
            taken.insert(name);
            plan.items.push_back({source, std::filesystem::path(name), std::move(object)});
        }
    }
    return plan;
}

ImportTarget ImportTargetOf(const std::filesystem::path& folder,
                            const std::filesystem::path& fileName) {
    struct stat status {};
    // lstat does not follow a final link, so any link, even a broken one, counts as Exists. Any
    // error other than ENOENT, such as EACCES, is also treated as Exists, so it leads to the
    // question rather than being taken as free.
    if (::lstat((folder / fileName).c_str(), &status) != 0)
        return errno == ENOENT ? ImportTarget::Free : ImportTarget::Exists;
    return S_ISDIR(status.st_mode) ? ImportTarget::Folder : ImportTarget::Exists;
}

std::error_code WriteImportedFile(const std::filesystem::path& folder,
                                  const std::filesystem::path& fileName,
                                  const ImportedObject& object) {
    const auto failure = [](int error) { return std::error_code(error, std::generic_category()); };
    // The directory descriptor anchors openat, unlinkat and renameat, so the temporary file and
    // its rename stay in the same folder even if the folder's path changes meanwhile.
    const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return failure(errno);

    // A hidden name without a listed extension, so that the refresh never shows it.
    const mode_t mode = object.kind == ImportKind::PrivateKey ? 0600 : 0666;
    std::string temporary;
    int fd = -1;
    // Up to 16 random names are tried. Only EEXIST leads to another try; any other open error
    // returns at once, and 16 collisions return EEXIST.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        unsigned char random[8];
        if (RAND_bytes(random, sizeof random) != 1)
            return failure(EIO);
        // The name is ".quillet-import-", then 16 hex digits from the 8 random bytes, high nibble
        // first (0x3c gives "3c"), then ".part".
        temporary = ".quillet-import-";
        for (unsigned char byte : random) {
            constexpr char kHex[] = "0123456789abcdef";
            temporary += kHex[byte >> 4];
            temporary += kHex[byte & 0xF];
        }
        temporary += ".part";
        // O_CREAT with O_EXCL and O_NOFOLLOW means the open never reuses or follows anything
        // already at that name.
        fd = ::openat(directory.get(), temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST)
            return failure(errno);
    }
    if (fd < 0)
        return failure(EEXIST);
    UniqueFd file(fd);

    // Closes the file if it is still open and removes the temporary, so a failure leaves no
    // partial file behind. The error passed in is the one returned, not any error from the
    // cleanup.
    const auto discard = [&](int error) {
        if (file.get() >= 0)
            file.Close();
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        return failure(error);
    };
    std::size_t done = 0;
    while (done < object.bytes.size()) {
        const ssize_t n =
            ::write(file.get(), object.bytes.data() + done, object.bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return discard(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Syncing before the rename makes the contents durable before the final name points at them,
    // and a failing close is treated like a failed write.
    if (::fsync(file.get()) != 0)
        return discard(errno);
    if (file.Close() != 0)
        return discard(errno);
    // rename replaces whatever has the name, a link included, in one step and never follows it.
    if (::renameat(directory.get(), temporary.c_str(), directory.get(), fileName.c_str()) != 0)
        return discard(errno);
    ::fsync(directory.get());
    return {};
}

ImportOutcome ImportFiles(std::span<const std::filesystem::path> sources,
                          const std::filesystem::path& folder,
                          const ConfirmReplace& confirmReplace) {
    ImportOutcome outcome;
    struct stat status {};
    // A missing target, or one that is not a folder, refuses every source with the same reason
    // before any file is read.
    if (folder.empty() || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        for (const std::filesystem::path& source : sources)
            outcome.refusals.push_back({source, u"the certificate folder is not available"});
        return outcome;
    }
    ImportPlan plan = PlanImport(sources);
    outcome.refusals = std::move(plan.refusals);
    // Items are written in plan order. A name held by a folder is refused; a name held by a file
    // asks confirmReplace, and a declined answer skips the item without a refusal.
    for (const ImportItem& item : plan.items) {
        const std::u16string name = PathToDisplayText(item.fileName);
        switch (ImportTargetOf(folder, item.fileName)) {
        case ImportTarget::Folder:
            outcome.refusals.push_back(
                {item.source, u"cannot be written as " + name + u": a folder has that name"});
            continue;
        case ImportTarget::Exists:
            if (!confirmReplace(folder / item.fileName))
                continue;
            break;
        case ImportTarget::Free:
            break;
        }
        // A write failure refuses only this item, and later items are still tried.
        if (const std::error_code error = WriteImportedFile(folder, item.fileName, item.object)) {
            outcome.refusals.push_back({item.source, u"could not be written as " + name + u" (" +
                                                         Utf8ToUtf16(error.message()) + u")"});
            continue;
        }
        outcome.written.push_back(folder / item.fileName);
    }
    return outcome;
}

std::u16string ImportRefusalText(std::span<const ImportRefusal> refusals) {
    std::u16string text = u"These files were not brought into the certificate folder:\n";
    // Each refusal becomes one line of the form "path: reason.", for example "notes.txt: is
    // empty.".
    for (const ImportRefusal& refusal : refusals)
        text += u"\n" + PathToDisplayText(refusal.source) + u": " + refusal.reason + u".";
    return text;
}
