// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/trust_store.h"

#include "inspect/openssl_ptr.h"
#include "records/certificate_subject.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// The value of the environment variable `name`, unless the process runs with other rights than
// its user's.
const char* SafeEnvironment(const char* name) {
    // A null name gives null without calling secure_getenv, which returns null too when the
    // variable is unset or the rights differ.
    return name == nullptr ? nullptr : secure_getenv(name);
}

// The record of one DER certificate, or null.
std::shared_ptr<const CertificateRecord> RecordOfDer(std::string_view der) {
    FileRecord record = RecordOfBytes(der, FileKind::Certificate);
    // Bytes that do not give a certificate record, or give one marked pem, yield null, so only a
    // record read from the DER itself is kept.
    if (!record.certificate || record.certificate->pem)
        return nullptr;
    return std::move(record.certificate);
}

void AddUnique(std::vector<std::shared_ptr<const CertificateRecord>>& list,
               const std::vector<std::shared_ptr<const CertificateRecord>>& more) {
    for (const auto& certificate : more) {
        // Certificates are matched by their SHA-256, so the same certificate from a bundle and a
        // folder appears once, in the place where it was first found.
        const bool known = std::any_of(list.begin(), list.end(), [&](const auto& other) {
            return other->sha256 == certificate->sha256;
        });
        if (!known)
            list.push_back(certificate);
    }
}

} // namespace

TrustStoreLocations TrustStoreLocations::FromEnvironment() {
    TrustStoreLocations locations;
    // An unset or refused SSL_CERT_FILE falls back to OpenSSL's compiled-in bundle path.
    if (const char* file = SafeEnvironment(X509_get_default_cert_file_env()))
        locations.files.emplace_back(file);
    else
        locations.files.emplace_back(X509_get_default_cert_file());
    const char* folders = SafeEnvironment(X509_get_default_cert_dir_env());
    const std::string_view list = folders != nullptr ? folders : X509_get_default_cert_dir();
    std::size_t start = 0;
    // Empty entries are skipped: "/a::/b" gives "/a" and "/b", and an empty list gives no folder;
    // the loop ends once `start` passes the end.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            locations.folders.emplace_back(std::string(list.substr(start, end - start)));
        start = end + 1;
    }
    // An empty bundle path, from the variable set to nothing, would name no file to read.
    std::erase_if(locations.files, [](const fs::path& path) { return path.empty(); });
    return locations;
}

std::optional<std::uint32_t> HashOfStoreFileName(std::string_view name) {
    // Shorter than ten characters leaves no room for eight digits, a dot and at least one digit of
    // the number.
    if (name.size() < 10 || name[8] != '.')
        return std::nullopt;
    std::uint32_t hash = 0;
    for (const char c : name.substr(0, 8)) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return std::nullopt;
        // Upper-case hex is refused above, so "0000001a.12" gives hash 26 and "0000001A.12" gives
        // nothing.
        hash = (hash << 4) | digit;
    }
    const std::string_view number = name.substr(9);
    // At most nine decimal digits, which keeps the later std::stoul of the number from
    // overflowing.
    if (number.size() > 9 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return hash;
}

std::vector<std::shared_ptr<const CertificateRecord>> CertificatesOfPem(std::string_view text) {
    return CertificatesOfPemText(text).certificates;
}

TrustStore::TrustStore(TrustStoreLocations locations) : m_locations(std::move(locations)) {}

void TrustStore::LoadBundlesLocked() {
    // Set first, so a bundle is never read twice even when none of its files can be read.
    m_bundlesLoaded = true;
    std::string bytes;
    for (const fs::path& file : m_locations.files) {
        // A file that cannot be read is passed over and not counted.
        if (!ReadFileBounded(file, kMaxReadFileSize, bytes).ok())
            continue;
        ++m_filesRead;
        ForEachPemCertificateDer(bytes, [&](std::optional<std::string_view> der) {
            if (!der)
                return;
            // Only the subject is decoded now; the certificate is kept as DER under its name hash
            // until that hash is looked up.
            const CertificateSubject subject = SubjectOfBytes(*der);
            if (subject.found)
                m_bundledDer[NameHashOfDer(subject.subjectDer)].emplace_back(*der);
        });
    }
}

void TrustStore::ListFoldersLocked() {
    // Set first, so the folders are listed once; a folder that cannot be listed, or fails partway,
    // adds only what was found before the error.
    m_foldersListed = true;
    // By folder, then by the number after the dot, as OpenSSL tries them.
    std::vector<std::tuple<std::uint32_t, std::size_t, unsigned long, fs::path>> found;
    for (std::size_t index = 0; index < m_locations.folders.size(); ++index) {
        std::error_code error;
        fs::directory_iterator entries(m_locations.folders[index], error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const std::string name = entries->path().filename().native();
            if (const std::optional<std::uint32_t> hash = HashOfStoreFileName(name))
                found.emplace_back(*hash, index, std::stoul(name.substr(9)), entries->path());
        }
    }
    // Tuples sort by hash, then folder index, then the number after the dot, so each hash's paths
    // end up in folder order and number order.
    std::sort(found.begin(), found.end());
    for (auto& [hash, folder, number, path] : found)
        m_unread[hash].push_back(std::move(path));
}

std::vector<std::shared_ptr<const CertificateRecord>>
TrustStore::WithSubjectHash(std::uint32_t nameHash) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Bundles and folders are loaded under the lock on the first lookup of any hash.
    if (!m_bundlesLoaded)
        LoadBundlesLocked();
    if (!m_foldersListed)
        ListFoldersLocked();
    if (const auto unread = m_unread.find(nameHash); unread != m_unread.end()) {
        std::string bytes;
        // The hash's files are read on its first lookup only, each file read once.
        for (const fs::path& file : unread->second) {
            if (!ReadFileBounded(file, kMaxReadFileSize, bytes).ok())
                continue;
            ++m_filesRead;
            // Found by its file's name, as OpenSSL finds it; whoever uses it compares the names.
            for (auto& certificate : CertificatesOfPem(bytes))
                m_foldered[nameHash].push_back(std::move(certificate));
        }
        // Erased even when some files could not be read, so they are not tried again.
        m_unread.erase(unread);
    }
    if (const auto unread = m_bundledDer.find(nameHash); unread != m_bundledDer.end()) {
        for (const std::string& der : unread->second) {
            // DER whose record fails is dropped; the rest become records once and are kept.
            if (std::shared_ptr<const CertificateRecord> certificate = RecordOfDer(der))
                m_bundled[nameHash].push_back(std::move(certificate));
        }
        m_bundledDer.erase(unread);
    }
    std::vector<std::shared_ptr<const CertificateRecord>> certificates;
    // Bundle certificates come first, then the folders', with duplicates by SHA-256 removed.
    if (const auto bundled = m_bundled.find(nameHash); bundled != m_bundled.end())
        AddUnique(certificates, bundled->second);
    if (const auto foldered = m_foldered.find(nameHash); foldered != m_foldered.end())
        AddUnique(certificates, foldered->second);
    return certificates;
}

std::size_t TrustStore::FilesRead() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_filesRead;
}

std::shared_ptr<TrustStore> SystemTrustStore() {
    // Made on the first call only; the initialization of a function-local static is thread-safe,
    // and later calls share the same store.
    static const std::shared_ptr<TrustStore> store =
        std::make_shared<TrustStore>(TrustStoreLocations::FromEnvironment());
    return store;
}
