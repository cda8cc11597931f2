// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "import/folder_objects.h"

#include "fileio/file_io.h"
#include "import/folder_import.h"
#include "inspect/openssl_ptr.h"
#include "platform/unique_fd.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kPemStart = "-----BEGIN ";

// Bytes that may hold a private value, cleansed when they go.
struct SecretText {
    std::string bytes;
    ~SecretText() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string Digest(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::string(bytes); // never expected; the bytes themselves still identify
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The DER inside the one PEM block of `pem`; empty when there is none.
std::string PemContents(std::string_view pem) {
    const UniqueBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    char* rawLabel = nullptr;
    char* rawHeaders = nullptr;
    unsigned char* rawData = nullptr;
    long length = 0;
    if (!bio || PEM_read_bio(bio.get(), &rawLabel, &rawHeaders, &rawData, &length) <= 0)
        return {};
    const UniqueOpenSslText label(rawLabel);
    const UniqueOpenSslText headers(rawHeaders);
    const UniqueOpenSslBytes data(rawData);
    return std::string(reinterpret_cast<const char*>(data.get()), static_cast<std::size_t>(length));
}

int NoPassphrase(char*, int, int, void*) {
    return -1;
}

void AppendNumber(EVP_PKEY* key, const char* name, std::string& out) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        return;
    const UniqueBignum number(raw);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(BN_num_bytes(number.get())));
    BN_bn2bin(number.get(), reinterpret_cast<unsigned char*>(out.data() + start));
}

// The private value of the unencrypted key in `pem`: the raw key of the Edwards and Montgomery
// curves, the private number of EC, DSA and DH keys, the private exponent of RSA; empty when the
// key cannot be read.
void AppendPrivateValue(std::string_view pem, std::string& out) {
    const UniqueBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const UniqueEvpPkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr)
                                : nullptr);
    if (!key)
        return;
    std::size_t length = 0;
    if (EVP_PKEY_get_raw_private_key(key.get(), nullptr, &length) == 1 && length > 0) {
        const std::size_t start = out.size();
        out.resize(start + length);
        if (EVP_PKEY_get_raw_private_key(
                key.get(), reinterpret_cast<unsigned char*>(out.data() + start), &length) == 1) {
            out.resize(start + length);
            return;
        }
        OPENSSL_cleanse(out.data() + start, out.size() - start);
        out.resize(start);
    }
    const std::size_t before = out.size();
    AppendNumber(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, out);
    if (out.size() == before)
        AppendNumber(key.get(), OSSL_PKEY_PARAM_RSA_D, out);
}

std::size_t KindIndex(ImportKind kind) {
    return static_cast<std::size_t>(kind);
}

// The kind a listed name's extension names, when it names one.
bool KindOfName(std::string_view name, ImportKind& kind) {
    for (const ImportKind k :
         {ImportKind::Certificate, ImportKind::PrivateKey, ImportKind::Request}) {
        const std::string_view extension = ImportExtension(k);
        if (name.size() > extension.size() && name.ends_with(extension)) {
            kind = k;
            return true;
        }
    }
    return false;
}

// The bytes of the regular file `name` in the folder open as `directory`, never through a
// link and never waiting on anything; false when it is no such file or is too large.
bool ReadInFolder(int directory, const std::string& name, std::string& bytes) {
    const UniqueFd file(::openat(directory, name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > kMaxReadFileSize)
        return false;
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return true;
}

class ReadingLookup final : public FolderObjectLookup {
public:
    explicit ReadingLookup(int directory) : m_directory(directory) {}

    void Update() override {
        std::map<std::string, File> files;
        const int fd = ::openat(m_directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (dir == nullptr) {
            if (fd >= 0)
                ::close(fd);
        } else {
            while (const dirent* entry = ::readdir(dir)) {
                ImportKind kind{};
                if (!KindOfName(entry->d_name, kind))
                    continue;
                struct stat status {};
                if (::fstatat(m_directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(status.st_mode))
                    continue;
                File file{kind, StampOfStatus(status), false, {}};
                // A file that did not change keeps what was read of it.
                if (const auto known = m_files.find(entry->d_name);
                    known != m_files.end() && known->second.stamp == file.stamp)
                    file = std::move(known->second);
                files.emplace(entry->d_name, std::move(file));
            }
            ::closedir(dir);
        }
        m_files = std::move(files);
        m_current.fill(false);
    }

    std::filesystem::path FileHolding(ImportKind kind, const std::string& identity) override {
        const std::size_t k = KindIndex(kind);
        if (!m_current[k]) {
            ReadKind(kind);
            m_current[k] = true;
        }
        const auto found = m_byIdentity[k].find(identity);
        return found == m_byIdentity[k].end() ? std::filesystem::path()
                                              : std::filesystem::path(found->second);
    }

private:
    struct File {
        ImportKind kind;
        FileStamp stamp; // what tells the file's versions apart without reading it
        bool read;
        std::string identity; // empty when the file holds no single object of its kind
    };

    void ReadKind(ImportKind kind) {
        std::unordered_map<std::string, std::string>& byIdentity = m_byIdentity[KindIndex(kind)];
        byIdentity.clear();
        std::string bytes;
        // In the order of the names, so that the first name holding an object is the one given.
        for (auto& [name, file] : m_files) {
            if (file.kind != kind)
                continue;
            if (!file.read) {
                file.read = true;
                file.identity = IdentityOfFile(name, kind, bytes);
            }
            if (!file.identity.empty())
                byIdentity.try_emplace(file.identity, name);
        }
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }

    std::string IdentityOfFile(const std::string& name, ImportKind kind, std::string& bytes) {
        if (!ReadInFolder(m_directory, name, bytes) || bytes.empty())
            return {};
        // A certificate file in DER is its own identity: when its bytes are a certificate
        // dropped, they are that certificate, and other bytes match no certificate at all.
        if (kind == ImportKind::Certificate && bytes.find(kPemStart) == std::string::npos)
            return ImportObjectIdentity({ImportKind::Certificate, bytes});
        const ImportClassification read = ClassifyImportBytes(bytes);
        if (read.objects.size() != 1 || read.objects[0].kind != kind)
            return {};
        return ImportObjectIdentity(read.objects[0]);
    }

    int m_directory;
    std::map<std::string, File> m_files;
    std::array<bool, 3> m_current{};
    std::array<std::unordered_map<std::string, std::string>, 3> m_byIdentity;
};

} // namespace

std::string ImportObjectIdentity(const ImportedObject& object) {
    const OpenSslErrorScope errors;
    SecretText text;
    switch (object.kind) {
    case ImportKind::Certificate:
        text.bytes = "certificate:";
        text.bytes += object.bytes;
        break;
    case ImportKind::Request: {
        std::string der = PemContents(object.bytes);
        text.bytes = "request:";
        text.bytes += der.empty() ? object.bytes : der;
        break;
    }
    case ImportKind::PrivateKey:
        if (!object.publicKey.empty()) {
            text.bytes = "key:" + std::to_string(object.publicKey.size()) + ":";
            text.bytes += object.publicKey;
            const std::size_t before = text.bytes.size();
            AppendPrivateValue(object.bytes, text.bytes);
            if (text.bytes.size() > before)
                break;
        }
        // Encrypted, or not readable here: the same bytes are the same key.
        text.bytes = "key bytes:";
        text.bytes += object.bytes;
        break;
    }
    return Digest(text.bytes);
}

std::unique_ptr<FolderObjectLookup> MakeReadingFolderObjectLookup(int directory) {
    return std::make_unique<ReadingLookup>(directory);
}
