// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "export/certificate_export.h"

#include "fileio/file_io.h"
#include "inspect/parse_whole.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <climits>
#include <deque>
#include <iterator>
#include <utility>

namespace {

// A memory BIO whose buffer is cleared when it grows or is freed.
UniqueBio SecretBio() {
    UniqueBio bio(BIO_new(BIO_s_secmem()));
    if (!bio)
        throw std::bad_alloc();
    return bio;
}

void AppendBio(SecretBytes& out, BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (length > 0)
        out.Append(std::string_view(data, static_cast<std::size_t>(length)));
}

// What the password callback of a PEM reader is given.
struct PasswordRequest {
    const SecretBytes* password = nullptr;
    bool asked = false;
};

int GivePassword(char* buffer, int size, int /*rwflag*/, void* user) {
    auto* request = static_cast<PasswordRequest*>(user);
    request->asked = true;
    if (request->password == nullptr || request->password->size() > static_cast<std::size_t>(size))
        return -1;
    const std::string_view password = request->password->view();
    password.copy(buffer, password.size());
    return static_cast<int>(password.size());
}

ExportOutput Failed(std::u16string error) {
    ExportOutput output;
    output.error = std::move(error);
    return output;
}

ExportOutput BuildPkcs12(const ExportInput& input, bool legacy) {
    const SecretBytes* password = input.password;
    const char* pass = password != nullptr ? password->c_str() : nullptr;
    const int cipher = password == nullptr ? -1
                       : legacy            ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC
                                           : NID_aes_256_cbc;
    // The issuing certificates go in after the certificate, in their order.
    STACK_OF(X509)* const issuers = input.chain;
    // No MAC from PKCS12_create (its MAC digest is fixed); the MAC is set below with the digest
    // and the iterations the format asks for.
    const UniquePkcs12 pkcs12(PKCS12_create_ex(
        pass, input.friendlyName.empty() ? nullptr : input.friendlyName.c_str(), input.key,
        input.certificate, issuers, cipher, cipher,
        legacy ? kLegacyPkcs12Iterations : kPbkdf2Iterations, -1, 0, nullptr, nullptr));
    if (!pkcs12)
        return Failed(std::u16string(u"the PKCS #12 file could not be made"));
    if (password != nullptr &&
        PKCS12_set_mac(pkcs12.get(), pass, static_cast<int>(password->size()), nullptr, 0,
                       legacy ? kLegacyPkcs12Iterations : kPkcs12MacIterations,
                       legacy ? EVP_sha1() : EVP_sha256()) != 1)
        return Failed(std::u16string(u"the PKCS #12 file could not be protected"));
    const UniqueBio bio = SecretBio();
    if (i2d_PKCS12_bio(bio.get(), pkcs12.get()) != 1)
        return Failed(std::u16string(u"the PKCS #12 file could not be encoded"));
    ExportOutput output;
    AppendBio(output.bytes, bio.get());
    return output;
}

// Writes `key` as PKCS #8 PEM: unencrypted without a password, else as an EncryptedPrivateKeyInfo
// under PBES2 (PBKDF2 with HMAC-SHA-256, kPbkdf2Iterations, AES-256-CBC).
bool WritePkcs8Key(BIO* bio, EVP_PKEY* key, const SecretBytes* password) {
    if (password == nullptr)
        return PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    const UniquePkcs8 info(EVP_PKEY2PKCS8(key));
    if (!info)
        return false;
    // pbe_nid -1 and a cipher: PBES2 with that cipher and PBKDF2 with HMAC-SHA-256 (OpenSSL 3's
    // PRF for a cipher that names none), a random salt and IV.
    const UniqueX509Sig encrypted(PKCS8_encrypt_ex(
        -1, EVP_aes_256_cbc(), password->c_str(), static_cast<int>(password->size()), nullptr, 0,
        kPbkdf2Iterations, info.get(), nullptr, nullptr));
    return encrypted && PEM_write_bio_PKCS8(bio, encrypted.get()) == 1;
}

} // namespace

std::optional<ExportFormat> ExportFormatNamed(std::string_view name) {
    for (const ExportFormat format :
         {ExportFormat::Pkcs12, ExportFormat::Pkcs12Legacy, ExportFormat::Pem, ExportFormat::Der,
          ExportFormat::PemWithKey, ExportFormat::FullChain}) {
        if (ExportFormatName(format) == name)
            return format;
    }
    return std::nullopt;
}

std::string_view ExportFormatName(ExportFormat format) {
    switch (format) {
    case ExportFormat::Pkcs12:
        return "pkcs12";
    case ExportFormat::Pkcs12Legacy:
        return "pkcs12-legacy";
    case ExportFormat::Pem:
        return "pem";
    case ExportFormat::Der:
        return "der";
    case ExportFormat::PemWithKey:
        return "pem-with-key";
    case ExportFormat::FullChain:
        return "fullchain";
    }
    return {};
}

bool ExportHoldsKey(ExportFormat format) {
    return format == ExportFormat::Pkcs12 || format == ExportFormat::Pkcs12Legacy ||
           format == ExportFormat::PemWithKey;
}

bool ExportTakesChain(ExportFormat format) {
    return format != ExportFormat::Der;
}

UniqueX509 LoadCertificate(std::string_view bytes) {
    const OpenSslErrorScope errors;
    if (UniqueX509 certificate = ParseWhole<UniqueX509>(bytes, d2i_X509))
        return certificate;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    const UniqueBio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio)
        return nullptr;
    return UniqueX509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

LoadedKey LoadPrivateKey(std::string_view bytes, const SecretBytes* password) {
    const OpenSslErrorScope errors;
    LoadedKey loaded;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX))
        return loaded;
    if ((loaded.key = ParseWhole<UniqueEvpPkey>(bytes, d2i_AutoPrivateKey))) {
        loaded.status = KeyLoadStatus::Loaded;
        return loaded;
    }
    if (const UniqueX509Sig sig = ParseWhole<UniqueX509Sig>(bytes, d2i_X509_SIG)) {
        if (password == nullptr) {
            loaded.status = KeyLoadStatus::NeedsPassword;
            return loaded;
        }
        const UniquePkcs8 info(
            PKCS8_decrypt(sig.get(), password->c_str(), static_cast<int>(password->size())));
        if (info)
            loaded.key.reset(EVP_PKCS82PKEY(info.get()));
        loaded.status = loaded.key ? KeyLoadStatus::Loaded : KeyLoadStatus::WrongPassword;
        return loaded;
    }
    const UniqueBio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio)
        return loaded;
    PasswordRequest request{password, false};
    loaded.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, GivePassword, &request));
    if (loaded.key)
        loaded.status = KeyLoadStatus::Loaded;
    else if (request.asked)
        loaded.status =
            password == nullptr ? KeyLoadStatus::NeedsPassword : KeyLoadStatus::WrongPassword;
    return loaded;
}

ExportOutput BuildExport(const ExportInput& input) {
    const OpenSslErrorScope errors;
    if (input.certificate == nullptr)
        return Failed(u"there is no certificate to export");
    if (ExportHoldsKey(input.format)) {
        if (input.key == nullptr)
            return Failed(u"the format holds the private key, and there is none");
        if (X509_check_private_key(input.certificate, input.key) != 1)
            return Failed(u"the private key does not belong to the certificate");
        if (input.password != nullptr && input.password->empty())
            return Failed(u"the password is empty");
        if (input.password != nullptr && PasswordHoldsNul(input.password->view()))
            return Failed(std::u16string(kPasswordNulText));
    }
    switch (input.format) {
    case ExportFormat::Pkcs12:
        return BuildPkcs12(input, false);
    case ExportFormat::Pkcs12Legacy:
        return BuildPkcs12(input, true);
    case ExportFormat::Der: {
        unsigned char* raw = nullptr;
        const int length = i2d_X509(input.certificate, &raw);
        const UniqueOpenSslBytes der(raw);
        if (length <= 0)
            return Failed(u"the certificate could not be encoded");
        ExportOutput output;
        output.bytes.Append(std::string_view(reinterpret_cast<const char*>(der.get()),
                                             static_cast<std::size_t>(length)));
        return output;
    }
    case ExportFormat::Pem:
    case ExportFormat::FullChain:
    case ExportFormat::PemWithKey: {
        const UniqueBio bio = SecretBio();
        if (PEM_write_bio_X509(bio.get(), input.certificate) != 1)
            return Failed(u"the certificate could not be encoded");
        for (int i = 0; i < sk_X509_num(input.chain); ++i) {
            if (PEM_write_bio_X509(bio.get(), sk_X509_value(input.chain, i)) != 1)
                return Failed(u"an issuing certificate could not be encoded");
        }

        if (input.format == ExportFormat::PemWithKey) {
            if (!WritePkcs8Key(bio.get(), input.key, input.password))
                return Failed(u"the private key could not be encoded");
        }
        ExportOutput output;
        AppendBio(output.bytes, bio.get());
        return output;
    }
    }
    return Failed(u"unknown format");
}

bool ExportIsBinary(ExportFormat format) {
    return format == ExportFormat::Pkcs12 || format == ExportFormat::Pkcs12Legacy ||
           format == ExportFormat::Der;
}

namespace {

// What a status other than a regular file's or a link's is, in words.
std::u16string KindOfEntry(const struct stat& status) {
    if (S_ISDIR(status.st_mode))
        return u"a folder";
    if (S_ISFIFO(status.st_mode))
        return u"a FIFO";
    if (S_ISCHR(status.st_mode))
        return u"a character device";
    if (S_ISBLK(status.st_mode))
        return u"a block device";
    if (S_ISSOCK(status.st_mode))
        return u"a socket";
    return u"no regular file";
}

// The system folder of devices or kernel files that `path` (absolute, free of links, "." and
// "..") lies in: "/proc", "/dev" or "/sys" by its first component, or by the kind of the file
// system of a folder (a proc or sysfs mounted elsewhere, a devpts); empty when it lies in none.
std::u16string SystemFolderOf(const std::filesystem::path& path, bool isFolder) {
    const auto begin = path.begin();
    if (begin != path.end() && std::next(begin) != path.end()) {
        for (const char16_t* top : {u"proc", u"dev", u"sys"}) {
            if (std::next(begin)->u16string() == top)
                return u"/" + std::u16string(top);
        }
    }
    struct statfs system {};
    if (isFolder && ::statfs(path.c_str(), &system) == 0) {
        switch (system.f_type) {
        case PROC_SUPER_MAGIC:
            return u"/proc";
        case SYSFS_MAGIC:
            return u"/sys";
        case DEVPTS_SUPER_MAGIC:
            return u"/dev";
        default:
            break;
        }
    }
    return {};
}

// Linux follows at most 40 links while resolving one path (MAXSYMLINKS).
constexpr int kMostLinks = 40;

// Where `relative` leads from the folder `start` (absolute and resolved; from "/" when `relative`
// is absolute), resolved one entry at a
// time as the kernel resolves it, every link on the way followed by hand, so that none can hide
// that the way passes through a system folder.
struct Resolution {
    std::filesystem::path path;  // as resolved
    std::u16string systemFolder; // the first system folder that an entry on the way lies in
    bool loop = false;           // more links than the kernel follows
    bool missing = false;        // an entry on the way does not exist, or cannot be seen
    struct stat status {};       // of `path`, when the way ends
};

Resolution Resolve(const std::filesystem::path& start, const std::filesystem::path& relative) {
    Resolution result;
    result.path = relative.is_absolute() ? std::filesystem::path("/") : start;
    std::deque<std::filesystem::path> pending(relative.begin(), relative.end());
    int links = 0;
    while (!pending.empty()) {
        const std::filesystem::path name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == "." || name == "/")
            continue;
        if (name == "..") {
            result.path = result.path.parent_path();
            continue;
        }
        const std::filesystem::path candidate = result.path / name;
        if (::lstat(candidate.c_str(), &result.status) != 0) {
            result.missing = true;
            return result;
        }
        if (!S_ISLNK(result.status.st_mode)) {
            result.path = candidate;
            if (result.systemFolder.empty())
                result.systemFolder = SystemFolderOf(candidate, S_ISDIR(result.status.st_mode));
            continue;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(candidate, error);
        if (error || ++links > kMostLinks) {
            result.loop = !error;
            result.missing = static_cast<bool>(error);
            return result;
        }
        pending.insert(pending.begin(), target.begin(), target.end());
        if (target.is_absolute())
            result.path = "/";
    }
    if (::lstat(result.path.c_str(), &result.status) != 0)
        result.missing = true;
    return result;
}

} // namespace

std::u16string ExportOutputRefusal(const std::filesystem::path& output) {
    struct stat status {};
    if (::lstat(output.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return {};
    if (!S_ISLNK(status.st_mode))
        return KindOfEntry(status);
    // A link is replaced only when it leads to a regular file, and never when it leads into, or
    // lies in, the system's folders of devices and kernel files, where a "file" is a terminal, a
    // pipe or a device: as root, /dev/stdout is a link into /proc.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(output, error);
    std::filesystem::path target;
    if (!error)
        target = std::filesystem::read_symlink(output, error);
    if (error)
        return u"a link that cannot be read";
    const Resolution folder = Resolve("/", absolute.parent_path());
    const Resolution end = Resolve(folder.path, target);
    if (!end.systemFolder.empty())
        return u"a link into " + end.systemFolder;
    if (!folder.systemFolder.empty())
        return u"a link in " + folder.systemFolder;
    if (end.loop)
        return u"a link in a loop";
    if (folder.missing || end.missing)
        return u"a link that leads nowhere";
    if (!S_ISREG(end.status.st_mode))
        return u"a link to " + KindOfEntry(end.status);
    return {};
}

std::error_code WriteExportFile(const std::filesystem::path& output, std::string_view bytes,
                                bool holdsKey, bool force) {
    if (!ExportOutputRefusal(output).empty())
        return std::make_error_code(std::errc::operation_not_permitted);
    std::filesystem::path folder = output.parent_path();
    if (folder.empty())
        folder = ".";
    const std::filesystem::path name = output.filename();
    if (name.empty() || name == "." || name == "..")
        return std::make_error_code(std::errc::is_a_directory);
    return WriteFileAtomically(folder, name, bytes, holdsKey ? 0600 : 0644,
                               force ? WriteMode::Replace : WriteMode::NoReplace);
}
